// The pieces of the desktop status icon that work without a bus: the
// pictures, the accelerator text, the SNI pixmap and the dbusmenu items.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/tray/tray_pictures.h"
#include "shell/core/status_icon.h"
#include "shell/gtk/dbus_menu.h"
#include "shell/gtk/dbus_menu_shortcut.h"
#include "shell/gtk/desktop_appearance.h"
#include "shell/gtk/status_notifier_pixmap.h"

namespace {

using Keys = std::vector<std::string>;

// Decodes one embedded PNG and records a test failure that carries the decoder's error text. A
// failed decode returns a default-constructed RgbaPicture instead of throwing, so the caller's own
// assertions decide whether to go on.
shell::RgbaPicture decode(std::span<const std::uint8_t> png) {
  auto decoded = shell::decode_png(png.data(), png.size());
  EXPECT_TRUE(decoded.picture) << decoded.error;
  return decoded.picture.value_or(shell::RgbaPicture{});
}

}  // namespace

// Checks each of the three embedded tray PNGs twice: first by reading the raw IHDR bytes, then by
// decoding it and scanning every pixel's colour and alpha.
TEST(TrayPictures, BlackShapesIn44By44WithA4PixelMargin) {
  const auto& p = horvant::embedded_tray_pictures();
  std::vector<std::vector<std::uint8_t>> alphas;
  for (auto png : {p.idle, p.running, p.paused}) {
    // PNG signature, then IHDR: 44x44, 8 bits, RGBA, not interlaced.
    ASSERT_GT(png.size(), 33u);
    // A PNG starts with an 8-byte signature and a 4-byte chunk length, so the first chunk's type
    // sits at offset 12 and its data at 16. The size check of more than 33 bytes covers the 13
    // IHDR data bytes and their 4-byte CRC.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(png.data()) + 12, 4), "IHDR");
    const std::uint8_t* h = png.data() + 16;
    // Width and height are 32-bit big-endian, and the shifts rebuild them. For example, the bytes
    // 00 00 00 2C give 44.
    EXPECT_EQ((h[0] << 24) | (h[1] << 16) | (h[2] << 8) | h[3], 44);
    EXPECT_EQ((h[4] << 24) | (h[5] << 16) | (h[6] << 8) | h[7], 44);
    EXPECT_EQ(h[8], 8);   // bits per channel
    EXPECT_EQ(h[9], 6);   // RGBA
    EXPECT_EQ(h[12], 0);  // not interlaced

    const auto picture = decode(png);
    ASSERT_EQ(picture.width, 44);
    ASSERT_EQ(picture.height, 44);
    std::vector<std::uint8_t> alpha;
    int partial = 0;
    for (int y = 0; y < 44; ++y) {
      for (int x = 0; x < 44; ++x) {
        const std::uint8_t* px = &picture.rgba[(y * 44 + x) * 4];
        // All three colour channels must be zero in every pixel, transparent ones included, so the
        // shape is carried by alpha alone.
        EXPECT_EQ(px[0] | px[1] | px[2], 0) << x << "," << y;
        // The margin is any x or y in 0..3 or 40..43, and every pixel there must be fully
        // transparent.
        const bool margin = x < 4 || y < 4 || x >= 40 || y >= 40;
        if (margin) {
          EXPECT_EQ(px[3], 0) << x << "," << y;
        }
        // Counts pixels whose alpha lies strictly between 0 and 255. More than 20 of them shows
        // the outline is anti-aliased rather than hard-edged.
        if (px[3] > 0 && px[3] < 255) ++partial;
        alpha.push_back(px[3]);
      }
    }
    EXPECT_GT(partial, 20);  // anti-aliased edges
    // The circle reaches the margin on all four sides: 36 px across.
    EXPECT_EQ(alpha[4 * 44 + 22], 255);
    EXPECT_EQ(alpha[39 * 44 + 22], 255);
    EXPECT_EQ(alpha[22 * 44 + 4], 255);
    EXPECT_EQ(alpha[22 * 44 + 39], 255);
    alphas.push_back(alpha);
  }
  // Three different shapes; the ring pictures are hollow between ring and
  // centre, the running one is a filled disc.
  EXPECT_NE(alphas[0], alphas[1]);
  EXPECT_NE(alphas[0], alphas[2]);
  EXPECT_NE(alphas[1], alphas[2]);
  // The alpha vectors are in loop order (idle, running, paused), so index 1 is the running
  // picture. Pixel (13,13) must be opaque in it and clear in the other two.
  const int between = 13 * 44 + 13;  // inside the ring, away from hands and bars
  EXPECT_EQ(alphas[0][between], 0);
  EXPECT_EQ(alphas[2][between], 0);
  EXPECT_EQ(alphas[1][between], 255);
  // Ring about 3 px wide: on the left of the centre line, x = 4..6 opaque-ish, 8 clear.
  EXPECT_GE(alphas[0][22 * 44 + 6], 200);
  EXPECT_EQ(alphas[0][22 * 44 + 8], 0);
}

// Three inputs must each fail with a non-empty error text: a GIF signature, the idle PNG with its
// IHDR width zeroed, and a null pointer with size 0.
TEST(DecodePng, FailuresCarryTheDecodersText) {
  const std::uint8_t not_png[] = {'G', 'I', 'F', '8', '9', 'a', 0, 0};
  auto png = horvant::embedded_tray_pictures().idle;
  std::vector<std::uint8_t> no_width(png.begin(), png.end());
  // Bytes 16..19 are the IHDR width, and the rest of the file stays the valid idle picture.
  no_width[16] = no_width[17] = no_width[18] = no_width[19] = 0;  // IHDR width 0
  for (const auto& [data, size] : {std::pair<const std::uint8_t*, std::size_t>{not_png, 8},
                                   {no_width.data(), no_width.size()},
                                   {nullptr, 0}}) {
    auto decoded = shell::decode_png(data, size);
    EXPECT_FALSE(decoded.picture);
    EXPECT_FALSE(decoded.error.empty());
  }
}

// Each accelerator text is listed with the dbusmenu key list it should give. CmdOrCtrl and
// CommandOrControl become "Control", modifier case is ignored, a one-letter key is lowercased, and
// named keys keep their spelling. The empty text, a leading or trailing '+', a repeated or unknown
// modifier, a two-letter key, F25, a non-ASCII letter and a modifier after the key all give
// nullopt.
TEST(ParseAccelerator, DbusmenuShortcutKeys) {
  const struct {
    const char* text;
    std::optional<Keys> keys;
  } cases[] = {
      {"CmdOrCtrl+Q", Keys{"Control", "q"}},
      {"CommandOrControl+Shift+S", Keys{"Control", "Shift", "s"}},
      {"Ctrl+Alt+Delete", Keys{"Control", "Alt", "Delete"}},
      {"Super+F5", Keys{"Super", "F5"}},
      {"shift+1", Keys{"Shift", "1"}},
      {"Q", Keys{"q"}},
      {"Escape", Keys{"Escape"}},
      {"", std::nullopt},
      {"CmdOrCtrl+", std::nullopt},
      {"+Q", std::nullopt},
      {"Ctrl+Ctrl+Q", std::nullopt},
      {"Hyper+Q", std::nullopt},
      {"Ctrl+Qq", std::nullopt},
      {"Ctrl+F25", std::nullopt},
      {"Ctrl+ä", std::nullopt},
      {"Q+Ctrl", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::gtk::parse_accelerator(c.text), c.keys) << c.text;
  }
}

// The picture is 2x1: RGBA 10 20 30 80, then opaque black. Without the template flag each pixel is
// reordered to ARGB with alpha first, giving 80 10 20 30. With the flag, alpha is kept and RGB is
// replaced by the colour: 0x123456 gives 12 34 56, and kLightForeground gives FF FF FF here.
TEST(SniPixmap, ArgbInNetworkOrderAndTemplatesInThePanelColour) {
  shell::RgbaPicture picture{2, 1, {0x10, 0x20, 0x30, 0x80, 0x00, 0x00, 0x00, 0xFF}, ""};
  EXPECT_EQ(shell::gtk::sni_pixmap_bytes(picture, false, 0xFFFFFF),
            (std::vector<std::uint8_t>{0x80, 0x10, 0x20, 0x30, 0xFF, 0x00, 0x00, 0x00}));
  EXPECT_EQ(shell::gtk::sni_pixmap_bytes(picture, true, shell::gtk::kLightForeground),
            (std::vector<std::uint8_t>{0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(shell::gtk::sni_pixmap_bytes(picture, true, 0x123456),
            (std::vector<std::uint8_t>{0x80, 0x12, 0x34, 0x56, 0xFF, 0x12, 0x34, 0x56}));
}

// A portal answer of prefer_dark or prefer_light decides alone, whatever the theme says.
// no_preference, or no portal at all, falls back to the theme's darkness, and with neither the
// result is kDarkForeground. A dark desktop gets the light foreground and the reverse.
TEST(TemplateColour, PortalFirstThenTheGtkThemeElseALightDesktop) {
  using shell::gtk::ColorScheme;
  constexpr auto light = shell::gtk::kLightForeground;
  constexpr auto dark = shell::gtk::kDarkForeground;
  const struct {
    const char* name;
    std::optional<ColorScheme> portal;  // none: no portal answered
    std::optional<bool> theme_is_dark;  // none: no GTK theme to ask
    shell::gtk::PanelColour colour;
  } cases[] = {
      {"portal dark, theme dark", ColorScheme::prefer_dark, true, light},
      {"portal dark, theme light", ColorScheme::prefer_dark, false, light},
      {"portal dark, no theme", ColorScheme::prefer_dark, std::nullopt, light},
      {"portal light, theme dark", ColorScheme::prefer_light, true, dark},
      {"portal light, theme light", ColorScheme::prefer_light, false, dark},
      {"portal light, no theme", ColorScheme::prefer_light, std::nullopt, dark},
      {"portal no preference, theme dark", ColorScheme::no_preference, true, light},
      {"portal no preference, theme light", ColorScheme::no_preference, false, dark},
      {"no portal, theme dark", std::nullopt, true, light},
      {"no portal, theme light", std::nullopt, false, dark},
      {"nothing tells", std::nullopt, std::nullopt, dark},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::gtk::template_colour(c.portal, c.theme_is_dark), c.colour) << c.name;
  }
  // Portal value 1 maps to dark and 2 to light. 0 and any other number, such as 7, map to
  // no_preference.
  EXPECT_EQ(shell::gtk::color_scheme_from_portal(0), ColorScheme::no_preference);
  EXPECT_EQ(shell::gtk::color_scheme_from_portal(1), ColorScheme::prefer_dark);
  EXPECT_EQ(shell::gtk::color_scheme_from_portal(2), ColorScheme::prefer_light);
  EXPECT_EQ(shell::gtk::color_scheme_from_portal(7), ColorScheme::no_preference);
}

// Renders each installed symbolic SVG at 44x44 through gdk-pixbuf and compares its alpha with the
// embedded PNG's, pixel by pixel.
TEST(TrayPictures, TheSymbolicIconsDrawTheSameShapes) {
  const auto& p = horvant::embedded_tray_pictures();
  const std::pair<const char*, std::span<const std::uint8_t>> pictures[] = {
      {horvant::kTrayIdleIcon, p.idle},
      {horvant::kTrayRunningIcon, p.running},
      {horvant::kTrayPausedIcon, p.paused}};
  for (const auto& [name, png] : pictures) {
    // The copy the build places beside build/horvant, as it is installed.
    const std::string file =
        std::string(HORVANT_BINARY_DIR) + "/share/icons/hicolor/scalable/status/" + name + ".svg";
    GError* error = nullptr;
    GdkPixbuf* svg = gdk_pixbuf_new_from_file_at_size(file.c_str(), 44, 44, &error);
    ASSERT_TRUE(svg) << file << ": " << (error ? error->message : "");
    ASSERT_EQ(gdk_pixbuf_get_width(svg), 44);
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(svg));
    const auto picture = decode(png);
    const guchar* pixels = gdk_pixbuf_get_pixels(svg);
    const int stride = gdk_pixbuf_get_rowstride(svg);
    int worst = 0;
    for (int y = 0; y < 44; ++y) {
      for (int x = 0; x < 44; ++x) {
        // Pixbuf rows may be padded, so the SVG pixel is found through the row stride, while the
        // decoded picture is packed at 44*4 bytes per row. Offset 3 is alpha in both, since
        // has_alpha was checked.
        const int a = pixels[y * stride + x * 4 + 3];
        const int b = picture.rgba[(y * 44 + x) * 4 + 3];
        worst = std::max(worst, std::abs(a - b));
      }
    }
    // Both anti-alias the same outlines; edges differ a little, shapes not.
    EXPECT_LE(worst, 40) << name;
    g_object_unref(svg);
  }
}

// Constructing the item sets label, enabled and shortcut on the underlying DbusmenuMenuitem. The
// shortcut is a list of key lists, which prints as [['Control', 'q']].
TEST(DbusMenuItem, PropertiesFollowTheHandle) {
  shell::gtk::DbusMenuItem item("quit", "Beenden", true, Keys{"Control", "q"});
  DbusmenuMenuitem* raw = item.item();
  EXPECT_STREQ(dbusmenu_menuitem_property_get(raw, "label"), "Beenden");
  EXPECT_TRUE(dbusmenu_menuitem_property_get_bool(raw, "enabled"));
  GVariant* shortcut = dbusmenu_menuitem_property_get_variant(raw, "shortcut");
  ASSERT_TRUE(shortcut);
  gchar* text = g_variant_print(shortcut, FALSE);
  EXPECT_STREQ(text, "[['Control', 'q']]");
  g_free(text);

  // Each set_enabled must return nullopt and leave the property equal to the value just set,
  // repeated values included.
  for (bool enabled : {false, true, true, false, false}) {
    EXPECT_EQ(item.set_enabled(enabled), std::nullopt);
    EXPECT_EQ(static_cast<bool>(dbusmenu_menuitem_property_get_bool(raw, "enabled")), enabled);
  }
  for (const char* label : {"Pause beenden", "Pause beginnen", "Pause beginnen"}) {
    EXPECT_EQ(item.set_text(label), std::nullopt);
    EXPECT_STREQ(dbusmenu_menuitem_property_get(raw, "label"), label);
  }
  // A label that is not valid UTF-8 (a lone 0xff byte) is refused with an error value.
  EXPECT_NE(item.set_text("\xff"), std::nullopt);

  // When no keys are given, no shortcut property is set at all.
  shell::gtk::DbusMenuItem plain("open", "Horvant öffnen", true, std::nullopt);
  EXPECT_EQ(dbusmenu_menuitem_property_get_variant(plain.item(), "shortcut"), nullptr);
}

// Clicks arrive through dbusmenu_menuitem_handle_event, and the shared sink collects the chosen
// ids. The item starts disabled, so the first click adds nothing. After enabling, one click is
// recorded; after disabling again, the third adds nothing, leaving exactly one "clock_in".
TEST(DbusMenuItem, AClickOnADisabledItemIsNoChoice) {
  shell::gtk::DbusMenuItem item("clock_in", "Einstempeln", false, std::nullopt);
  std::vector<std::string> chosen;
  auto sink = std::make_shared<std::function<void(std::string_view)>>(
      [&](std::string_view id) { chosen.emplace_back(id); });
  item.report_to(sink);
  auto click = [&] {
    dbusmenu_menuitem_handle_event(item.item(), "clicked", g_variant_new_int32(0), 0);
  };
  click();
  EXPECT_TRUE(chosen.empty());
  ASSERT_EQ(item.set_enabled(true), std::nullopt);
  click();
  ASSERT_EQ(item.set_enabled(false), std::nullopt);
  click();
  EXPECT_EQ(chosen, (std::vector<std::string>{"clock_in"}));
}
