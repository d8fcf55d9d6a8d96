#!/usr/bin/env python3
"""Draws a terminal capture (tmux capture-pane -p -e: text with SGR colour escapes) as a PNG in the
look of a VGA text screen: 80x25 cells of 9x16 pixels, the 16-colour VGA palette, and the ninth
pixel column of the line-drawing characters carried on, as the VGA card does.

usage: render_png.py CAPTURE OUT.png [FONT.psf.gz ...]
The fonts are PSF console fonts with a Unicode table, each filling what the ones before it lack; the
default is console-setup's Uni2-VGA16 and FullGreek-VGA16 (apt-get install console-setup-linux).
Only the Python standard library is used."""
import gzip
import struct
import sys
import zlib
import re

COLS, ROWS, CW, CH = 80, 25, 9, 16
PALETTE = [(0x00, 0x00, 0x00), (0x00, 0x00, 0xAA), (0x00, 0xAA, 0x00), (0x00, 0xAA, 0xAA),
           (0xAA, 0x00, 0x00), (0xAA, 0x00, 0xAA), (0xAA, 0x55, 0x00), (0xAA, 0xAA, 0xAA),
           (0x55, 0x55, 0x55), (0x55, 0x55, 0xFF), (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF),
           (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF)]
ANSI_TO_PC = [0, 4, 2, 6, 1, 5, 3, 7]
# Uni2 lacks a few block elements (dark shade, half blocks) that FullGreek has.
DEFAULT_FONTS = ["/usr/share/consolefonts/Uni2-VGA16.psf.gz", "/usr/share/consolefonts/FullGreek-VGA16.psf.gz"]


def load_psf(path):
    """Glyph rows (one byte per row, 8 pixels) for each code point of the font's Unicode table."""
    data = gzip.open(path).read() if path.endswith(".gz") else open(path, "rb").read()
    glyphs = {}
    if data[:2] == b"\x36\x04":
        mode, height = data[2], data[3]
        count = 512 if mode & 1 else 256
        bitmaps = [data[4 + i * height:4 + (i + 1) * height] for i in range(count)]
        table = data[4 + count * height:]
        if not mode & 2:
            raise SystemExit(f"{path}: no Unicode table")
        glyph, i = 0, 0
        while i + 1 < len(table) and glyph < count:
            (u,) = struct.unpack_from("<H", table, i)
            i += 2
            if u == 0xFFFF:
                glyph += 1
            elif u != 0xFFFE:
                glyphs.setdefault(chr(u), bitmaps[glyph])
        return glyphs, height
    if data[:4] == b"\x72\xb5\x4a\x86":
        _, hsize, flags, count, size, height, width = struct.unpack_from("<7I", data, 4)
        if width > 8 or not flags & 1:
            raise SystemExit(f"{path}: only 8-pixel fonts with a Unicode table")
        bitmaps = [data[hsize + i * size:hsize + (i + 1) * size] for i in range(count)]
        table = data[hsize + count * size:]
        glyph, i = 0, 0
        while i < len(table) and glyph < count:
            if table[i] == 0xFF:
                glyph += 1
                i += 1
                continue
            n = 1 if table[i] < 0x80 else 2 if table[i] < 0xE0 else 3 if table[i] < 0xF0 else 4
            glyphs.setdefault(table[i:i + n].decode("utf-8", "replace"), bitmaps[glyph])
            i += n
        return glyphs, height
    raise SystemExit(f"{path}: not a PSF font")


def parse_capture(text):
    """80x25 cells of (character, foreground 0-15, background 0-15) from text with SGR escapes."""
    cells = [[(" ", 7, 0) for _ in range(COLS)] for _ in range(ROWS)]
    fg, bg, bold = 7, 0, False  # tmux carries the colours on from one line to the next
    for row, line in enumerate(text.split("\n")[:ROWS]):
        col = 0
        for m in re.finditer(r"\x1b\[([0-9;:]*)m|\x1b\[[0-9;?]*[A-Za-z]|\x1b[()][0-9A-Za-z]|([^\x1b])", line):
            if m.group(2) is None:
                if m.group(1) is None:
                    continue
                params = [int(p) if p else 0 for p in re.split("[;:]", m.group(1) or "0")]
                k = 0
                while k < len(params):
                    v = params[k]
                    if v == 0:
                        fg, bg, bold = 7, 0, False
                    elif v == 1:
                        bold = True
                    elif v == 22:
                        bold = False
                    elif 30 <= v <= 37:
                        fg = ANSI_TO_PC[v - 30]
                    elif 90 <= v <= 97:
                        fg = ANSI_TO_PC[v - 90] + 8
                    elif 40 <= v <= 47:
                        bg = ANSI_TO_PC[v - 40]
                    elif 100 <= v <= 107:
                        bg = ANSI_TO_PC[v - 100] + 8
                    elif v == 39:
                        fg = 7
                    elif v == 49:
                        bg = 0
                    elif v in (38, 48) and k + 2 < len(params) and params[k + 1] == 5:
                        n = params[k + 2]
                        pc = ANSI_TO_PC[n & 7] + (8 if n & 8 else 0) if n < 16 else 7
                        if v == 38:
                            fg = pc
                        else:
                            bg = pc
                        k += 2
                    k += 1
                continue
            if col < COLS:
                shown_fg = fg + 8 if bold and fg < 8 else fg
                cells[row][col] = (m.group(2), shown_fg, bg)
            col += 1
    return cells


def line_drawing(ch):
    """The VGA card repeats the eighth pixel column of CP437 characters 0xC0 to 0xDF."""
    try:
        b = ch.encode("cp437")
    except UnicodeEncodeError:
        return False
    return len(b) == 1 and 0xC0 <= b[0] <= 0xDF


def render(cells, glyphs, height):
    width_px, height_px = COLS * CW, ROWS * CH
    rows = []
    blank = bytes(height)
    for r in range(ROWS):
        for y in range(CH):
            line = bytearray()
            for c in range(COLS):
                ch, fg, bg = cells[r][c]
                bitmap = glyphs.get(ch, glyphs.get("?", blank))
                bits = bitmap[y] if y < height else 0
                on, off = PALETTE[fg], PALETTE[bg]
                for x in range(8):
                    line += bytes(on if bits & (0x80 >> x) else off)
                line += bytes(on if (bits & 1) and line_drawing(ch) else off)
            rows.append(bytes(line))
    raw = b"".join(b"\x00" + row for row in rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width_px, height_px, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    glyphs, height = {}, None
    for font in sys.argv[3:] or DEFAULT_FONTS:
        try:
            more, h = load_psf(font)
        except FileNotFoundError:
            raise SystemExit(f"no font {font}: apt-get install console-setup-linux")
        if height not in (None, h):
            raise SystemExit(f"{font}: {h} pixel rows, not {height}")
        height = h
        for ch, bitmap in more.items():
            glyphs.setdefault(ch, bitmap)
    cells = parse_capture(open(sys.argv[1], encoding="utf-8").read())
    with open(sys.argv[2], "wb") as out:
        out.write(render(cells, glyphs, height))


if __name__ == "__main__":
    main()
