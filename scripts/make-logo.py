#!/usr/bin/env python3
"""Write the Brevane logo (591x124 RGBA PNG) to the path given as argv[1].

The picture is a level-meter mark (four rounded bars) followed by the word
TARVIK in geometric capitals, on a transparent background. Shapes are
polygons filled with 4x4 supersampling for anti-aliased edges. Standard
library only; the output is deterministic.
"""
import math
import struct
import sys
import zlib

W, H = 591, 124
SS = 4                                   # supersampling factor per axis
ACCENT = (0x85, 0xA5, 0xDC)              # soft blue for the mark
WHITE = (0xFF, 0xFF, 0xFF)               # letters
COLOURS = [None, ACCENT, WHITE]          # index 0 = transparent

TOP, BOT = 24.0, 100.0                   # cap height 76 px
SW = 13.0                                # stroke width

grid = bytearray(W * SS * H * SS)        # colour index per sub-sample


def fill(contours, colour):
    """Fill contours (lists of (x, y) in pixels) with the even-odd rule."""
    edges = []
    for pts in contours:
        for i, (x0, y0) in enumerate(pts):
            x1, y1 = pts[(i + 1) % len(pts)]
            if y0 != y1:
                edges.append((x0 * SS, y0 * SS, x1 * SS, y1 * SS))
    ys = [e[1] for e in edges] + [e[3] for e in edges]
    row_w = W * SS
    for row in range(max(0, int(min(ys))), min(H * SS, int(max(ys)) + 1)):
        yc = row + 0.5
        xs = sorted(x0 + (yc - y0) * (x1 - x0) / (y1 - y0)
                    for x0, y0, x1, y1 in edges
                    if min(y0, y1) <= yc < max(y0, y1))
        for a, b in zip(xs[0::2], xs[1::2]):
            i0 = max(0, math.ceil(a - 0.5))
            i1 = min(row_w, math.ceil(b - 0.5))
            if i1 > i0:
                grid[row * row_w + i0:row * row_w + i1] = bytes([colour]) * (i1 - i0)


def rect(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def arc(cx, cy, r, a0, a1, n=24):
    """Points on a circle from angle a0 to a1 (degrees, y axis down)."""
    return [(cx + r * math.cos(math.radians(a0 + (a1 - a0) * i / n)),
             cy + r * math.sin(math.radians(a0 + (a1 - a0) * i / n)))
            for i in range(n + 1)]


def rounded_bar(x, y0, y1, w):
    r = w / 2
    return arc(x + r, y0 + r, r, 180, 360) + arc(x + r, y1 - r, r, 0, 180)


def diag(xb, xt, yb=BOT, yt=TOP):
    """Diagonal stroke with horizontal ends, centre x xb at yb and xt at yt."""
    hw = SW * math.hypot(xt - xb, yt - yb) / abs(yt - yb) / 2
    return [(xb - hw, yb), (xb + hw, yb), (xt + hw, yt), (xt - hw, yt)]


def half_width(dx, dy):
    """Half the horizontal width of a stroke whose centre moves dx per dy."""
    return SW * math.hypot(dx, dy) / abs(dy) / 2


def arm(xl, yl, xr, yr):
    """Stroke from (xl, yl) (vertical cut) to (xr, yr) (horizontal cut)."""
    dx, dy = xr - xl, yr - yl
    vt = SW * math.hypot(dx, dy) / abs(dx) / 2
    return [(xl, yl - vt), (xl + (dy + vt) * dx / dy, yr),
            (xl + (dy - vt) * dx / dy, yr), (xl, yl + vt)]


def legs(x, w):
    """Centre x at the bottom of the left leg of an A/V of width w."""
    xb = x + SW / 2
    for _ in range(8):
        xb = x + half_width(x + w / 2 - xb, BOT - TOP)
    return xb


# ---- letters: each returns a list of shapes (each shape = list of contours)
def letter_t(x, w):
    return [[rect(x, TOP, x + w, TOP + SW)],
            [rect(x + (w - SW) / 2, TOP, x + (w + SW) / 2, BOT)]]


def letter_a(x, w, bar=True):
    xb, xt = legs(x, w), x + w / 2
    shapes = [[diag(xb, xt)], [diag(2 * xt - xb, xt)]]
    if bar:
        yc = BOT - 22
        t = (BOT - yc) / (BOT - TOP)
        xl = xb + (xt - xb) * t
        shapes.append([rect(xl, yc - SW / 2, 2 * xt - xl, yc + SW / 2)])
    return shapes


def letter_v(x, w):
    return [[[(px, TOP + BOT - py) for px, py in s[0]]]
            for s in letter_a(x, w, bar=False)]


def letter_r(x, w):
    mid = TOP + 42                       # bottom of the bowl
    r = (mid - TOP) / 2                  # outer bowl radius
    cx = x + w - r
    outer = [(x, TOP)] + arc(cx, TOP + r, r, 270, 450) + [(x, mid)]
    inner = [(x + SW, TOP + SW)] + arc(cx, TOP + r, r - SW, 270, 450) \
        + [(x + SW, mid - SW)]
    yt = mid - SW / 2
    xt = x + w * 0.5
    hw = half_width(x + w - xt, BOT - yt)
    for _ in range(8):
        hw = half_width(x + w - hw - xt, BOT - yt)
    return [[rect(x, TOP, x + SW, BOT)], [outer, inner],
            [diag(x + w - hw, xt, BOT, yt)]]


def letter_i(x, w):
    return [[rect(x, TOP, x + SW, BOT)]]


def letter_k(x, w):
    yj = TOP + 46                        # where the arms meet the stem
    xl = x + SW / 2
    hu = half_width(w - SW, yj - TOP)
    hl = half_width(w - SW, BOT - yj)
    return [[rect(x, TOP, x + SW, BOT)],
            [arm(xl, yj, x + w - hu, TOP)],
            [arm(xl, yj, x + w - hl, BOT)]]


def main(path):
    # mark: four rounded bars, bottom-aligned like a level meter
    x = 6.0
    for h in (40, 76, 58, 28):
        fill([rounded_bar(x, BOT - h, BOT, SW)], 1)
        x += SW + 8

    # (letter, width, optical kerning against the previous letter)
    word = [(letter_t, 62, 0), (letter_a, 70, -6), (letter_r, 56, 0),
            (letter_v, 70, -3), (letter_i, SW, 0), (letter_k, 58, 0)]
    start, end = x + 26, W - 6
    gap = (end - start - sum(w + k for _, w, k in word)) / (len(word) - 1)
    x = start
    for fn, w, kern in word:
        x += kern
        for shape in fn(x, w):
            fill(shape, 2)
        x += w + gap

    # downsample to straight-alpha RGBA, filter type 1 (Sub) on every row
    raw = bytearray()
    row_w = W * SS
    for py in range(H):
        line = bytearray()
        for px in range(W):
            acc = [0, 0, 0, 0]
            for sy in range(SS):
                base = (py * SS + sy) * row_w + px * SS
                for c in grid[base:base + SS]:
                    if c:
                        acc[0] += COLOURS[c][0]
                        acc[1] += COLOURS[c][1]
                        acc[2] += COLOURS[c][2]
                        acc[3] += 1
            n = acc[3]
            if n:
                line += bytes((acc[0] // n, acc[1] // n, acc[2] // n,
                               (n * 255 + SS * SS // 2) // (SS * SS)))
            else:
                line += bytes(4)
        raw.append(1)
        raw += bytes(line[i] if i < 4 else (line[i] - line[i - 4]) & 0xFF
                     for i in range(len(line)))

    def chunk(tag, data):
        return (struct.pack(">I", len(data)) + tag + data
                + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF))

    png = (b"\x89PNG\r\n\x1a\n"
           + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
           + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make-logo.py OUTPUT.png")
    main(sys.argv[1])
