/*
 * Reads the shell's compressed resource table. decompress brotli-decodes an entry into a buffer of
 * its recorded size, and resolve falls back to the document entry for a path with no entry.
 * mime_type maps a key's extension to the type the key is served with.
 */
#include "shell/core/resources.h"

#include <brotli/decode.h>

#include <array>
#include <cstdlib>
#include <utility>

namespace shell::resources {

std::vector<std::uint8_t> decompress(const Entry& entry) {
  // The buffer is sized to the entry's recorded uncompressed size. A decoded size that differs
  // from it counts as failure, just as a decoder error does.
  std::vector<std::uint8_t> out(entry.size);
  size_t size = out.size();
  // The table is a constant of the build: a failure here is a broken binary.
  if (BrotliDecoderDecompress(entry.data.size(), entry.data.data(), &size, out.data()) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      size != entry.size) {
    std::abort();
  }
  return out;
}

const Entry* resolve(std::string_view path) {
  if (const Entry* entry = find(path)) return entry;
  return find(kEntryDocument);
}

namespace {

// Only a dot after the last slash counts. "app/main.js" gives "js", and "a.b/c" gives none. The
// match below is case-sensitive, so "X.HTML" falls to octet-stream.
std::string_view extension(std::string_view key) {
  const auto slash = key.rfind('/');
  const auto dot = key.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return key.substr(dot + 1);
}

}  // namespace

std::string_view mime_type(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> types{{
      {"html", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"ttf", "font/ttf"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"ico", "image/x-icon"},
      {"json", "application/json"},
      {"webmanifest", "application/manifest+json"},
      {"txt", "text/plain"},
      {"wasm", "application/wasm"},
  }};
  const auto ext = extension(key);
  for (const auto& [e, type] : types) {
    if (e == ext) return type;
  }
  return "application/octet-stream";
}

bool is_html(std::string_view key) { return extension(key) == "html"; }

}  // namespace shell::resources
