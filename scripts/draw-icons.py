#!/usr/bin/env python3
"""Draws the program's icons into assets/: the two 64 x 64 tray icons, the
program icon at seven sizes and the Windows .ico that groups those seven.

    scripts/draw-icons.py           write the files
    scripts/draw-icons.py --check   exit 1 when a committed file differs

Only the standard library: shapes are signed distance functions in a 64 x 64
design space, a pixel takes the colour of the topmost shape under each of its
samples, and pixels near an edge are supersampled 8 x 8 for anti-aliasing.
The output is deterministic, so --check can hold the committed images to
this script.
"""
import math
import struct
import sys
import zlib
from pathlib import Path

SQUARE = (0xED, 0x63, 0x3E)  # the rounded square
MARK = (0xFF, 0xFA, 0xF3)  # the clock mark and the badge's ring
BADGE = (0x22, 0x63, 0x47)  # the "on the clock" dot

DESIGN = 64.0
PROGRAM_SIZES = (16, 24, 32, 48, 64, 128, 256)
SAMPLES = 8


def rounded_square(x, y, inset=0.0, radius=14.0):
    lo, hi = inset + radius, DESIGN - inset - radius
    dx = max(lo - x, 0.0, x - hi)
    dy = max(lo - y, 0.0, y - hi)
    if dx == 0.0 and dy == 0.0:  # inside the straight part: nearest edge
        return -min(x - inset, DESIGN - inset - x, y - inset, DESIGN - inset - y)
    return math.hypot(dx, dy) - radius


def disc(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def ring(cx, cy, inner, outer):
    mid, half = (inner + outer) / 2, (outer - inner) / 2
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - mid) - half


def capsule(ax, ay, bx, by, r):
    def sdf(x, y):
        px, py, vx, vy = x - ax, y - ay, bx - ax, by - ay
        t = max(0.0, min(1.0, (px * vx + py * vy) / (vx * vx + vy * vy)))
        return math.hypot(px - t * vx, py - t * vy) - r

    return sdf


# The mark: a clock face, a ring with two hands at twelve and three. Strokes
# of 8 design units are 2 whole pixels at 16 px (edges on the pixel grid),
# with a clear pixel between the hands and the ring.
STROKE = 8.0
IDLE = [
    (rounded_square, SQUARE),
    (ring(32, 32, 24 - STROKE, 24), MARK),
    (capsule(32, 32, 32, 24, STROKE / 2), MARK),
    (capsule(32, 32, 40, 32, STROKE / 2), MARK),
]
# Clocked in: a green dot with a light ring over the lower right corner.
ACTIVE = IDLE + [
    (ring(48, 48, 9.5, 14), MARK),
    (disc(48, 48, 9.5), BADGE),
]


def colour_at(layers, x, y):
    for sdf, colour in reversed(layers):
        if sdf(x, y) < 0:
            return colour
    return None


def render(layers, size):
    """Rows of RGBA bytes, straight (not premultiplied) alpha."""
    scale = DESIGN / size
    reach = scale * math.sqrt(0.5)  # centre to corner of one pixel
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            cx, cy = (px + 0.5) * scale, (py + 0.5) * scale
            if all(abs(sdf(cx, cy)) > reach for sdf, _ in layers):
                colour = colour_at(layers, cx, cy)  # no edge crosses the pixel
                row += bytes((*colour, 255)) if colour else bytes(4)
                continue
            r = g = b = covered = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    colour = colour_at(
                        layers,
                        (px + (sx + 0.5) / SAMPLES) * scale,
                        (py + (sy + 0.5) / SAMPLES) * scale,
                    )
                    if colour:
                        r, g, b, covered = r + colour[0], g + colour[1], b + colour[2], covered + 1
            if covered == 0:
                row += bytes(4)
            else:
                row += bytes((
                    (r + covered // 2) // covered,
                    (g + covered // 2) // covered,
                    (b + covered // 2) // covered,
                    (255 * covered + SAMPLES * SAMPLES // 2) // (SAMPLES * SAMPLES),
                ))
        rows.append(bytes(row))
    return rows


def png(rows):
    size = len(rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\0" + row for row in rows)  # filter type 0 on every row
    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(images):
    """An .ico whose entries are PNG files (sizes ascending)."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, data = b"", b""
    for size, image in images:
        side = 0 if size >= 256 else size  # 0 means 256
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
        data += image
    return header + entries + data


def main():
    check = sys.argv[1:] == ["--check"]
    assets = Path(__file__).resolve().parent.parent / "assets"
    program = [(size, png(render(IDLE, size))) for size in PROGRAM_SIZES]
    files = {
        "icons/tray-idle.png": png(render(IDLE, 64)),
        "icons/tray-active.png": png(render(ACTIVE, 64)),
        "windows/nuvoplenk.ico": ico(program),
    }
    for size, image in program:
        files[f"icons/program-{size}.png"] = image

    stale = []
    for name, content in sorted(files.items()):
        path = assets / name
        if check:
            if not path.is_file() or path.read_bytes() != content:
                stale.append(name)
        else:
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(content)
    if stale:
        print("draw-icons: out of date (run scripts/draw-icons.py): " + ", ".join(stale),
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
