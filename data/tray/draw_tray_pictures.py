#!/usr/bin/python3
"""Draws the three status-icon pictures: 44x44 RGBA PNGs, black, shape in the alpha.

    python3 data/tray/draw_tray_pictures.py

writes tray-idle.png, tray-running.png and tray-paused.png beside this file,
and the same three shapes as symbolic icons for icon themes
(horvant-tray-idle-symbolic.svg, ...): one filled path each, no strokes, so a
host that recolours symbolic icons paints the whole shape in its own colour,
whether through its own stylesheet (GTK) or the icon's (Plasma).
Only the standard library: the shapes are sampled on a fine grid per pixel for
anti-aliased edges and written as a PNG with one image-data chunk.
"""

import math
import struct
import sys
import zlib
from pathlib import Path

SIZE = 44
CENTRE = SIZE / 2            # 36 px circle with a 4 px margin on every side
OUTER = 18.0
RING = 3.0
INNER = OUTER - RING
HAND = 1.6                   # half the width of a hand
SAMPLES = 8                  # per axis and pixel


def on_segment(px, py, ax, ay, bx, by, radius):
    """Inside a segment of `radius` with round ends."""
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    qx, qy = ax + t * dx - px, ay + t * dy - py
    return qx * qx + qy * qy <= radius * radius


def hand_end(hours, length):
    """Where a hand pointing at `hours` o'clock ends (y grows downwards)."""
    angle = math.radians(hours * 30.0)
    return CENTRE + length * math.sin(angle), CENTRE - length * math.cos(angle)


def hands(px, py, first, second):
    (ax, ay), (bx, by) = first, second
    return (on_segment(px, py, CENTRE, CENTRE, ax, ay, HAND)
            or on_segment(px, py, CENTRE, CENTRE, bx, by, HAND))


def ring(px, py):
    r = math.hypot(px - CENTRE, py - CENTRE)
    return INNER <= r <= OUTER


def idle(px, py):
    return ring(px, py) or hands(px, py, hand_end(12, 10.5), hand_end(3, 8.0))


def running(px, py):
    inside = math.hypot(px - CENTRE, py - CENTRE) <= OUTER
    return inside and not hands(px, py, hand_end(12, 11.5), hand_end(4, 9.0))


def paused(px, py):
    bars = any(abs(px - (CENTRE + side * 3.5)) <= 1.5 and abs(py - CENTRE) <= 6.5
               for side in (-1, 1))
    return ring(px, py) or bars


def alpha_of(shape):
    rows = []
    step = 1.0 / SAMPLES
    for y in range(SIZE):
        row = bytearray()
        for x in range(SIZE):
            hits = sum(shape(x + (i + 0.5) * step, y + (j + 0.5) * step)
                       for i in range(SAMPLES) for j in range(SAMPLES))
            row.append(round(255 * hits / (SAMPLES * SAMPLES)))
        rows.append(bytes(row))
    return rows


def chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data
            + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def png(alpha_rows):
    raw = bytearray()
    for row in alpha_rows:
        raw.append(0)  # no filter
        for a in row:
            raw += bytes((0, 0, 0, a))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # RGBA, 8 bits, not interlaced
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


# -- the same shapes as outlines ---------------------------------------------
# Symbolic icons are recoloured by filling every path, so each picture is one
# path with the even-odd rule: holes are outlines inside outlines.

def _num(v):
    return f"{v:.3f}".rstrip("0").rstrip(".")


def _point(x, y):
    return f"{_num(x)} {_num(y)}"


def _on_circle(cx, cy, radius, degrees):
    a = math.radians(degrees)
    return cx + radius * math.cos(a), cy + radius * math.sin(a)


def _arc_to(radius, x, y, sweep_degrees):
    large = 1 if abs(sweep_degrees) > 180 else 0
    sweep = 1 if sweep_degrees > 0 else 0
    return f"A{_num(radius)} {_num(radius)} 0 {large} {sweep} {_point(x, y)}"


def circle_outline(radius):
    left, right = CENTRE - radius, CENTRE + radius
    return (f"M{_point(left, CENTRE)}" + _arc_to(radius, right, CENTRE, 180)
            + _arc_to(radius, left, CENTRE, 180) + "Z")


def hands_outline(first, second):
    """The outline of both hands together: two segments from the centre with
    round ends, `second` clockwise of `first` by less than half a turn."""
    (hours1, length1), (hours2, length2) = first, second
    # Screen angles: 0 degrees points right, growing clockwise (y grows downwards).
    a1, a2 = (hours1 % 12) * 30.0 - 90.0, (hours2 % 12) * 30.0 - 90.0
    between = a2 - a1
    e1 = _on_circle(CENTRE, CENTRE, length1, a1)
    e2 = _on_circle(CENTRE, CENTRE, length2, a2)
    # Where the two sides that face each other meet.
    meet = _on_circle(CENTRE, CENTRE, HAND / math.sin(math.radians(between / 2)), a1 + between / 2)
    parts = [f"M{_point(*_on_circle(*e1, HAND, a1 - 90))}",
             _arc_to(HAND, *_on_circle(*e1, HAND, a1 + 90), 180),
             f"L{_point(*meet)}",
             f"L{_point(*_on_circle(*e2, HAND, a2 - 90))}",
             _arc_to(HAND, *_on_circle(*e2, HAND, a2 + 90), 180),
             f"L{_point(*_on_circle(CENTRE, CENTRE, HAND, a2 + 90))}",
             _arc_to(HAND, *_on_circle(CENTRE, CENTRE, HAND, a1 + 270), 180 - between),
             "Z"]
    return "".join(parts)


def rect_outline(x, y, width, height):
    return f"M{_point(x, y)}h{_num(width)}v{_num(height)}h{_num(-width)}Z"


def ring_outline():
    return circle_outline(OUTER) + circle_outline(INNER)


OUTLINES = {
    "idle": lambda: ring_outline() + hands_outline((12, 10.5), (3, 8.0)),
    "running": lambda: circle_outline(OUTER) + hands_outline((12, 11.5), (4, 9.0)),
    "paused": lambda: ring_outline() + "".join(
        rect_outline(CENTRE + side * 3.5 - 1.5, CENTRE - 6.5, 3.0, 13.0) for side in (-1, 1)),
}


# Two ways of recolouring meet here. GTK-based hosts (xfce4-panel, GNOME)
# load a -symbolic.svg inside a stylesheet of their own that sets the fill of
# every path with !important, which wins over the path's style. Plasma only
# replaces the stylesheet with the id current-color-scheme, so the path takes
# its fill from the colour of the class ColorScheme-Text. #2e3436 is the
# stylesheet's colour where nobody replaces it.
def svg(outline):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<svg xmlns="http://www.w3.org/2000/svg" width="{SIZE}" height="{SIZE}"'
            f' viewBox="0 0 {SIZE} {SIZE}">\n'
            '  <style type="text/css" id="current-color-scheme">'
            ".ColorScheme-Text { color:#2e3436; }</style>\n"
            '  <path class="ColorScheme-Text" style="fill:currentColor" fill-rule="evenodd"'
            f' d="{outline}"/>\n'
            "</svg>\n")


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent
    for name, shape in (("idle", idle), ("running", running), ("paused", paused)):
        data = png(alpha_of(shape))
        (out / f"tray-{name}.png").write_bytes(data)
        print(f"tray-{name}.png: {len(data)} bytes")
        (out / f"horvant-tray-{name}-symbolic.svg").write_text(svg(OUTLINES[name]()))


if __name__ == "__main__":
    main()
