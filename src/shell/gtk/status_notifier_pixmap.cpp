/*
 * Reorders RGBA pixels into a StatusNotifierItem pixmap's A, R, G, B bytes; a template keeps only
 * alpha and takes the foreground's colour.
 */
#include "shell/gtk/status_notifier_pixmap.h"

namespace shell::gtk {

std::vector<std::uint8_t> sni_pixmap_bytes(const RgbaPicture& picture, bool as_template,
                                           PanelColour foreground) {
  // Each cast keeps the shift's low byte: 0x336699 gives 0x33, 0x66, 0x99.
  const auto r = static_cast<std::uint8_t>(foreground >> 16);
  const auto g = static_cast<std::uint8_t>(foreground >> 8);
  const auto b = static_cast<std::uint8_t>(foreground);
  std::vector<std::uint8_t> out(picture.rgba.size());
  for (std::size_t i = 0; i + 3 < picture.rgba.size(); i += 4) {
    const std::uint8_t* in = &picture.rgba[i];
    out[i] = in[3];
    out[i + 1] = as_template ? r : in[0];
    out[i + 2] = as_template ? g : in[1];
    out[i + 3] = as_template ? b : in[2];
  }
  return out;
}

}  // namespace shell::gtk
