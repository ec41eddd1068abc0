#!/usr/bin/env python3
"""Draws the light-source channel icons (64x64 PNG, blue and white) with the standard
library only. Run from this folder; the PNG files are committed beside it."""
import math, struct, zlib

SIZE = 64
SS = 4  # supersampling per axis


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def led(x, y):
    inside = math.hypot(x - 32, y - 24) < 16 or (16 <= x <= 48 and 24 <= y <= 42)
    rim = 14 <= x <= 50 and 42 <= y <= 47
    legs = (24 <= x <= 28 or 36 <= x <= 40) and 47 <= y <= 60
    return inside or rim or legs


def laser(x, y):
    body = 6 <= x <= 30 and 22 <= y <= 42
    nose = 30 <= x <= 36 and 27 <= y <= 37
    beam = 38 <= x <= 60 and abs(y - 32) <= 2
    rays = any(seg_dist(x, y, 44, 32, 58, yy) <= 1.6 for yy in (18, 46))
    return body or nose or beam or rays


def yag(x, y):
    # a hexagonal crystal with a light dot in its middle left open
    cx, cy, r = 32, 32, 26
    ang = math.atan2(y - cy, x - cx)
    sector = math.pi / 3
    a = (ang + math.pi / 6) % sector - sector / 2
    dist = math.hypot(x - cx, y - cy) * math.cos(a)
    hexagon = dist <= r * math.cos(math.pi / 6)
    hole = math.hypot(x - cx, y - cy) < 9
    return hexagon and not hole


def ain(x, y):
    ring = 23 <= math.hypot(x - 32, y - 32) <= 28
    wave = False
    if 12 <= x <= 52:
        wy = 32 - 10 * math.sin((x - 12) / 40 * 2 * math.pi)
        wave = abs(y - wy) <= 2.2
    return ring or wave


def png(shape, rgb):
    rows = []
    for j in range(SIZE):
        row = bytearray([0])
        for i in range(SIZE):
            hits = sum(shape(i + (a + 0.5) / SS, j + (b + 0.5) / SS) for a in range(SS) for b in range(SS))
            alpha = round(255 * hits / (SS * SS))
            row += bytes(rgb) + bytes([alpha])
        rows.append(bytes(row))
    raw = b"".join(rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


BLUE = (52, 152, 219)
WHITE = (240, 240, 240)
for name, shape in (("LED_bleu", led), ("Laser2_bleu", laser), ("YAG2_bleu", yag), ("AIn-Normal_Bleu", ain)):
    open(name + ".png", "wb").write(png(shape, BLUE))
for name, shape in (("LED_blanc", led), ("Laser2_blanc", laser), ("YAG2_blanc", yag), ("AIn-Normal_Blanc", ain)):
    open(name + ".png", "wb").write(png(shape, WHITE))
