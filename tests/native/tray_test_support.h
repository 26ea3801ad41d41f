/*
 * Provides fakes of shell::Window and shell::EventEmitter that record each operation by name into
 * a shared Log and report failure on request. TrayApp wires these fakes, a TrayState and an exit
 * handler into a shell::Application and normally builds the tray. Tests set flags on the fakes,
 * call a handler, then compare log->calls.
 */
#pragma once

// An application with the tray built on the recording service, a window and
// an event emitter that write to the same log, for the tray's unit tests.

#include <memory>
#include <string>
#include <vector>

#include "app/tray/tray_setup.h"
#include "app/tray/tray_state.h"
#include "recording_status_icon.h"
#include "shell/core/application.h"

namespace tray_fake {

class Window final : public shell::Window {
 public:
  explicit Window(std::shared_ptr<Log> log) : log_(std::move(log)) {}
  const std::string& label() const override { return label_; }
  // The second argument is the assignment itself, so the state changes even when fail is set. For
  // example, a failing show still makes visible true.
  bool show() override { return act("window.show", visible = true); }
  bool hide() override { return act("window.hide", visible = false); }
  bool unminimize() override { return act("window.unminimize", minimized = false); }
  bool set_focus() override { return act("window.set_focus", focused = true); }
  bool is_visible() const override { return visible; }
  bool is_focused() const override { return focused; }
  bool set_always_on_top(bool) override { return act("window.set_always_on_top", true); }

  bool visible = false;
  bool focused = false;
  bool minimized = false;
  bool fail = false;  // every action reports failure (and still records)

 private:
  bool act(const char* name, bool) {
    log_->calls.emplace_back(name);
    return !fail;
  }
  std::shared_ptr<Log> log_;
  std::string label_ = "main";
};

class Emitter final : public shell::EventEmitter {
 public:
  explicit Emitter(std::shared_ptr<Log> log) : log_(std::move(log)) {}
  bool emit(std::string_view event, const nlohmann::json& payload) override {
    log_->calls.push_back("emit " + std::string(event) + " " + payload.dump());
    return !fail;
  }
  bool fail = false;

 private:
  std::shared_ptr<Log> log_;
};

// The program's state at the end of set-up, on fakes.
struct TrayApp {
  // log is declared first because service, window and emitter are initialized from it in
  // declaration order.
  std::shared_ptr<Log> log = std::make_shared<Log>();
  shell::Application app{{}, {"horvant"}};
  Service service{log};
  std::shared_ptr<Window> window = std::make_shared<Window>(log);
  std::shared_ptr<Emitter> emitter = std::make_shared<Emitter>(log);
  std::shared_ptr<horvant::TrayState> state = std::make_shared<horvant::TrayState>();
  std::vector<int> exits;

  explicit TrayApp(bool build = true) {
    app.state().manage(state);
    app.add_window(window);
    app.set_emitter(emitter);
    // Each exit is recorded twice: as "exit N" in the log, for call order, and as a code in exits.
    app.set_exit_handler([this](int code) {
      log->calls.push_back("exit " + std::to_string(code));
      exits.push_back(code);
    });
    if (build) {
      auto error = horvant::build_status_icon(app, service);
      // A failed build throws, so a broken setup stops the test at construction.
      if (error) throw std::runtime_error(*error);
    }
    // Clearing the log leaves tests with only their own calls.
    log->calls.clear();
  }
};

}  // namespace tray_fake
