#include "shell/gtk/web_view.h"

#include <memory>
#include <utility>

#include "shell/bridge/bridge.h"
#include "shell/bridge/bridge_message.h"
#include "shell/gtk/uri_scheme.h"
#include "shell/gtk/view_settings.h"
#include "shell/support/main_thread.h"

namespace shell::gtk {

namespace {

// Stands for the page that is shown now: a new one replaces it at every commit and
// when the web process ends, so a reply that outlives its page can tell.
struct Page {};

struct ViewContext {
  Application* app;
  std::string window_label;
  WebKitWebView* view = nullptr;  // not owned; the context dies with the view
  std::shared_ptr<Page> page = std::make_shared<Page>();
};

// Answers one script message exactly once, with "no answer" if nobody did.
//
// WebKit reads a reply value in its shared script context of that moment, which
// it drops after ten idle seconds and makes anew in another virtual machine; a
// value made in any other context (an older one, or one of ours) belongs to
// another virtual machine and must never be read there. So no reply is a script
// value: each is the bridge's reply text, handed over as the message's error
// text, which involves no script value in this process and which the user
// script reads back. WebKit's objects are touched on the main thread only.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, std::weak_ptr<Page> page)
      : reply_(webkit_script_message_reply_ref(reply)), page_(std::move(page)) {}
  ~PendingReply() {
    if (reply_) send(reply_, Bridge::reply_text(BridgeReply::failure("no answer")));
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void answer(const BridgeReply& result) {
    if (!reply_) return;
    // A page that is gone gets nothing worth building.
    send(std::exchange(reply_, nullptr), page_.expired()
                                             ? Bridge::reply_text(BridgeReply::failure("page gone"))
                                             : Bridge::reply_text(result));
  }

 private:
  static void send(WebKitScriptMessageReply* reply, std::string text) {
    if (!on_main_thread()) {
      post_to_main([reply, text = std::move(text)]() mutable { send(reply, std::move(text)); });
      return;
    }
    webkit_script_message_reply_return_error_message(reply, text.c_str());
    webkit_script_message_reply_unref(reply);
  }

  WebKitScriptMessageReply* reply_;
  std::weak_ptr<Page> page_;
};

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* ctx = static_cast<ViewContext*>(data);
  auto pending = std::make_shared<PendingReply>(reply, ctx->page);

  // The message's value is WebKit's, read here while WebKit's handler runs and not kept.
  if (!jsc_value_is_string(value)) {
    pending->answer(BridgeReply::failure("invalid message"));
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  auto decoded =
      decode_bridge_message(text, origin_of(webkit_web_view_get_uri(ctx->view)), ctx->window_label);
  g_free(text);
  if (auto* error = std::get_if<std::string>(&decoded)) {
    pending->answer(BridgeReply::failure(*error));
    return TRUE;
  }
  ctx->app->bridge().dispatch(std::get<BridgeCall>(decoded),
                              [pending](BridgeReply result) { pending->answer(result); });
  return TRUE;
}

void on_page_gone(ViewContext* ctx) { ctx->page = std::make_shared<Page>(); }

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) on_page_gone(static_cast<ViewContext*>(data));
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  on_page_gone(static_cast<ViewContext*>(data));
}

bool is_own_document(const char* uri) {
  return origin_of(uri) == std::string(kScheme) + "://" + kHost;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* ctx = static_cast<ViewContext*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // the default

  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const bool link_click =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  const guint modifiers = webkit_navigation_action_get_modifiers(action);
  const bool ctrl_or_shift = modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  const bool meta_or_alt = modifiers & (GDK_META_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK);
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;

  // Links meant for another window go to the browser (the handler checks
  // which URLs it takes); the view never leaves the document's own origin.
  const bool external = link_click && (ctrl_or_shift || (new_window && !meta_or_alt));
  if (external && uri && ctx->app->external_link_handler()) {
    ctx->app->external_link_handler()(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (!new_window && is_own_document(uri)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

}  // namespace

std::string origin_of(const char* uri) {
  if (!uri) return {};
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return {};
  std::string origin;
  if (const char* host = g_uri_get_host(parsed); host && *host) {
    origin = std::string(g_uri_get_scheme(parsed)) + "://" + host;
    if (g_uri_get_port(parsed) != -1) origin += ":" + std::to_string(g_uri_get_port(parsed));
  }
  g_uri_unref(parsed);
  return origin;
}

WebKitWebView* create_web_view(Application& app, WebKitWebContext* context,
                               const std::string& window_label) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string script(Bridge::user_script());
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);

  WebKitSettings* settings = new_view_settings();
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                   "user-content-manager", content, "settings", settings, nullptr));
  g_object_unref(settings);                               // the view holds it
  auto* ctx = new ViewContext{&app, window_label, view};  // freed with the view
  g_object_set_data_full(G_OBJECT(view), "horvant-view-context", ctx,
                         [](gpointer p) { delete static_cast<ViewContext*>(p); });
  g_signal_connect(content, "script-message-with-reply-received::horvant", G_CALLBACK(on_message),
                   ctx);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "horvant",
                                                                         nullptr);
  g_object_unref(content);  // the view holds it
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), ctx);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), ctx);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), ctx);
  return view;
}

WebViewEmitter::WebViewEmitter(WebKitWebView* view) { g_weak_ref_init(&view_, view); }

WebViewEmitter::~WebViewEmitter() { g_weak_ref_clear(&view_); }

bool WebViewEmitter::emit(std::string_view event, const nlohmann::json& payload) {
  auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&view_));
  if (!view) return false;
  const std::string script = Bridge::event_script(event, payload);
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  g_object_unref(view);
  return true;
}

}  // namespace shell::gtk
