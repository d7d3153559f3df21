#!/usr/bin/env python3
"""Draws the program's 16 x 16 window icon and prints it as Base64 text.

The picture is a shaded disc: bluish on the left, orange-brown on the right, a light
centre and a dark rim, on a white ground. It is written as a GIF87a image, interlaced,
with a global colour table of 256 entries and no transparent colour.

    python3 tools/make_icon.py                      # prints the Base64 text for app/icon.cpp
    python3 tools/make_icon.py out.gif              # also writes the GIF file itself
    python3 tools/make_icon.py out.gif app.ico      # and the same picture as a Windows icon
                                                    # for the .exe, at every size Windows asks
                                                    # for (16 to 256 pixels, ICON_SIZES)
"""
import base64
import math
import sys

SIZE = 16
SAMPLES = 4  # supersampling per axis, for a smooth rim
# The sizes Explorer, the taskbar and Alt+Tab take from the .exe at 100 % to 200 % scaling
# (small icons 16 to 32, large ones 32 to 64, extra large 256).
ICON_SIZES = (16, 20, 24, 32, 40, 48, 64, 256)


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def shade(x, y, size=SIZE):
    """Colour of the disc at (x, y) in pixel units of a size x size picture, or None outside."""
    cx = cy = size / 2
    radius = size / 2 - 0.4 * size / SIZE
    dx, dy = (x - cx) / radius, (y - cy) / radius
    r = math.hypot(dx, dy)
    if r > 1.0:
        return None
    blue, orange = (52, 104, 186), (196, 112, 44)
    colour = mix(blue, orange, min(max((dx + 0.85) / 1.7, 0.0), 1.0))
    colour = mix(colour, (250, 246, 232), max(0.0, 1.0 - r / 0.55) ** 1.5)  # light centre
    colour = mix(colour, (24, 20, 28), max(0.0, (r - 0.72) / 0.28) ** 1.2)  # dark rim
    return colour


def pixels(size=SIZE):
    white = (255, 255, 255)
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = shade(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES, size) or white
                    acc = [a + b for a, b in zip(acc, c)]
            row.append(tuple(int(round(a / SAMPLES**2)) for a in acc))
        rows.append(row)
    return rows


def ico(sizes=ICON_SIZES):
    """A Windows .ico file holding the picture at each size, as 32-bit bitmaps."""
    images = []
    for size in sizes:
        rows = pixels(size)
        header = (40).to_bytes(4, "little") + size.to_bytes(4, "little") \
            + (2 * size).to_bytes(4, "little") + (1).to_bytes(2, "little") \
            + (32).to_bytes(2, "little") + bytes(24)
        xor = b"".join(bytes((b, g, r, 255)) for row in reversed(rows) for (r, g, b) in row)
        mask_row = ((size + 31) // 32) * 4
        images.append(header + xor + bytes(mask_row * size))
    data = bytearray((0).to_bytes(2, "little") + (1).to_bytes(2, "little")
                     + len(sizes).to_bytes(2, "little"))
    offset = 6 + 16 * len(sizes)
    for size, image in zip(sizes, images):
        data += bytes((size % 256, size % 256, 0, 0)) + (1).to_bytes(2, "little") \
            + (32).to_bytes(2, "little") + len(image).to_bytes(4, "little") \
            + offset.to_bytes(4, "little")
        offset += len(image)
    for image in images:
        data += image
    return bytes(data)


def lzw(indices, min_code_size=8):
    """GIF's variable-length LZW, packed least significant bit first."""
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    out, bits, nbits = bytearray(), 0, 0
    code_size = min_code_size + 1

    def emit(code):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += code_size
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    table = {(i,): i for i in range(clear)}
    next_code = end + 1
    emit(clear)
    current = ()
    for index in indices:
        candidate = current + (index,)
        if candidate in table:
            current = candidate
            continue
        emit(table[current])
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << code_size) and code_size < 12:
                code_size += 1
        else:
            emit(clear)
            table = {(i,): i for i in range(clear)}
            next_code, code_size = end + 1, min_code_size + 1
        current = (index,)
    if current:
        emit(table[current])
    emit(end)
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def gif87a(rows):
    colours = sorted({c for row in rows for c in row})
    assert len(colours) <= 256
    palette = colours + [(0, 0, 0)] * (256 - len(colours))
    index = {c: i for i, c in enumerate(palette)}
    interlaced = list(range(0, SIZE, 8)) + list(range(4, SIZE, 8)) \
        + list(range(2, SIZE, 4)) + list(range(1, SIZE, 2))
    indices = [index[c] for y in interlaced for c in rows[y]]

    data = bytearray(b"GIF87a")
    data += SIZE.to_bytes(2, "little") + SIZE.to_bytes(2, "little")
    data += bytes([0xF7, 0, 0])  # global table of 2^(7+1) entries, 8 bits per primary
    for c in palette:
        data += bytes(c)
    data += b","  # image descriptor
    data += (0).to_bytes(2, "little") * 2 + SIZE.to_bytes(2, "little") * 2
    data += bytes([0x40])  # interlaced, no local table
    data += bytes([8])
    packed = lzw(indices)
    for i in range(0, len(packed), 255):
        chunk = packed[i:i + 255]
        data += bytes([len(chunk)]) + chunk
    data += b"\x00;"
    return bytes(data)


def main():
    gif = gif87a(pixels())
    if len(sys.argv) > 1:
        with open(sys.argv[1], "wb") as f:
            f.write(gif)
    if len(sys.argv) > 2:
        with open(sys.argv[2], "wb") as f:
            f.write(ico())
    print(base64.b64encode(gif).decode("ascii"))


if __name__ == "__main__":
    main()
