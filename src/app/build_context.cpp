/*
 * Assembles the compiled-in application configuration: product fields, one hidden, fixed-size main
 * window, link schemes, build paths, bundle icons, and a Content-Security-Policy for each embedded
 * HTML resource.
 */
#include "app/build_context.h"

#include "app/content_security_policy.h"
#include "shell/core/resources.h"

namespace horvant {

AppConfig build_context() {
  AppConfig config;
  config.product_name = "Horvant";
  config.version = HORVANT_VERSION;  // the project version of the build
  config.description = "Horvant Stempeluhr";
  config.package_name = "horvant-desktop";
  config.identifier = kAppIdentifier;

  shell::WindowSettings main;
  main.label = "main";
  main.url = "index.html";
  main.title = "Horvant";
  main.width = 380;
  main.height = 560;
  main.center = true;
  // The window starts hidden and unresizable, and stays off the taskbar.
  main.visible = false;
  main.resizable = false;
  main.maximizable = false;
  main.skip_taskbar = true;
  config.windows.push_back(std::move(main));

  config.link_schemes.desktop = {"horvant"};
  config.link_schemes.mobile = {{"connect", {"horvant"}}};

  config.build.dev_url = "http://localhost:1420";
  config.build.frontend_dist = "../dist";

  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                         "icons/icon.icns", "icons/icon.ico"};
  config.default_window_icon = default_window_icon();

  // Only HTML resources get a policy, keyed by their resource key; each combines the hashes of
  // every script file with that document's own inline-script hashes.
  for (const auto& entry : shell::resources::all()) {
    if (!shell::resources::is_html(entry.key)) continue;
    config.html_csp.emplace(
        std::string(entry.key),
        content_security_policy(shell::resources::script_hashes(),
                                shell::resources::inline_script_hashes(entry.key)));
  }
  return config;
}

}  // namespace horvant
