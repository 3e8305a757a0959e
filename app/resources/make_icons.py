#!/usr/bin/env python3
"""Draws the program's 16 x 16 padlock icon in 4-, 8- and 32-bit colour and packs the .ico.

Run it from anywhere after changing the drawing; it rewrites, beside itself:
  upsoftdog-16-4bit.png   16-colour palette image (the standard VGA colours)
  upsoftdog-16-8bit.png   palette image with more than 16 colours, binary transparency
  upsoftdog-16-32bit.png  true colour with an alpha channel (soft corners)
  UPSoftdog.ico           the three images above, 4-, 8- and 32-bit, in that order
The pixels are computed here; ImageMagick's convert writes the PNG and ICO files.
"""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# The padlock: a steel shackle over a gold body with a keyhole.
#   o shackle outline   S shackle steel   s shackle shade
#   O body outline      H body top light  B body   D body bottom shade   k keyhole
#   , soft (half-transparent) body corner in the 32-bit image, empty elsewhere
SHAPE = [
    "................",
    ".....oooooo.....",
    "....oSSSSSSo....",
    "...oSSooooSso...",
    "...oSo....oso...",
    "...oSo....oso...",
    "..,OOOOOOOOOO,..",
    "..OHHHHHHHHHHO..",
    "..OBBBBkkBBBBO..",
    "..OBBBkkkkBBBO..",
    "..OBBBkkkkBBBO..",
    "..OBBBBkkBBBBO..",
    "..OBBBBkkBBBBO..",
    "..ODDDDDDDDDDO..",
    "..,OOOOOOOOOO,..",
    "................",
]
SIZE = 16
assert len(SHAPE) == SIZE and all(len(row) == SIZE for row in SHAPE)


def mix(a, b, t):
    """Blends two RGB colours: t = 0 gives a, t = 1 gives b."""
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def true_colour_pixel(ch, x, y):
    """RGBA of one pixel of the 32-bit image: gradients across the body and the shackle."""
    across = (x - 3) / 9.0  # 0 at the body's left edge, 1 at its right edge
    down = (y - 7) / 6.0  # 0 at the body's top row, 1 at its bottom row
    if ch == ".":
        return (0, 0, 0, 0)
    if ch == ",":
        return (92, 66, 18, 110)
    if ch == "o":
        return (58, 64, 74, 255)
    if ch == "S":
        return mix((236, 241, 247), (160, 170, 184), (x - 4) / 7.0) + (255,)
    if ch == "s":
        return (122, 133, 148, 255)
    if ch == "O":
        return (92, 66, 18, 255)
    if ch == "H":
        return mix((255, 249, 214), (255, 232, 150), across) + (255,)
    if ch == "B":
        top = mix((255, 226, 112), (245, 198, 64), across)
        bottom = mix((232, 176, 40), (204, 140, 22), across)
        return mix(top, bottom, down) + (255,)
    if ch == "D":
        return mix((190, 130, 20), (160, 104, 14), across) + (255,)
    if ch == "k":
        return (52, 36, 8, 255)
    raise ValueError(f"unknown pixel {ch!r}")


# The 16 standard colours of a 4-bit image, and which of them each part takes.
VGA = {
    "black": (0, 0, 0),
    "grey": (128, 128, 128),
    "silver": (192, 192, 192),
    "white": (255, 255, 255),
    "olive": (128, 128, 0),
    "yellow": (255, 255, 0),
}
FOUR_BIT = {
    "o": "black",
    "S": "silver",
    "s": "grey",
    "O": "black",
    "H": "white",
    "B": "yellow",
    "D": "olive",
    "k": "black",
}


def image_32():
    return [[true_colour_pixel(ch, x, y) for x, ch in enumerate(row)] for y, row in enumerate(SHAPE)]


def image_8():
    """The 32-bit image with binary transparency: what a 256-colour palette can hold."""
    out = []
    for row in image_32():
        out.append([(r, g, b, 255) if a >= 128 else (0, 0, 0, 0) for r, g, b, a in row])
    return out


def image_4():
    out = []
    for row in SHAPE:
        out.append([VGA[FOUR_BIT[ch]] + (255,) if ch in FOUR_BIT else (0, 0, 0, 0) for ch in row])
    return out


def write_xpm(path, pixels):
    """Writes a palette image as XPM text (ImageMagick reads it as a palette image)."""
    colours = sorted({p for row in pixels for p in row if p[3] == 255})
    symbols = [chr(c) for c in range(ord("!"), ord("~") + 1) if chr(c) not in '"\\']
    symbols = [a + b for a in symbols[:20] for b in symbols]  # two characters a pixel
    key = {c: symbols[i] for i, c in enumerate(colours)}
    blank = symbols[len(colours)]
    lines = ["/* XPM */", "static char *icon[] = {", f'"{SIZE} {SIZE} {len(colours) + 1} 2",']
    lines.append(f'"{blank} c None",')
    lines += [f'"{key[c]} c #{c[0]:02X}{c[1]:02X}{c[2]:02X}",' for c in colours]
    for row in pixels:
        lines.append('"' + "".join(key[p] if p[3] == 255 else blank for p in row) + '",')
    lines.append("};")
    with open(path, "w", encoding="ascii") as f:
        f.write("\n".join(lines) + "\n")
    return len(colours)


def write_pam(path, pixels):
    """Writes a true-colour image with alpha as binary PAM."""
    header = f"P7\nWIDTH {SIZE}\nHEIGHT {SIZE}\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
    with open(path, "wb") as f:
        f.write(header.encode("ascii"))
        f.write(bytes(v for row in pixels for p in row for v in p))


def convert(*args):
    subprocess.run(["convert", *args], check=True)


def main():
    out = {depth: os.path.join(HERE, f"upsoftdog-16-{depth}bit.png") for depth in (4, 8, 32)}
    with tempfile.TemporaryDirectory() as tmp:
        four, eight, true = (os.path.join(tmp, n) for n in ("i4.xpm", "i8.xpm", "i32.pam"))
        n4 = write_xpm(four, image_4())
        n8 = write_xpm(eight, image_8())
        if not (2 < n4 <= 16 and 16 < n8 <= 256):
            sys.exit(f"palette sizes {n4} and {n8} do not make a 4-bit and an 8-bit image")
        write_pam(true, image_32())
        # PNG8 is a palette image with its transparent entry; the bit depth sets 4 or 8 bits.
        convert(four, "-strip", "-define", "png:bit-depth=4", "PNG8:" + out[4])
        convert(eight, "-strip", "-define", "png:bit-depth=8", "PNG8:" + out[8])
        convert(true, "-strip", "-define", "png:color-type=6", "PNG32:" + out[32])
    # ImageMagick stores a palette entry of an .ico with 16 colours or fewer as 4-bit and with 256
    # or fewer as 8-bit (transparency goes to the mask); a true-colour entry is 32-bit with alpha.
    paletted = ["-type", "PaletteAlpha"]
    convert("(", out[4], *paletted, ")", "(", out[8], *paletted, ")", out[32],
            os.path.join(HERE, "UPSoftdog.ico"))


if __name__ == "__main__":
    main()
