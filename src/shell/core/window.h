#pragma once

#include <string>

namespace shell {

// Window operations the program's handlers use. Each action reports whether it
// worked; callers that ignore failures simply drop the result.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual bool show() = 0;
  virtual bool hide() = 0;
  virtual bool unminimize() = 0;
  virtual bool set_focus() = 0;
  virtual bool is_visible() const = 0;
  virtual bool is_focused() const = 0;
  virtual bool set_always_on_top(bool on) = 0;
};

}  // namespace shell
