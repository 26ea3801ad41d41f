"""The status icon's symbolic icons, found in the item's IconThemePath, as the
panels recolour them: a GTK 3 panel (xfce4-panel) paints them in its theme's
foreground through a stylesheet of its own, Plasma through the icon's
current-color-scheme stylesheet, which it replaces with its colours."""

import json
import re
import unittest
import xml.etree.ElementTree as ET
from pathlib import Path

from session import Session, run_tests
from sni_watcher import start_watcher, wait_for_item

PANEL_ICON = Path(__file__).with_name("panel_icon.py")
SVG = "http://www.w3.org/2000/svg"
PICTURES = ("idle", "running", "paused")
THEMES = ("Adwaita", "Adwaita:dark")
DRAWN = {"path", "rect", "circle", "ellipse", "line", "polyline", "polygon", "text", "use"}
BREEZE_DARK_TEXT = "fcfcfc"  # what Plasma sets .ColorScheme-Text to on a dark panel


def luminance(colour: str) -> float:
    def channel(c: int) -> float:
        c /= 255
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(int(colour[i:i + 2], 16)) for i in (0, 2, 4))
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a: str, b: str) -> float:
    light, dark = sorted((luminance(a), luminance(b)), reverse=True)
    return (light + 0.05) / (dark + 0.05)


def icon_folder(s: Session) -> Path:
    """The folder the running program names in its item's IconThemePath."""
    watcher = start_watcher(s)
    s.start_app("--minimized")
    return Path(wait_for_item(s, watcher).properties()["IconThemePath"])


def opaque_colours(svg: bytes) -> set[str]:
    """The colours of the opaque pixels of `svg` drawn as it stands (librsvg)."""
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf
    loader = GdkPixbuf.PixbufLoader.new_with_type("svg")
    loader.write(svg)
    loader.close()
    pixbuf = loader.get_pixbuf()
    pixels, step, stride = pixbuf.get_pixels(), pixbuf.get_n_channels(), pixbuf.get_rowstride()
    return {pixels[y * stride + x * step:y * stride + x * step + 3].hex()
            for y in range(pixbuf.get_height()) for x in range(pixbuf.get_width())
            if pixels[y * stride + x * step + 3] == 255}


def declarations(style: str) -> dict[str, str]:
    pairs = (d.split(":", 1) for d in style.split(";") if ":" in d)
    return {k.strip(): v.strip() for k, v in pairs}


class SymbolicIcons(unittest.TestCase):
    def test_a_gtk_panel_paints_each_icon_in_its_themes_foreground(self):
        with Session() as s:
            folder = icon_folder(s)
            for picture in PICTURES:
                for theme in THEMES:
                    with self.subTest(picture=picture, theme=theme):
                        name = f"horvant-tray-{picture}-symbolic"
                        drawn = json.loads(s.run(["env", f"GTK_THEME={theme}", "/usr/bin/python3",
                                                  str(PANEL_ICON), str(folder), name]).stdout)
                        self.assertEqual(drawn["file"], str(folder / f"{name}.svg"))
                        self.assertTrue(drawn["symbolic"])
                        self.assertEqual(drawn["opaque"], [drawn["foreground"]])
                        self.assertGreaterEqual(contrast(drawn["foreground"], drawn["background"]),
                                                3.0, drawn)

    def test_plasma_recolours_each_icon_through_its_colour_scheme(self):
        ET.register_namespace("", SVG)
        with Session() as s:
            folder = icon_folder(s)
            for picture in PICTURES:
                with self.subTest(picture=picture):
                    root = ET.parse(folder / f"horvant-tray-{picture}-symbolic.svg").getroot()
                    schemes = [e for e in root.iter(f"{{{SVG}}}style")
                               if e.get("id") == "current-color-scheme"]
                    self.assertEqual(len(schemes), 1)
                    self.assertRegex(schemes[0].text, r"\.ColorScheme-Text\s*\{\s*color:\s*#[0-9a-f]{6}")
                    drawn = [e for e in root.iter() if e.tag.removeprefix(f"{{{SVG}}}") in DRAWN]
                    self.assertTrue(drawn)
                    for element in drawn:
                        self.assertIn("ColorScheme-Text", element.get("class", "").split())
                        self.assertEqual(declarations(element.get("style", "")).get("fill"),
                                         "currentColor")

                    # As it stands: the stylesheet's own colour. With the
                    # stylesheet replaced, as Plasma does: Plasma's colour.
                    own = re.search(r"#([0-9a-f]{6})", schemes[0].text).group(1)
                    self.assertEqual(opaque_colours(ET.tostring(root)), {own})
                    schemes[0].text = f".ColorScheme-Text {{ color:#{BREEZE_DARK_TEXT}; }}"
                    self.assertEqual(opaque_colours(ET.tostring(root)), {BREEZE_DARK_TEXT})


if __name__ == "__main__":
    run_tests()
