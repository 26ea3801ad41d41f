#pragma once

#include <glib.h>
#include <glib/gstdio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/permissions.h"
#include "shell/core/application.h"

namespace test_support {

// A fresh folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir() {
    GError* error = nullptr;
    char* raw = g_dir_make_tmp("horvant-test-XXXXXX", &error);
    if (!raw) throw std::runtime_error(error->message);
    path_ = raw;
    g_free(raw);
  }
  ~TempDir() {
    const std::string command = "rm -rf '" + path_ + "'";
    if (system(command.c_str()) != 0) {
    }
  }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs the default main context until `done` holds or the time is up.
inline bool run_until(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

// Runs the default main context for a while (to see that nothing more happens).
inline void run_for(std::chrono::milliseconds span) {
  run_until([] { return false; }, span);
}

inline std::string read_file(const std::string& path) {
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return {};
  std::string text(contents, length);
  g_free(contents);
  return text;
}

inline void write_file(const std::string& path, const std::string& text) {
  g_file_set_contents(path.c_str(), text.data(), static_cast<gssize>(text.size()), nullptr);
}

inline shell::AppConfig test_config() {
  shell::AppConfig config;
  config.identifier = "app.horvant.desktop";
  config.product_name = "Horvant";
  config.link_schemes.desktop = {"horvant"};
  return config;
}

// A bridge call from the document, answered synchronously or after running
// the main loop; returns the reply.
inline shell::BridgeReply call(shell::Application& app, const std::string& command,
                               nlohmann::json args = nlohmann::json::object()) {
  auto reply = std::make_shared<std::optional<shell::BridgeReply>>();
  app.bridge().dispatch({"app://localhost", "main", command, std::move(args)},
                        [reply](shell::BridgeReply r) { *reply = std::move(r); });
  if (!run_until([&] { return reply->has_value(); })) {
    return shell::BridgeReply::failure("no reply within the time limit");
  }
  return std::move(**reply);
}

inline std::unique_ptr<shell::Application> make_app(std::vector<std::string> args = {"horvant"}) {
  auto app = std::make_unique<shell::Application>(test_config(), std::move(args));
  app->bridge().set_permissions(horvant::document_bridge_permissions());
  return app;
}

}  // namespace test_support
