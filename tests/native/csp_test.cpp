/*
 * Checks the exact Content-Security-Policy text built from two hash lists: fixed directives in
 * alphabetical order, with hashes from the first list placed before those of the second in
 * script-src.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "app/content_security_policy.h"

TEST(ContentSecurityPolicy, ExactTextWithScriptHashes) {
  const std::string_view global[] = {"'sha256-AAAA'"};
  EXPECT_EQ(horvant::content_security_policy(global, {}),
            "connect-src app://localhost http://localhost https: http://localhost:3000 "
            "http://localhost:3999; default-src 'self'; font-src 'self' data:; "
            "img-src 'self' data: blob:; script-src 'self' 'sha256-AAAA'; "
            "style-src 'self' 'unsafe-inline'");
}

TEST(ContentSecurityPolicy, DocumentHashesFollowTheGlobalOnes) {
  const std::string_view global[] = {"'sha256-G1'", "'sha256-G2'"};
  const std::string_view inline_hashes[] = {"'sha256-D1'"};
  const std::string text = horvant::content_security_policy(global, inline_hashes);
  EXPECT_NE(text.find("; script-src 'self' 'sha256-G1' 'sha256-G2' 'sha256-D1'; "),
            std::string::npos)
      << text;
  // With both lists empty, script-src holds 'self' alone.
  EXPECT_NE(horvant::content_security_policy({}, {}).find("; script-src 'self'; "),
            std::string::npos);
}
