#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// Decoded pixels, 4 bytes a pixel in the order R, G, B, A, rows top down.
struct RgbaPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  // The same picture in an icon theme (see StatusIconDescription's
  // icon_theme_path), empty when it has none there.
  std::string theme_name;
};

// An operation of the menu or status-icon service that gives something back:
// the value, or the service's error text.
template <class T>
struct Made {
  std::shared_ptr<T> value;  // null on failure
  std::string error;

  static Made ok(std::shared_ptr<T> v) { return {std::move(v), {}}; }
  static Made failed(std::string e) { return {nullptr, std::move(e)}; }
  explicit operator bool() const { return value != nullptr; }
};

// Error text of an operation that gives nothing back; none on success.
using Failure = std::optional<std::string>;

// One entry of a menu: an item or a separator.
class MenuEntry {
 public:
  virtual ~MenuEntry() = default;
  virtual bool is_separator() const = 0;
};

// A plain text item. Changes through it show in the menu it belongs to.
class MenuItem : public MenuEntry {
 public:
  bool is_separator() const override { return false; }
  virtual const std::string& id() const = 0;
  virtual Failure set_enabled(bool enabled) = 0;
  virtual Failure set_text(std::string_view text) = 0;
};

// A menu; it holds its own references to its entries.
class Menu {
 public:
  virtual ~Menu() = default;
};

// What the status-icon service reports about the pointer and the icon.
struct StatusIconEvent {
  enum class Kind { click, double_click, enter, move, leave };
  enum class Button { left, right, middle };
  enum class State { pressed, released };

  Kind kind = Kind::click;
  Button button = Button::left;
  State state = State::released;
};

// Everything a status icon is built from. Unset fields take the service's
// defaults.
struct StatusIconDescription {
  std::string id;
  std::optional<RgbaPicture> picture;
  bool picture_is_template = false;
  // A folder of icons that hosts may load the pictures from by their theme
  // names instead of the pixels.
  std::optional<std::string> icon_theme_path;
  std::optional<std::string> tooltip;
  std::shared_ptr<Menu> menu;
  bool menu_on_left_click = true;
  std::function<void(std::string_view item_id)> on_menu_event;
  std::function<void(const StatusIconEvent&)> on_icon_event;
};

// A status icon in the panel.
class StatusIcon {
 public:
  virtual ~StatusIcon() = default;
  virtual const std::string& id() const = 0;
  // A template picture is used as a mask, drawn in the panel's own colour.
  virtual Failure set_picture(const RgbaPicture& picture, bool as_template) = 0;
  virtual Failure set_tooltip(std::string_view text) = 0;
};

// The platform's menu and status-icon service. Main thread only.
class StatusIconService {
 public:
  virtual ~StatusIconService() = default;
  // The accelerator is parsed by the service; one it cannot read is dropped.
  virtual Made<MenuItem> new_menu_item(std::string id, std::string text, bool enabled,
                                       std::optional<std::string> accelerator) = 0;
  virtual Made<MenuEntry> new_separator() = 0;
  // Appends the entries in order; the first failing append is the error.
  virtual Made<Menu> new_menu(const std::vector<std::shared_ptr<MenuEntry>>& entries) = 0;
  virtual Made<StatusIcon> build(StatusIconDescription description) = 0;
};

// The status icons the shell holds, by id. Kept in the state map.
class StatusIconRegistry {
 public:
  void add(std::shared_ptr<StatusIcon> icon) {
    const std::string id = icon->id();
    icons_[id] = std::move(icon);
  }
  std::shared_ptr<StatusIcon> find(std::string_view id) const {
    auto it = icons_.find(id);
    return it == icons_.end() ? nullptr : it->second;
  }

 private:
  std::map<std::string, std::shared_ptr<StatusIcon>, std::less<>> icons_;
};

// PNG bytes to pixels; the decoder's error text on failure.
struct DecodedPicture {
  std::optional<RgbaPicture> picture;
  std::string error;
};
DecodedPicture decode_png(const std::uint8_t* data, std::size_t size);

}  // namespace shell
