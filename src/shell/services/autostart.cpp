/*
 * Writes, removes and checks a login autostart .desktop entry in the autostart folder under the
 * user config folder, and exposes these as three bridge operations registered at start. The entry
 * name comes from the constructor or else from the product name at start. name_entry derives the
 * entry path from that name, so it must run before enable, disable or is_enabled. The Exec line is
 * built from the executable and arguments with desktop_exec_argument, then escaped again as a
 * string value by desktop_string_value, as the desktop entry format requires for quoted arguments.
 */
#include "shell/services/autostart.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <memory>

#include "shell/core/application.h"
#include "shell/support/file_writer.h"

namespace shell {
namespace {

std::string own_executable() {
  std::unique_ptr<gchar, decltype(&g_free)> path(g_file_read_link("/proc/self/exe", nullptr),
                                                 &g_free);
  // Empty when the link cannot be read, and enable then refuses.
  return path ? path.get() : "";
}

std::string folder_or(const std::string& folder, const char* fallback) {
  return folder.empty() ? fallback : folder;
}

}  // namespace

std::string desktop_exec_argument(const std::string& arg) {
  static constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string out;
  // Quotes only when needed or when the argument is empty, so an empty argument becomes "" and
  // stays one argument.
  const bool quote = arg.empty() || arg.find_first_of(reserved) != std::string::npos;
  if (quote) out += '"';
  for (char c : arg) {
    // Inside quotes these four characters take a backslash; for example, a"b becomes "a\"b".
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    // Percent is doubled whether quoted or not, since field codes start with it; for example, 50%
    // becomes 50%%.
    if (c == '%') out += '%';
    out += c;
  }
  if (quote) out += '"';
  return out;
}

std::string desktop_string_value(const std::string& value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

AutostartService::AutostartService(std::string entry_name, std::vector<std::string> args,
                                   std::string executable, std::string config_dir)
    : args_(std::move(args)),
      executable_(executable.empty() ? own_executable() : std::move(executable)),
      folder_(folder_or(config_dir, g_get_user_config_dir())) {
  // Left unnamed here, the entry is named from the product name in start.
  if (!entry_name.empty()) name_entry(std::move(entry_name));
}

void AutostartService::name_entry(std::string name) {
  product_name_ = std::move(name);
  std::unique_ptr<gchar, decltype(&g_free)> path(
      g_build_filename(folder_.c_str(), "autostart", (product_name_ + ".desktop").c_str(), nullptr),
      &g_free);
  entry_path_ = path.get();
}

std::string AutostartService::entry_text() const {
  // Always quoted, so that a path with reserved characters stays one argument.
  std::string exec = desktop_exec_argument(executable_);
  // Without reserved characters no quotes were added; for example, /usr/bin/app becomes
  // "/usr/bin/app".
  if (exec.front() != '"') exec = '"' + exec + '"';
  for (const auto& arg : args_) exec += ' ' + desktop_exec_argument(arg);
  std::string text =
      "[Desktop Entry]\nType=Application\nName=" + desktop_string_value(product_name_) +
      "\nExec=" + desktop_string_value(exec) + "\n";
  if (!icon_name_.empty()) text += "Icon=" + desktop_string_value(icon_name_) + "\n";
  return text + "Terminal=false\nX-GNOME-Autostart-enabled=true\n";
}

// The settings screen shows these texts: what failed in the user's words, then the
// entry's path; the system's own reason goes to standard error.
std::optional<std::string> AutostartService::enable() const {
  // A user-facing prefix shared by both failure texts of enable.
  const std::string failed = "Start bei der Anmeldung ließ sich nicht einschalten";
  if (executable_.empty()) {
    g_printerr("autostart: cannot find the program's own executable\n");
    return failed + ": das Programm selbst ist nicht zu finden";
  }
  auto error = FileWriter::write_now(entry_path_, entry_text());
  if (!error) return std::nullopt;
  g_printerr("autostart: %s\n", error->c_str());
  return failed + ": " + entry_path_;
}

std::optional<std::string> AutostartService::disable() const {
  // An entry that is already absent counts as disabled.
  if (g_remove(entry_path_.c_str()) == 0 || errno == ENOENT) return std::nullopt;
  g_printerr("autostart: cannot remove %s: %s\n", entry_path_.c_str(), g_strerror(errno));
  return "Start bei der Anmeldung ließ sich nicht ausschalten: " + entry_path_;
}

bool AutostartService::is_enabled() const {
  return g_file_test(entry_path_.c_str(), G_FILE_TEST_EXISTS);
}

StartResult AutostartService::start(Application& app) {
  // A name given to the constructor wins; the product name is used only when none was given.
  if (product_name_.empty()) name_entry(app.config().product_name);
  if (product_name_.empty()) return StartResult::failed("the configuration names no product");
  // The application's icon is installed under its identifier.
  icon_name_ = app.config().identifier;
  Bridge& bridge = app.bridge();
  // The handlers capture this, so each call runs against this service object.
  bridge.add_operation("autostart.enable", [this](const BridgeCall&, Responder respond) {
    auto error = enable();
    respond(error ? BridgeReply::failure(*error) : BridgeReply::success());
  });
  bridge.add_operation("autostart.disable", [this](const BridgeCall&, Responder respond) {
    auto error = disable();
    respond(error ? BridgeReply::failure(*error) : BridgeReply::success());
  });
  bridge.add_operation("autostart.is_enabled", [this](const BridgeCall&, Responder respond) {
    // The reply carries whether the entry file exists, not whether its contents are current.
    respond(BridgeReply::success(is_enabled()));
  });
  return StartResult::ok();
}

}  // namespace shell
