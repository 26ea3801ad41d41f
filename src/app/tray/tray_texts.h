#pragma once

namespace horvant::tray_text {

// The status icon's id, by which the command finds it.
inline constexpr const char* kIconId = "main";

inline constexpr const char* kClockIn = "Einstempeln";
inline constexpr const char* kClockOut = "Ausstempeln";
inline constexpr const char* kPauseStart = "Pause beginnen";
inline constexpr const char* kPauseEnd = "Pause beenden";
inline constexpr const char* kOpen = "Horvant öffnen";
inline constexpr const char* kQuit = "Beenden";
inline constexpr const char* kQuitAccelerator = "CmdOrCtrl+Q";

inline constexpr const char* kTooltipDisconnected = "Horvant – nicht verbunden";
inline constexpr const char* kTooltipOut = "Horvant – ausgestempelt";
inline constexpr const char* kTooltipIn = "Horvant – eingestempelt";
inline constexpr const char* kTooltipBreak = "Horvant – Pause";
// While no document listens (its page ended, and until the next one reports).
inline constexpr const char* kTooltipCannotPunch = "Horvant – Stempeln gerade nicht möglich";

}  // namespace horvant::tray_text
