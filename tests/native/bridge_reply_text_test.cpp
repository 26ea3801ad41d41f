// The text a bridge reply crosses to the page as: "=" and JSON, or "!" and the error,
// always valid UTF-8: the page would take text that is not UTF-8 for no answer at all.
#include <glib.h>
#include <gtest/gtest.h>

#include "shell/bridge/bridge.h"

namespace {

using shell::Bridge;
using shell::BridgeReply;

TEST(BridgeReplyText, ValuesAndErrorsAreMarkedAndAlwaysUtf8) {
  const struct {
    const char* name;
    BridgeReply reply;
    std::string text;
  } cases[] = {
      {"null", BridgeReply::success(), "=null"},
      {"an object", BridgeReply::success({{"a", 1}}), R"(={"a":1})"},
      {"a string that starts like an error", BridgeReply::success("!x"), R"(="!x")"},
      {"an error", BridgeReply::failure("refused: x"), "!refused: x"},
      {"an empty error", BridgeReply::failure(""), "!"},
      {"a value with bytes that are no UTF-8", BridgeReply::success(std::string("M\xfc")),
       "=\"M\xef\xbf\xbd\""},
      {"an error with bytes that are no UTF-8", BridgeReply::failure("M\xfcller"),
       "!M\xef\xbf\xbdller"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = Bridge::reply_text(c.reply);
    EXPECT_EQ(text, c.text);
    EXPECT_TRUE(g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr));
  }
}

}  // namespace
