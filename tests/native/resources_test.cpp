/*
 * Checks the embedded resource table against the built document in HORVANT_DIST_DIR. Every file
 * must be present under its slash-prefixed relative path with identical decompressed bytes, and
 * lookups must match keys exactly. Unknown paths resolve to /index.html, the entry HTML must have
 * the expected shape, the single script hash must be the SHA-256 of the served script, and MIME
 * types must follow the extension.
 */
#include "shell/core/resources.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace res = shell::resources;

namespace {

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> dist_files() {
  std::vector<fs::path> files;
  // Walks all subdirectories; only regular files count.
  for (const auto& e : fs::recursive_directory_iterator(HORVANT_DIST_DIR)) {
    if (e.is_regular_file()) files.push_back(e.path());
  }
  return files;
}

std::string key_of(const fs::path& file) {
  // <dist>/assets/a.js becomes "/assets/a.js"; generic_string uses forward slashes on every
  // platform.
  return "/" + fs::relative(file, HORVANT_DIST_DIR).generic_string();
}

// Builds a Content-Security-Policy source, 'sha256-' plus the base64 of the digest, in the form
// script_hashes returns.
std::string sha256_source(const std::vector<std::uint8_t>& bytes) {
  std::unique_ptr<GChecksum, decltype(&g_checksum_free)> sum(g_checksum_new(G_CHECKSUM_SHA256),
                                                             &g_checksum_free);
  g_checksum_update(sum.get(), bytes.data(), static_cast<gssize>(bytes.size()));
  guint8 digest[32];
  // len goes in as the buffer size and comes back as the digest length, 32 for SHA-256.
  gsize len = sizeof digest;
  g_checksum_get_digest(sum.get(), digest, &len);
  gchar* b64 = g_base64_encode(digest, len);
  std::string out = std::string("'sha256-") + b64 + "'";
  g_free(b64);
  return out;
}

}  // namespace

TEST(Resources, EveryFileOfTheDocumentIsServedWithItsExactBytes) {
  const auto files = dist_files();
  ASSERT_FALSE(files.empty());
  // Equal counts mean the table holds no entry beyond the files on disk.
  EXPECT_EQ(res::all().size(), files.size());
  for (const auto& file : files) {
    const std::string key = key_of(file);
    const res::Entry* entry = res::find(key);
    ASSERT_NE(entry, nullptr) << key;
    EXPECT_EQ(entry->key, key);
    EXPECT_EQ(res::decompress(*entry), read_bytes(file)) << key;
    // For a known key, resolve returns the same entry pointer as find.
    EXPECT_EQ(res::resolve(key), entry) << key;
  }
}

TEST(Resources, EachRequestGetsItsOwnBuffer) {
  const res::Entry* entry = res::find("/index.html");
  ASSERT_NE(entry, nullptr);
  auto first = res::decompress(*entry);
  auto second = res::decompress(*entry);
  EXPECT_EQ(first, second);
  // Different data pointers show each decompress call returns a fresh buffer.
  EXPECT_NE(first.data(), second.data());
}

TEST(Resources, KeysAreExact) {
  for (const auto& entry : res::all()) {
    std::string upper(entry.key);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(g_ascii_toupper(c)); });
    // Lookups are case-sensitive, reject longer or shorter keys, and require the leading slash.
    EXPECT_EQ(res::find(upper), nullptr) << upper;
    EXPECT_EQ(res::find(std::string(entry.key) + "x"), nullptr);
    EXPECT_EQ(res::find(entry.key.substr(0, entry.key.size() - 1)), nullptr);
    EXPECT_EQ(res::find(entry.key.substr(1)), nullptr) << "without the leading slash";
  }
  EXPECT_EQ(res::find(""), nullptr);
  EXPECT_EQ(res::find("/"), nullptr);
  // A key followed by a NUL byte, passed with explicit length 12, must not match.
  EXPECT_EQ(res::find(std::string_view("/index.html\0", 12)), nullptr);
}

TEST(Resources, UnknownPathsFallBackToTheEntryDocument) {
  const res::Entry* index = res::find("/index.html");
  ASSERT_NE(index, nullptr);
  // Query strings are not stripped and case differences fall back too.
  for (const char* path : {"/", "/settings", "/INDEX.HTML", "/assets/missing.js", "/a/b/c?x=1"}) {
    EXPECT_EQ(res::resolve(path), index) << path;
  }
}

TEST(Resources, EntryDocumentIsTheExpectedHtml) {
  const auto bytes = res::decompress(*res::find("/index.html"));
  const std::string html(bytes.begin(), bytes.end());
  EXPECT_NE(html.find("<html lang=\"de\">"), std::string::npos);
  EXPECT_NE(html.find("<title>Horvant</title>"), std::string::npos);
  EXPECT_NE(html.find("<div id=\"root\"></div>"), std::string::npos);
  // No inline style; with the empty inline hash list below, the page needs no inline code.
  EXPECT_EQ(html.find("<style"), std::string::npos);
  // Exactly one script, referenced by its hashed name, and one style sheet.
  size_t scripts = 0, pos = 0;
  while ((pos = html.find("<script", pos)) != std::string::npos) ++scripts, ++pos;
  EXPECT_EQ(scripts, 1u);
  EXPECT_NE(html.find("type=\"module\""), std::string::npos);
  EXPECT_NE(html.find("src=\"/assets/"), std::string::npos);
  EXPECT_NE(html.find("rel=\"stylesheet\""), std::string::npos);
  EXPECT_TRUE(res::inline_script_hashes("/index.html").empty());
}

TEST(Resources, ScriptHashIsTheDigestOfTheServedScript) {
  std::vector<std::string> expected;
  for (const auto& entry : res::all()) {
    if (entry.key.ends_with(".js")) expected.push_back(sha256_source(res::decompress(entry)));
  }
  ASSERT_EQ(expected.size(), 1u) << "the document is one script bundle";
  const auto hashes = res::script_hashes();
  ASSERT_EQ(hashes.size(), 1u);
  EXPECT_EQ(hashes[0], expected[0]);
  // Never the digest of the stored (compressed) bytes.
  for (const auto& entry : res::all()) {
    if (!entry.key.ends_with(".js")) continue;
    std::vector<std::uint8_t> stored(entry.data.begin(), entry.data.end());
    // The digest of the stored compressed bytes must differ from the reported hash.
    EXPECT_NE(hashes[0], sha256_source(stored));
  }
}

TEST(Resources, MimeTypesFollowTheExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-abc.js", "text/javascript"},
      {"/assets/index-abc.css", "text/css"},
      {"/assets/font-abc.woff2", "font/woff2"},
      {"/assets/x.svg", "image/svg+xml"},
      {"/assets/x.png", "image/png"},
      {"/no-extension", "application/octet-stream"},
      {"/dir.js/file", "application/octet-stream"},
  };
  // "/dir.js/file" shows only the last path component's extension counts.
  for (const auto& [key, type] : cases) EXPECT_EQ(res::mime_type(key), type) << key;
  EXPECT_TRUE(res::is_html("/index.html"));
  EXPECT_FALSE(res::is_html("/assets/index.js"));
}
