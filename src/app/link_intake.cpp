#include "app/link_intake.h"

#include <nlohmann/json.hpp>

#include "app/main_window.h"

namespace horvant {

std::optional<ConnectLink> read_connect_link(const shell::ParsedUrl& link) {
  // The scheme comes lowered from the parser; this scheme's host keeps its case.
  if (link.scheme != "horvant" || !link.host || *link.host != "connect") return std::nullopt;
  if (!link.query) return std::nullopt;
  std::optional<std::string> token;
  std::optional<std::string> url;
  // The first of a repeated parameter counts, as the document reads the links present at
  // start: a link then means the same whether it starts the program or is handed over.
  for (auto& [name, value] : shell::parse_form(*link.query)) {
    if (name == "token" && !token) {
      token = std::move(value);
    } else if (name == "url" && !url) {
      url = std::move(value);
    }
  }
  if (!token) return std::nullopt;
  return ConnectLink{std::move(*token), std::move(url)};
}

void handle_connect_links(shell::EventEmitter& emitter,
                          const std::function<void()>& show_main_window,
                          const std::vector<shell::ParsedUrl>& links) {
  for (const auto& link : links) {
    auto connect = read_connect_link(link);
    if (!connect) continue;
    // Object members serialise in name order, which is the required "token", "url".
    const nlohmann::json payload{
        {"token", connect->token},
        {"url", connect->url ? nlohmann::json(*connect->url) : nlohmann::json(nullptr)}};
    // A document that cannot be reached misses the event; the window still comes.
    emitter.emit("deep-link:connect", payload);
    show_main_window();
  }
}

namespace {

struct DocumentEmitter : shell::EventEmitter {
  explicit DocumentEmitter(shell::Application& app) : app(app) {}
  bool emit(std::string_view event, const nlohmann::json& payload) override {
    return app.emit(event, payload);
  }
  shell::Application& app;
};

}  // namespace

void handle_connect_links(shell::Application& app, const std::vector<shell::ParsedUrl>& links) {
  DocumentEmitter emitter(app);
  handle_connect_links(
      emitter, [&app] { show_main_window(app); }, links);
}

void on_new_url(shell::Application& app, const std::vector<shell::ParsedUrl>& links) {
  handle_connect_links(app, links);
}

}  // namespace horvant
