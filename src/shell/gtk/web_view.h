#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "shell/core/application.h"
#include "shell/core/event_emitter.h"

namespace shell::gtk {

// A web view wired to the application: the bridge's user script at document
// start, the "horvant" message handler with reply, and navigation kept to the
// document's own origin. The view is a floating GTK widget until packed.
WebKitWebView* create_web_view(Application& app, WebKitWebContext* context,
                               const std::string& window_label);

// The document's own origin of a URI, "scheme://host[:port]"; empty if none.
std::string origin_of(const char* uri);

// Events to the document through evaluate_javascript.
class WebViewEmitter final : public EventEmitter {
 public:
  explicit WebViewEmitter(WebKitWebView* view);
  ~WebViewEmitter() override;
  bool emit(std::string_view event, const nlohmann::json& payload) override;

 private:
  GWeakRef view_;
};

}  // namespace shell::gtk
