#pragma once

#include <array>
#include <span>
#include <string_view>

#include "shell/bridge/bridge_permissions.h"

namespace horvant {

struct PermissionGroup {
  std::string_view name;
  std::span<const std::string_view> operations;
};

// The service operations that the document of window "main" may call.
extern const std::array<PermissionGroup, 15> DocumentPermissions;

// Addresses the HTTP client may reach ("**": any path, including none).
inline constexpr std::array<std::string_view, 5> HttpAllowList{
    "https://**",
    "http://localhost:3000/**",
    "http://localhost:3999/**",
    "http://127.0.0.1:3000/**",
    "http://127.0.0.1:3999/**",
};

// URLs the URL opener may hand to the default browser or mail/phone handler.
inline constexpr std::array<std::string_view, 4> OpenerAllowList{
    "mailto:*",
    "tel:*",
    "http://*",
    "https://*",
};

// The lists above, resolved into what the bridge checks every call against.
shell::BridgePermissions document_bridge_permissions();

}  // namespace horvant
