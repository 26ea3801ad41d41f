#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/application.h"
#include "shell/core/event_emitter.h"
#include "shell/url/url_parse.h"

namespace horvant {

// The payload of "deep-link:connect".
struct ConnectLink {
  std::string token;
  std::optional<std::string> url;  // nullopt: the link had no url parameter
};

// A horvant://connect link with a token gives its ConnectLink; anything else nothing.
std::optional<ConnectLink> read_connect_link(const shell::ParsedUrl& link);

// Tells the document about each connection link with a token and brings the
// window forward after each; other links are skipped. Never fails.
void handle_connect_links(shell::EventEmitter& emitter,
                          const std::function<void()>& show_main_window,
                          const std::vector<shell::ParsedUrl>& links);

// The same for the application: its document and its window "main".
void handle_connect_links(shell::Application& app, const std::vector<shell::ParsedUrl>& links);

// The handler of links that arrive while the program runs.
void on_new_url(shell::Application& app, const std::vector<shell::ParsedUrl>& links);

}  // namespace horvant
