#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace shell {

// How one window is made. Defaults are the shell's ordinary values.
struct WindowSettings {
  std::string label = "main";
  std::string url = "index.html";  // a resource of the document, or an absolute URL
  std::string title;
  int width = 800;   // logical pixels
  int height = 600;  // logical pixels
  bool center = true;
  bool visible = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool focus = true;
};

struct LinkSchemeSettings {
  struct MobileEntry {
    std::string host;
    std::vector<std::string> schemes;
  };
  std::vector<std::string> desktop;  // URL schemes handed to the running application
  std::vector<MobileEntry> mobile;
};

struct BuildSettings {
  std::string dev_url;        // development server; never used by the product
  std::string frontend_dist;  // folder of the built document, relative to src/
};

// An RGBA picture held by the executable, row by row from the top.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> rgba;
};

// Everything the shell knows before it starts: constants of the build,
// read-only once made.
struct AppConfig {
  std::string product_name;
  std::string version;
  std::string description;
  std::string package_name;
  std::string identifier;
  std::vector<WindowSettings> windows;
  LinkSchemeSettings link_schemes;
  BuildSettings build;
  std::vector<std::string> bundle_icons;
  RgbaImage default_window_icon;
  // The Content-Security-Policy header of each HTML resource, by its key.
  std::map<std::string, std::string, std::less<>> html_csp;
};

}  // namespace shell
