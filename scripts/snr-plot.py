#!/usr/bin/env python3
"""Draws background-subtracted azimuthal averages of orbiscat into a PNG, with the standard
library only: python3 snr-plot.py out.png file:seconds ...

Log-log axes: q in 1/nm across, the subtracted count per pixel and second up; one colour per
file (red, green, blue in the order given), each point with its standard error; points whose
signal-to-noise ratio is below 3 are drawn pale. Decades are marked and labelled."""
import math
import struct
import sys
import zlib

W, H = 720, 480
LEFT, RIGHT, TOP, BOTTOM = 70, 20, 20, 50
COLOURS = [(200, 30, 30), (30, 150, 30), (30, 60, 210)]

# 3 x 5 glyphs, one row of three bits per line.
FONT = {
    "0": "111101101101111", "1": "010110010010111", "2": "111001111100111",
    "3": "111001111001111", "4": "101101111001001", "5": "111100111001111",
    "6": "111100111101111", "7": "111001010010010", "8": "111101111101111",
    "9": "111101111001111", ".": "000000000000010", "e": "000111101110011",
    "-": "000000111000000", "q": "000011101011001", "s": "000011110001110",
}


def read(path):
    rows = []
    with open(path) as f:
        for line in f:
            if line.startswith("#"):
                continue
            v = [float(x) for x in line.split("\t")]
            if len(v) >= 7 and math.isfinite(v[4]) and math.isfinite(v[5]):
                rows.append((v[0], v[4], v[5], v[6]))
    return rows


def main():
    out = sys.argv[1]
    series = []
    for arg in sys.argv[2:]:
        path, seconds = arg.rsplit(":", 1)
        t = float(seconds)
        series.append([(q, i / t, e / t, snr) for q, i, e, snr in read(path)])
    pos = [p[1] for s in series for p in s if p[1] > 0 and p[3] >= 3]
    qs = [p[0] for s in series for p in s if p[0] > 0]
    x0, x1 = math.floor(math.log10(min(qs))), math.ceil(math.log10(max(qs)))
    y0, y1 = math.floor(math.log10(min(pos))), math.ceil(math.log10(max(pos)))
    img = [[(255, 255, 255)] * W for _ in range(H)]

    def px(q):
        return LEFT + (math.log10(q) - x0) / (x1 - x0) * (W - LEFT - RIGHT)

    def py(v):
        return H - BOTTOM - (math.log10(v) - y0) / (y1 - y0) * (H - TOP - BOTTOM)

    def put(x, y, c):
        x, y = int(round(x)), int(round(y))
        if LEFT <= x < W - RIGHT and TOP <= y <= H - BOTTOM:
            img[y][x] = c

    def text(x, y, s):
        for k, ch in enumerate(s):
            g = FONT[ch]
            for r in range(5):
                for col in range(3):
                    if g[3 * r + col] == "1":
                        for dy in range(2):
                            for dx in range(2):
                                img[y + 2 * r + dy][x + 8 * k + 2 * col + dx] = (0, 0, 0)

    for x in range(LEFT, W - RIGHT + 1):  # frame
        img[TOP][x] = img[H - BOTTOM][x] = (0, 0, 0)
    for y in range(TOP, H - BOTTOM + 1):
        img[y][LEFT] = img[y][W - RIGHT] = (0, 0, 0)
    for d in range(x0, x1 + 1):
        x = int(round(px(10.0 ** d)))
        for y in range(H - BOTTOM - 8, H - BOTTOM):
            img[y][x] = (0, 0, 0)
        label = f"{10.0 ** d:g}"
        text(x - 4 * len(label), H - BOTTOM + 8, label)
    text((W - LEFT - RIGHT) // 2 + LEFT - 4, H - 18, "q")
    for d in range(y0, y1 + 1):
        y = int(round(py(10.0 ** d)))
        for x in range(LEFT, LEFT + 8):
            img[y][x] = (0, 0, 0)
        label = f"1e{d}"
        text(LEFT - 8 - 8 * len(label), y - 5, label)
    for s, colour in zip(series, COLOURS):
        for q, i, e, snr in s:
            c = colour if snr >= 3 else tuple(255 - (255 - v) // 4 for v in colour)
            lo, hi = i - e, i + e
            if hi <= 0:
                continue
            x = px(q)
            ya, yb = py(hi), py(lo) if lo > 0 else H - BOTTOM
            for y in range(int(ya), int(yb) + 1):
                put(x, y, c)
            if i > 0:
                for dx in (-1, 0, 1):
                    for dy in (-1, 0, 1):
                        put(x + dx, py(i) + dy, c)
    raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in img)
    chunk = lambda kind, data: (struct.pack(">I", len(data)) + kind + data +
                                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    with open(out, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))
    print(f"wrote {out} ({W} x {H} pixels)")


main()
