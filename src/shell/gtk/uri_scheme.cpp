/*
 * Answers requests for the app scheme from the compiled-in resources: serve checks that the URI
 * names the expected host with no port, resolves its path to an entry, and replies with the
 * decompressed bytes, their MIME type and status 200. HTML replies also carry a Content-Type
 * header and, when the config lists a policy for that key, a Content-Security-Policy header.
 * Anything unknown ends in a not-found error.
 */
#include "shell/gtk/uri_scheme.h"

#include <libsoup/soup.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/core/resources.h"

namespace shell::gtk {

namespace {

// Finishes the request with a G_IO_ERROR_NOT_FOUND error, so each caller returns right after
// calling it.
void fail(WebKitURISchemeRequest* request, const char* message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& config = *static_cast<const AppConfig*>(data);

  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
  const bool ours = uri && g_strcmp0(g_uri_get_host(uri), kHost) == 0 && g_uri_get_port(uri) == -1;
  const std::string path = uri ? g_uri_get_path(uri) : "";
  if (uri) g_uri_unref(uri);
  if (!ours) return fail(request, "no such resource");

  const resources::Entry* entry = resources::resolve(path);
  if (!entry) return fail(request, "no such resource");

  // A fresh buffer per request, owned by the response.
  auto* bytes_owner = new std::vector<std::uint8_t>(resources::decompress(*entry));
  // The vector is deleted by this free function only when the last reference to the GBytes goes,
  // after the stream has released it.
  GBytes* bytes = g_bytes_new_with_free_func(
      bytes_owner->data(), bytes_owner->size(),
      [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, bytes_owner);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  g_bytes_unref(bytes);
  g_object_unref(stream);

  const std::string type(resources::mime_type(entry->key));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  if (resources::is_html(entry->key)) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    if (auto it = config.html_csp.find(entry->key); it != config.html_csp.end()) {
      soup_message_headers_append(headers, "Content-Security-Policy", it->second.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace

void register_resource_scheme(WebKitWebContext* context, const AppConfig& config) {
  webkit_web_context_register_uri_scheme(context, kScheme, serve, const_cast<AppConfig*>(&config),
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Marking the scheme secure lets its pages count as a secure origin.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
}

}  // namespace shell::gtk
