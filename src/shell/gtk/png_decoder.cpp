/*
 * Decodes a PNG held in memory into a tightly packed RGBA picture with GdkPixbuf, giving either
 * the picture or a message. The bytes are read through a memory stream in a single call. The
 * result must be 8-bit RGB; it gets an alpha channel when it lacks one and is copied row by row
 * without the pixbuf's row padding.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <cstring>

#include "shell/core/status_icon.h"
#include "shell/support/gobject_ptr.h"

namespace shell {

namespace {

std::string take_message(GError* error, const char* fallback) {
  // Frees the error and falls back to the given text when the error or its message is null.
  std::string text = error && error->message ? error->message : fallback;
  if (error) g_error_free(error);
  return text;
}

}  // namespace

DecodedPicture decode_png(const std::uint8_t* data, std::size_t size) {
  if (!data || size == 0) return {std::nullopt, "the PNG is empty"};
  // Read in one piece: the progressive loader accepts a cut-off file.
  auto stream =
      adopt(g_memory_input_stream_new_from_data(data, static_cast<gssize>(size), nullptr));
  GError* error = nullptr;
  auto pixbuf = adopt(gdk_pixbuf_new_from_stream(stream.get(), nullptr, &error));
  if (!pixbuf) return {std::nullopt, take_message(error, "cannot decode the PNG")};
  GdkPixbuf* loaded = pixbuf.get();
  if (!loaded || gdk_pixbuf_get_bits_per_sample(loaded) != 8 ||
      gdk_pixbuf_get_colorspace(loaded) != GDK_COLORSPACE_RGB) {
    return {std::nullopt, "the PNG holds no 8-bit RGB picture"};
  }
  // Always a new pixbuf with four channels; FALSE means no colour becomes transparent, and an
  // existing alpha channel is kept.
  auto rgba = adopt(gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0));
  if (!rgba) return {std::nullopt, "cannot convert the PNG to RGBA"};

  RgbaPicture picture;
  picture.width = gdk_pixbuf_get_width(rgba.get());
  picture.height = gdk_pixbuf_get_height(rgba.get());
  const int stride = gdk_pixbuf_get_rowstride(rgba.get());
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba.get());
  // The row stride can be larger than width * 4 because rows are padded; only width * 4 bytes of
  // each row are copied, e.g. 12 bytes for a width of 3.
  const std::size_t row = static_cast<std::size_t>(picture.width) * 4;
  picture.rgba.resize(row * static_cast<std::size_t>(picture.height));
  for (int y = 0; y < picture.height; ++y) {
    std::memcpy(picture.rgba.data() + row * static_cast<std::size_t>(y),
                pixels + static_cast<std::size_t>(stride) * static_cast<std::size_t>(y), row);
  }
  return {std::move(picture), {}};
}

}  // namespace shell
