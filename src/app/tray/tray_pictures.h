#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace horvant {

// The PNG files of the status icon's three pictures.
struct TrayPictures {
  std::span<const std::uint8_t> idle;     // tray-idle.png: not clocked in
  std::span<const std::uint8_t> running;  // tray-running.png: working
  std::span<const std::uint8_t> paused;   // tray-paused.png: on a break
};

// The pictures compiled into the executable.
const TrayPictures& embedded_tray_pictures();

// The same pictures as symbolic icons (horvant-tray-idle-symbolic.svg, ...),
// drawn by the same script, by their names in an icon theme.
inline constexpr const char* kTrayIdleIcon = "horvant-tray-idle-symbolic";
inline constexpr const char* kTrayRunningIcon = "horvant-tray-running-symbolic";
inline constexpr const char* kTrayPausedIcon = "horvant-tray-paused-symbolic";

// The folder that holds the symbolic icons beside the executable: the
// installed share/icons/hicolor/scalable/status, or the same tree inside the
// build folder; empty when neither has them.
std::string tray_icon_folder();

}  // namespace horvant
