#pragma once

#include <cstdint>
#include <vector>

#include "shell/core/status_icon.h"

namespace shell::gtk {

// A colour of the panel, 0xRRGGBB.
using PanelColour = std::uint32_t;
inline constexpr PanelColour kLightForeground = 0xFFFFFF;
inline constexpr PanelColour kDarkForeground = 0x000000;

// The pixels of a StatusNotifierItem pixmap: ARGB32, each pixel in network
// byte order (A, R, G, B). A template keeps only the picture's alpha and is
// painted in `foreground`.
std::vector<std::uint8_t> sni_pixmap_bytes(const RgbaPicture& picture, bool as_template,
                                           PanelColour foreground);

}  // namespace shell::gtk
