/*
 * Checks that the build configuration's version equals the project version declared in the
 * top-level CMakeLists.txt, that the product name equals the first window's title, and that the
 * embedded script bundle shows that version as its own text near the product name.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "app/build_context.h"
#include "shell/core/resources.h"

namespace res = shell::resources;

namespace {

// Returns the first VERSION after project(horvant; "project(horvant VERSION 1.4.2 LANGUAGES CXX)"
// gives "1.4.2", and a missing file or no match gives an empty string.
std::string project_version() {
  std::ifstream in(std::string(HORVANT_SOURCE_DIR) + "/CMakeLists.txt");
  std::stringstream text;
  text << in.rdbuf();
  std::smatch match;
  const std::string cmake = text.str();
  if (!std::regex_search(cmake, match, std::regex(R"(project\(\s*horvant\s+VERSION\s+([0-9.]+))")))
    return {};
  return match[1];
}

// Returns the first embedded file under /assets/ ending in .js, decompressed, or an empty string
// when there is none.
std::string document_script() {
  for (const auto& entry : res::all()) {
    if (entry.key.starts_with("/assets/") && entry.key.ends_with(".js")) {
      const auto bytes = res::decompress(entry);
      return {bytes.begin(), bytes.end()};
    }
  }
  return {};
}

// True when `version` stands as a text of its own near "Horvant Desktop".
bool shown_with_the_product(const std::string& script, const std::string& version) {
  constexpr std::size_t kNear = 300;
  for (auto at = script.find("Horvant Desktop"); at != std::string::npos;
       at = script.find("Horvant Desktop", at + 1)) {
    // Takes up to 600 bytes starting 300 before each match, clamped at the start of the script.
    const std::size_t from = at > kNear ? at - kNear : 0;
    const std::string around = script.substr(from, 2 * kNear);
    for (const char quote : {'"', '\'', '`'}) {
      if (around.find(quote + version + quote) != std::string::npos) return true;
    }
    // Also accepts the version ending a template literal after a space, as in `Horvant Desktop
    // 1.4.2`.
    if (around.find(" " + version + "`") != std::string::npos) return true;
  }
  return false;
}

}  // namespace

// The product has one version and one name: the build's, which the
// configuration carries and the document shows in its settings footer.
TEST(ProductVersion, ConfigurationAndDocumentCarryTheBuildsVersion) {
  const shell::AppConfig config = horvant::build_context();
  const std::string version = project_version();
  ASSERT_FALSE(version.empty());
  EXPECT_EQ(config.version, version);
  EXPECT_EQ(config.product_name, config.windows.at(0).title);

  const std::string script = document_script();
  ASSERT_FALSE(script.empty());
  EXPECT_TRUE(shown_with_the_product(script, config.version))
      << "the settings footer shows another version than " << config.version;
}
