#!/usr/bin/env python3
"""Draws the program's padlock icon: 16 x 16 pixel by pixel, larger sizes from its vector form.

Run it from anywhere after changing the drawing; it rewrites, beside itself:
  upsoftdog-16-4bit.png   16-colour palette image (the standard VGA colours)
  upsoftdog-16-8bit.png   palette image with more than 16 colours, binary transparency
  upsoftdog-16-32bit.png  true colour with an alpha channel (soft corners)
  UPSoftdog.ico           the three images above, 4-, 8- and 32-bit, in that order
  icons/upsoftdog.svg     the same padlock as a vector drawing, on the same 16-unit grid
The pixels and the SVG are computed here; ImageMagick's convert writes the small PNG and ICO
files. The build renders the theme's larger sizes (24 to 256) from the SVG with rsvg-convert
(librsvg2-bin); the theme's 16-pixel icon is the 32-bit pixel image (hand-placed pixels stay
sharpest that small).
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


# The padlock as vector shapes on the pixel drawing's 16-unit grid, in the same colours: the
# shackle (a dark outline under a steel gradient), the gold body with its top light and bottom
# shade, and the keyhole.
SVG = """<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 16 16">
  <defs>
    <linearGradient id="steel" x1="4" y1="0" x2="12" y2="0" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="#ECF1F7"/>
      <stop offset="1" stop-color="#8E99A8"/>
    </linearGradient>
    <linearGradient id="gold" x1="0" y1="7" x2="0" y2="14.5" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="#FFE270"/>
      <stop offset="0.55" stop-color="#F0B838"/>
      <stop offset="1" stop-color="#B47A12"/>
    </linearGradient>
  </defs>
  <path d="M4.6 8V5.4a3.4 3.4 0 0 1 6.8 0V8" fill="none" stroke="#3A404A" stroke-width="2.9"/>
  <path d="M4.6 8V5.4a3.4 3.4 0 0 1 6.8 0V8" fill="none" stroke="url(#steel)" stroke-width="1.7"/>
  <rect x="2.5" y="6.5" width="11" height="8" rx="1.3" fill="url(#gold)" stroke="#5C4212"/>
  <rect x="3.3" y="7.2" width="9.4" height="0.9" rx="0.45" fill="#FFF9D6" opacity="0.85"/>
  <circle cx="8" cy="9.9" r="1.25" fill="#342408"/>
  <path d="M7.35 10.3h1.3l0.3 2.4h-1.9z" fill="#342408"/>
</svg>
"""


def write_svg():
    """The vector drawing, in icons/ beside the script."""
    folder = os.path.join(HERE, "icons")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "upsoftdog.svg"), "w", encoding="utf-8") as f:
        f.write(SVG)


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
    write_svg()


if __name__ == "__main__":
    main()
