#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/core/service.h"

namespace shell {

// One argument of an Exec line, quoted by the Desktop Entry rules when it
// needs it, with "%" doubled; not yet escaped as a key-file string.
std::string desktop_exec_argument(const std::string& arg);
// A string value of a desktop file: backslash, newline, tab and CR escaped.
std::string desktop_string_value(const std::string& value);

// Start at login through an XDG autostart entry; enabled while it exists.
class AutostartService : public Service {
 public:
  // `entry_name` empty: the product name of the configuration, taken at start.
  // `executable` empty: this process's own executable.
  AutostartService(std::string entry_name, std::vector<std::string> args,
                   std::string executable = {}, std::string config_dir = {});
  std::string_view name() const override { return "autostart"; }
  StartResult start(Application& app) override;

  std::optional<std::string> enable() const;  // the error text, if any
  std::optional<std::string> disable() const;
  bool is_enabled() const;
  const std::string& entry_path() const { return entry_path_; }
  std::string entry_text() const;

 private:
  void name_entry(std::string name);

  std::string product_name_;
  std::string icon_name_;  // empty until start: no Icon key
  std::vector<std::string> args_;
  std::string executable_;
  std::string folder_;
  std::string entry_path_;
};

}  // namespace shell
