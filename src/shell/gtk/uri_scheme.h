#pragma once

#include <webkit2/webkit2.h>

#include "shell/core/app_config.h"

namespace shell::gtk {

inline constexpr const char* kScheme = "app";
inline constexpr const char* kHost = "localhost";

// Serves the compiled-in document as app://localhost/<key>. `config` must
// outlive the context.
void register_resource_scheme(WebKitWebContext* context, const AppConfig& config);

}  // namespace shell::gtk
