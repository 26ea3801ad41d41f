#pragma once

// Bodies compressed as servers send them under Content-Encoding gzip, deflate and br.
#include <brotli/encode.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace test_support {

inline std::string zlib_compressed(const std::string& data, GZlibCompressorFormat format,
                                   int level = 9) {
  std::unique_ptr<GZlibCompressor, decltype(&g_object_unref)> compressor(
      g_zlib_compressor_new(format, level), &g_object_unref);
  std::string out;
  std::string buffer(256 * 1024, '\0');
  std::size_t at = 0;
  for (;;) {
    gsize read = 0;
    gsize written = 0;
    const auto result = g_converter_convert(G_CONVERTER(compressor.get()), data.data() + at,
                                            data.size() - at, buffer.data(), buffer.size(),
                                            G_CONVERTER_INPUT_AT_END, &read, &written, nullptr);
    at += read;
    out.append(buffer.data(), written);
    if (result == G_CONVERTER_FINISHED || result == G_CONVERTER_ERROR) return out;
  }
}

inline std::string gzip(const std::string& data, int level = 9) {
  return zlib_compressed(data, G_ZLIB_COMPRESSOR_FORMAT_GZIP, level);
}

// "deflate" in HTTP is the zlib format.
inline std::string deflate(const std::string& data) {
  return zlib_compressed(data, G_ZLIB_COMPRESSOR_FORMAT_ZLIB);
}

inline std::string brotli(const std::string& data, int quality = BROTLI_DEFAULT_QUALITY) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                    data.size(), reinterpret_cast<const uint8_t*>(data.data()),
                                    &size, reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

}  // namespace test_support
