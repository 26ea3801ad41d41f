// Connection links as a launch hands them over: one link a line, each parsed
// as a URL and the list given to the link handler, as a report of the links service.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/link_intake.h"
#include "shell/bridge/bridge.h"
#include "shell/url/url_parse.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// NUL is valid UTF-8, so GLib's validators (which refuse it) do not fit here.
bool valid_utf8(const std::string& text) {
  try {
    (void)nlohmann::json(text).dump();
    return true;
  } catch (const nlohmann::json::type_error&) {
    return false;
  }
}

struct Recorder : shell::EventEmitter {
  int events = 0;
  bool emit(std::string_view event, const nlohmann::json& payload) override {
    ++events;
    require(event == "deep-link:connect");
    require(payload.is_object() && payload.size() == 2);
    const auto& token = payload.at("token");
    const auto& url = payload.at("url");
    require(token.is_string() && valid_utf8(token.get<std::string>()));
    require(url.is_null() || (url.is_string() && valid_utf8(url.get<std::string>())));
    // The members go out as "token" then "url".
    require(payload.dump().rfind("{\"token\":", 0) == 0);
    // What the document receives: must serialise, whatever the link held.
    const std::string script = shell::Bridge::event_script(event, payload);
    require(!script.empty());
    return events % 2 == 0;  // also exercise an unreachable document
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<shell::ParsedUrl> links;
  int expected = 0;
  std::size_t start = 0;
  while (start <= input.size()) {
    const std::size_t end = std::min(input.find('\n', start), input.size());
    if (auto url = shell::parse_url(input.substr(start, end - start))) {
      // A serialised URL reads back as itself.
      auto again = shell::parse_url(url->href);
      require(again && again->href == url->href && again->scheme == url->scheme &&
              again->host == url->host && again->query == url->query);
      if (auto link = horvant::read_connect_link(*url)) {
        require(url->scheme == "horvant" && url->host == "connect" && url->query);
        ++expected;
      }
      links.push_back(std::move(*url));
    }
    start = end + 1;
  }
  Recorder recorder;
  int shown = 0;
  horvant::handle_connect_links(
      recorder, [&] { ++shown; }, links);
  // One event and one showing of the window per connection link with a token.
  require(recorder.events == expected && shown == expected);
  return 0;
}
