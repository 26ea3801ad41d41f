#!/usr/bin/python3
"""Draws the three status-icon pictures: 44x44 RGBA PNGs, black, shape in the alpha.

    python3 src/lib/tray/pictures/draw_tray_pictures.py

writes tray-idle.png, tray-running.png and tray-paused.png beside this file.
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


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent
    for name, shape in (("tray-idle.png", idle), ("tray-running.png", running),
                        ("tray-paused.png", paused)):
        data = png(alpha_of(shape))
        (out / name).write_bytes(data)
        print(f"{name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
