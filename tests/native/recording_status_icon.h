/*
 * Service hands out Item, Separator, Menu and Icon objects that share one Log. Item, Icon and
 * Service operations append "operation(value)" to Log::calls before their result is decided, so
 * tests see attempted steps even when they fail, and a failing operation leaves the object's
 * fields unchanged. Tests read state back through the public fields and item(id). Pictures are
 * matched by their pixels against the embedded tray pictures, so logs and fields hold names such
 * as "running" instead of bytes.
 */
#pragma once

// A status-icon service that records what is asked of it, for the tray's
// unit tests. Any operation can be made to fail by its name, e.g.
// "clock_out.set_enabled" or "icon.set_picture" or "new_menu_item open".

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/tray/tray_pictures.h"
#include "shell/core/status_icon.h"

namespace tray_fake {

struct Log {
  std::vector<std::string> calls;                            // "<operation>(<value>)" in order
  std::string fail;                                          // operation that fails
  std::function<void(const std::string& operation)> before;  // runs ahead of each

  // Fails only when operation equals fail exactly, so one named operation fails while all others
  // succeed.
  shell::Failure record(const std::string& operation, const std::string& value) {
    if (before) before(operation);
    calls.push_back(operation + "(" + value + ")");
    if (operation == fail) return "failed: " + operation;
    return std::nullopt;
  }
};

// Which embedded picture some pixels are; "other" when none.
inline std::string picture_name(const shell::RgbaPicture& picture) {
  // Each known PNG is decoded on every call and compared by width, height and RGBA bytes.
  const auto& pictures = horvant::embedded_tray_pictures();
  const std::pair<const char*, std::span<const std::uint8_t>> known[] = {
      {"idle", pictures.idle}, {"running", pictures.running}, {"paused", pictures.paused}};
  for (const auto& [name, png] : known) {
    auto decoded = shell::decode_png(png.data(), png.size());
    if (decoded.picture && decoded.picture->width == picture.width &&
        decoded.picture->height == picture.height && decoded.picture->rgba == picture.rgba) {
      // The pixels and the icon-theme name must tell the same picture.
      const std::string theme = std::string("horvant-tray-") + name + "-symbolic";
      // Pixels of "running" with theme name "horvant-tray-paused-symbolic" yield "running named
      // horvant-tray-paused-symbolic", so a mismatch shows in the log.
      return picture.theme_name == theme ? name : name + (" named " + picture.theme_name);
    }
  }
  return "other";
}

class Item final : public shell::MenuItem {
 public:
  Item(std::shared_ptr<Log> log, std::string id, std::string text, bool enabled,
       std::optional<std::string> accelerator)
      : log_(std::move(log)),
        id_(std::move(id)),
        text(std::move(text)),
        enabled(enabled),
        accelerator(std::move(accelerator)) {}
  const std::string& id() const override { return id_; }
  // enabled changes only when the log reports no failure; set_text follows the same rule.
  shell::Failure set_enabled(bool on) override {
    auto failure = log_->record(id_ + ".set_enabled", on ? "true" : "false");
    if (!failure) enabled = on;
    return failure;
  }
  shell::Failure set_text(std::string_view t) override {
    auto failure = log_->record(id_ + ".set_text", std::string(t));
    if (!failure) text = std::string(t);
    return failure;
  }

 private:
  std::shared_ptr<Log> log_;
  std::string id_;

 public:
  std::string text;
  bool enabled;
  std::optional<std::string> accelerator;
};

class Separator final : public shell::MenuEntry {
 public:
  bool is_separator() const override { return true; }
};

// Holds the entries passed to new_menu, in order; it logs nothing itself.
class Menu final : public shell::Menu {
 public:
  std::vector<std::shared_ptr<shell::MenuEntry>> entries;
};

class Icon final : public shell::StatusIcon {
 public:
  Icon(std::shared_ptr<Log> log, shell::StatusIconDescription d)
      : log_(std::move(log)), description(std::move(d)) {
    // The picture, template flag and tooltip from the description are taken without logging; only
    // later changes are recorded.
    if (description.picture) picture = picture_name(*description.picture);
    is_template = description.picture_is_template;
    tooltip = description.tooltip.value_or("");
  }
  const std::string& id() const override { return description.id; }
  shell::Failure set_picture(const shell::RgbaPicture& p, bool as_template) override {
    const std::string name = picture_name(p);
    // Logged as, say, "icon.set_picture(idle,template)".
    auto failure = log_->record("icon.set_picture", name + (as_template ? ",template" : ""));
    if (!failure) {
      picture = name;
      is_template = as_template;
    }
    return failure;
  }
  shell::Failure set_tooltip(std::string_view t) override {
    auto failure = log_->record("icon.set_tooltip", std::string(t));
    if (!failure) tooltip = std::string(t);
    return failure;
  }

 private:
  std::shared_ptr<Log> log_;

 public:
  shell::StatusIconDescription description;
  std::string picture;
  bool is_template = false;
  std::string tooltip;
};

class Service final : public shell::StatusIconService {
 public:
  explicit Service(std::shared_ptr<Log> log) : log_(std::move(log)) {}

  shell::Made<shell::MenuItem> new_menu_item(std::string id, std::string text, bool enabled,
                                             std::optional<std::string> accelerator) override {
    // new_menu_item("open", "Open", true, nullopt) logs "new_menu_item open(Open,enabled,-)".
    const std::string value =
        text + "," + (enabled ? "enabled" : "disabled") + "," + accelerator.value_or("-");
    // A failed creation adds nothing to items.
    if (auto failure = log_->record("new_menu_item " + id, value)) {
      return shell::Made<shell::MenuItem>::failed(*failure);
    }
    auto item = std::make_shared<Item>(log_, id, text, enabled, accelerator);
    items.push_back(item);
    return shell::Made<shell::MenuItem>::ok(item);
  }
  shell::Made<shell::MenuEntry> new_separator() override {
    if (auto failure = log_->record("new_separator", "")) {
      return shell::Made<shell::MenuEntry>::failed(*failure);
    }
    return shell::Made<shell::MenuEntry>::ok(std::make_shared<Separator>());
  }
  shell::Made<shell::Menu> new_menu(
      const std::vector<std::shared_ptr<shell::MenuEntry>>& entries) override {
    auto m = std::make_shared<Menu>();
    for (const auto& entry : entries) {
      // Entries that aren't Items are logged as "separator".
      auto* item = dynamic_cast<Item*>(entry.get());
      // Appending stops at the first failure, and menu keeps its earlier value.
      if (auto failure = log_->record("append", item ? item->id() : "separator")) {
        return shell::Made<shell::Menu>::failed(*failure);
      }
      m->entries.push_back(entry);
    }
    // Only the latest menu and icon built without failure are kept.
    menu = m;
    return shell::Made<shell::Menu>::ok(m);
  }
  shell::Made<shell::StatusIcon> build(shell::StatusIconDescription d) override {
    if (auto failure = log_->record("build", d.id)) {
      return shell::Made<shell::StatusIcon>::failed(*failure);
    }
    icon = std::make_shared<Icon>(log_, std::move(d));
    return shell::Made<shell::StatusIcon>::ok(icon);
  }

  std::vector<std::shared_ptr<Item>> items;
  std::shared_ptr<Menu> menu;
  std::shared_ptr<Icon> icon;

  // Throws out_of_range carrying the id when no item has it; with repeated ids the first created
  // wins.
  Item& item(const std::string& id) const {
    for (const auto& i : items) {
      if (i->id() == id) return *i;
    }
    throw std::out_of_range(id);
  }

 private:
  std::shared_ptr<Log> log_;
};

}  // namespace tray_fake
