#!/usr/bin/env python3
"""Draws the application and window icons (standard library only).

A near-black square with a white clock ring and two red hands, to twelve and
to three o'clock. Writes, next to this script:
  32x32.png, 48x48.png, 64x64.png, 128x128.png, 128x128@2x.png (256x256),
  icon.icns, icon.ico, and
  window-icon.rgba: the window's own 32x32 icon as raw RGBA rows, which the
  build compiles into the executable.
Run it again after changing the drawing; the outputs are kept in the repo.
"""

import math
import struct
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
BACKGROUND = (17, 17, 20)
RING = (255, 255, 255)
HAND = (241, 54, 44)
SAMPLES = 4  # per axis, for anti-aliasing


def _segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def draw(size: int) -> bytes:
    """RGBA rows from the top; every pixel opaque."""
    scale = size / 32.0
    centre = size / 2.0
    outer = (16 - 4) * scale        # the ring is inset about four pixels
    inner = outer - 2.0 * scale     # two pixels wide at 32x32
    hand_width = 1.0 * scale        # half width of a hand
    twelve = (centre, centre - 8.0 * scale)
    three = (centre + 7.0 * scale, centre)
    out = bytearray()
    for y in range(size):
        for x in range(size):
            ring = hand = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    px = x + (sx + 0.5) / SAMPLES
                    py = y + (sy + 0.5) / SAMPLES
                    if (_segment_distance(px, py, centre, centre, *twelve) <= hand_width
                            or _segment_distance(px, py, centre, centre, *three) <= hand_width):
                        hand += 1
                    elif inner <= math.hypot(px - centre, py - centre) <= outer:
                        ring += 1
            n = SAMPLES * SAMPLES
            bg = n - ring - hand
            out += bytes(round((BACKGROUND[c] * bg + RING[c] * ring + HAND[c] * hand) / n)
                         for c in range(3))
            out.append(255)
    return bytes(out)


def png(size: int, rgba: bytes) -> bytes:
    def chunk(kind: bytes, data: bytes) -> bytes:
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    stride = size * 4
    raw = b"".join(b"\x00" + rgba[y * stride:(y + 1) * stride] for y in range(size))
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def icns(pngs: dict) -> bytes:
    # PNG payloads: ic07 is 128x128, ic08 is 256x256.
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in pngs.items())
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def ico(pngs: dict) -> bytes:
    # PNG-compressed entries; a size of 256 is written as 0.
    header = struct.pack("<HHH", 0, 1, len(pngs))
    offset = len(header) + 16 * len(pngs)
    entries, blobs = b"", b""
    for size, data in pngs.items():
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset + len(blobs))
        blobs += data
    return header + entries + blobs


def main() -> None:
    pictures = {size: draw(size) for size in (32, 48, 64, 128, 256)}
    files = {size: png(size, rgba) for size, rgba in pictures.items()}
    (HERE / "window-icon.rgba").write_bytes(pictures[32])
    (HERE / "32x32.png").write_bytes(files[32])
    (HERE / "48x48.png").write_bytes(files[48])
    (HERE / "64x64.png").write_bytes(files[64])
    (HERE / "128x128.png").write_bytes(files[128])
    (HERE / "128x128@2x.png").write_bytes(files[256])
    (HERE / "icon.icns").write_bytes(icns({b"ic07": files[128], b"ic08": files[256]}))
    (HERE / "icon.ico").write_bytes(ico({32: files[32], 256: files[256]}))


if __name__ == "__main__":
    main()
