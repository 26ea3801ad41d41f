#pragma once

namespace shell {

// An event of a window, handed to the program's window-event handler.
struct WindowEvent {
  enum class Kind {
    close_requested,  // the user asked to close the window
    focused,          // the window got the keyboard focus
    unfocused,        // the window lost it
    quit_requested,   // the user asked the whole program to end (Ctrl+Q)
  };

  Kind kind;

  // Only meaningful for close_requested: keeps the window open.
  void prevent_close() { close_prevented = true; }
  bool close_prevented = false;
};

}  // namespace shell
