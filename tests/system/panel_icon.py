"""Draws a status notifier item's icon as a GTK 3 panel (xfce4-panel) does.

    panel_icon.py ICON_THEME_PATH ICON_NAME

looks the name up in the item's IconThemePath, loads it as a symbolic icon
with the style of a window of the current GTK theme (GTK_THEME) and prints, as
JSON, the theme's foreground and background and the colours of the icon's
opaque pixels. Needs a display.
"""

import json
import sys
import warnings

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402


def hex_of(rgba) -> str:
    return "".join(f"{round(c * 255):02x}" for c in (rgba.red, rgba.green, rgba.blue))


def main() -> None:
    folder, name = sys.argv[1], sys.argv[2]
    Gtk.init()
    theme = Gtk.IconTheme.new()
    theme.set_search_path([folder])
    info = theme.lookup_icon(name, 44, Gtk.IconLookupFlags.FORCE_SIZE)
    if info is None:
        sys.exit(f"{name} is not in {folder}")
    context = Gtk.Window().get_style_context()
    pixbuf, symbolic = info.load_symbolic_for_context(context)
    pixels, step, stride = pixbuf.get_pixels(), pixbuf.get_n_channels(), pixbuf.get_rowstride()
    opaque = {pixels[y * stride + x * step:y * stride + x * step + 3].hex()
              for y in range(pixbuf.get_height()) for x in range(pixbuf.get_width())
              if step == 4 and pixels[y * stride + x * step + 3] == 255}
    state = Gtk.StateFlags.NORMAL
    with warnings.catch_warnings():
        # Deprecated for theming, but still the colour a window is filled with.
        warnings.simplefilter("ignore", DeprecationWarning)
        background = context.get_background_color(state)
    print(json.dumps({
        "file": info.get_filename(),
        "symbolic": symbolic,
        "foreground": hex_of(context.get_color(state)),
        "background": hex_of(background),
        "opaque": sorted(opaque),
    }))


if __name__ == "__main__":
    main()
