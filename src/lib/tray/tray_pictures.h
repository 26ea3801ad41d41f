#pragma once

#include <cstdint>
#include <span>

namespace horvant {

// The PNG files of the status icon's three pictures.
struct TrayPictures {
  std::span<const std::uint8_t> idle;     // tray-idle.png: not clocked in
  std::span<const std::uint8_t> running;  // tray-running.png: working
  std::span<const std::uint8_t> paused;   // tray-paused.png: on a break
};

// The pictures compiled into the executable.
const TrayPictures& embedded_tray_pictures();

}  // namespace horvant
