#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "shell/url/url_match.h"

namespace shell {

// Which argument URL of an operation the bridge checks, and against which list.
enum class UrlScope {
  none,
  http,    // args.url against the HTTP client's allow list
  opener,  // args.url against the URL opener's allow list
};

// What the bridge lets the document do: calls from one origin in one window,
// and the granted service operations.
struct BridgePermissions {
  std::string origin = "app://localhost";
  std::string window = "main";
  std::unordered_map<std::string, UrlScope> operations;
  AllowList http;
  AllowList opener;

  const UrlScope* find(std::string_view operation) const {
    auto it = operations.find(std::string(operation));
    return it == operations.end() ? nullptr : &it->second;
  }
};

}  // namespace shell
