#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/service.h"
#include "shell/url/url_parse.h"

namespace shell {

// Connection links of the app's URL scheme: those present at start (process
// arguments) and those that a later launch hands over.
class Links {
 public:
  using Handler = std::function<void(const std::vector<ParsedUrl>&)>;

  explicit Links(std::vector<std::string> schemes) : schemes_(std::move(schemes)) {}

  // The links among `args` whose scheme is one of ours, in order. nullopt
  // when there are none, or when one of them is not a valid URL: such a
  // report is dropped whole.
  std::optional<std::vector<ParsedUrl>> read(const std::vector<std::string>& args) const;

  void set_current(std::optional<std::vector<ParsedUrl>> links) { current_ = std::move(links); }
  // The links present at start, and those handed over before the document
  // first asked for them; kept after the question.
  const std::optional<std::vector<ParsedUrl>>& current() const { return current_; }
  // What the document gets when it asks at boot, right before it listens for
  // later links: from then on a handed-over link is only reported.
  const std::optional<std::vector<ParsedUrl>>& answer_current() {
    asked_ = true;
    return current_;
  }
  // The document is loaded anew: what the former page was answered is its own (not
  // connected twice), and links that arrive before the new page asks are kept for it.
  void new_page() {
    if (asked_) current_.reset();
    asked_ = false;
  }

  // The handler of later links; main thread.
  void on_new_url(Handler handler) { handler_ = std::move(handler); }
  // A later launch's arguments; main thread. Reports its links, if any; until
  // the document has asked for the current links they are also kept among
  // those, since a document that does not listen yet misses the report.
  void hand_over(const std::vector<std::string>& args);

 private:
  std::vector<std::string> schemes_;
  std::optional<std::vector<ParsedUrl>> current_;
  bool asked_ = false;
  Handler handler_;
};

// Registers Links in the state map and the operation links.get_current.
class LinksService : public Service {
 public:
  std::string_view name() const override { return "links"; }
  StartResult start(Application& app) override;
};

}  // namespace shell
