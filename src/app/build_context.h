#pragma once

#include "shell/core/app_config.h"

namespace horvant {

using AppConfig = shell::AppConfig;

inline constexpr const char* kAppIdentifier = "app.horvant.desktop";

// The compiled-in configuration; every value is a constant of the build.
AppConfig build_context();

// 32x32 RGBA, row by row from the top (generated from data/icons/window-icon.rgba).
shell::RgbaImage default_window_icon();

}  // namespace horvant
