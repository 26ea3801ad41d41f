/*
 * Picks, from process arguments, the links whose scheme is one of the configured desktop schemes.
 * start() reads the first launch's arguments into the current links and shares one Links object
 * with the state map, a launch listener and the links.get_current operation. Later launches go
 * through hand_over.
 */
#include "shell/services/links.h"

#include <algorithm>
#include <memory>

#include "shell/core/application.h"

namespace shell {
namespace {

// Whether `arg` begins with one of the schemes and a colon, in any case.
bool has_scheme(const std::string& arg, const std::vector<std::string>& schemes) {
  return std::any_of(schemes.begin(), schemes.end(), [&](const std::string& scheme) {
    // The size check keeps arg[scheme.size()] in range. "APP:x" matches the scheme "app", but
    // "application" does not.
    if (arg.size() <= scheme.size() || arg[scheme.size()] != ':') return false;
    return std::equal(scheme.begin(), scheme.end(), arg.begin(), [](char a, char b) {
      return std::tolower(static_cast<unsigned char>(a)) ==
             std::tolower(static_cast<unsigned char>(b));
    });
  });
}

}  // namespace

std::optional<std::vector<ParsedUrl>> Links::read(const std::vector<std::string>& args) const {
  std::vector<ParsedUrl> links;
  for (const auto& arg : args) {
    if (!has_scheme(arg, schemes_)) continue;
    auto url = parse_url(arg);
    if (!url) return std::nullopt;
    links.push_back(std::move(*url));
  }
  if (links.empty()) return std::nullopt;
  return links;
}

void Links::hand_over(const std::vector<std::string>& args) {
  auto links = read(args);
  if (!links) return;
  if (!asked_) {
    if (!current_) current_.emplace();
    current_->insert(current_->end(), links->begin(), links->end());
  }
  if (handler_) handler_(*links);
}

StartResult LinksService::start(Application& app) {
  auto links = std::make_shared<Links>(app.config().link_schemes.desktop);
  std::vector<std::string> args(app.args());
  // The first argument is the executable path; later launches drop it too.
  if (!args.empty()) args.erase(args.begin());  // the executable's path
  links->set_current(links->read(args));
  app.state().manage<Links>(links);

  app.add_launch_listener([links](const std::vector<std::string>& later_args, const std::string&) {
    std::vector<std::string> rest(later_args);
    if (!rest.empty()) rest.erase(rest.begin());
    links->hand_over(rest);
  });

  app.bridge().add_operation("links.get_current", [links](const BridgeCall&, Responder respond) {
    // Marks the question as asked, so later hand-overs are only reported. No links answer null;
    // otherwise the answer is an array of hrefs.
    const auto& current = links->answer_current();
    if (!current) {
      respond(BridgeReply::success(nullptr));
      return;
    }
    nlohmann::json list = nlohmann::json::array();
    for (const auto& url : *current) list.push_back(url.href);
    respond(BridgeReply::success(std::move(list)));
  });
  return StartResult::ok();
}

}  // namespace shell
