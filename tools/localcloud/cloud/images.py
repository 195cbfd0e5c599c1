"""Small generated files: PNG pictures (QR codes, QR-code posters,
advertisements) and PDF documents.  They are valid files of their kind so that a
client that decodes them does not fail on the stand-in's data."""

import functools
import struct
import zlib


def png(width=8, height=8, seed=0):
    """An 8-bit greyscale PNG whose pixels depend on seed."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # filter type none
        for x in range(width):
            rows.append(255 if ((x * 7 + y * 3 + seed) % 5) < 2 else 0)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(rows))) + chunk(b"IEND", b""))


def _rgb_png_of_rows(width, height, rows):
    """An 8-bit RGB PNG of its rows' bytes, each row a filter byte and the
    row's pixels (r, g, b)."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(rows))) + chunk(b"IEND", b""))


def _rgb_png(width, height, pixel):
    """An 8-bit RGB PNG; pixel(x, y) answers (r, g, b)."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # filter type none
        for x in range(width):
            rows.extend(pixel(x, y))
    return _rgb_png_of_rows(width, height, rows)


PORTRAIT_COLOURS = [(87, 96, 201), (46, 164, 122), (230, 126, 34), (155, 89, 182), (52, 152, 219)]


@functools.lru_cache(maxsize=16)
def portrait(size=96, seed=0):
    """An account picture: a head and shoulders in white on a plain colour
    chosen by seed, so that a shown picture is told apart from the client's
    drawn default and from a broken download."""
    bg = PORTRAIT_COLOURS[seed % len(PORTRAIT_COLOURS)]
    head_x, head_y, head_r = size / 2, size * 0.40, size * 0.18
    body_x, body_y, body_r = size / 2, size * 0.98, size * 0.34

    def pixel(x, y):
        cx, cy = x + 0.5, y + 0.5
        if (cx - head_x) ** 2 + (cy - head_y) ** 2 <= head_r ** 2 or \
                (cx - body_x) ** 2 + (cy - body_y) ** 2 <= body_r ** 2:
            return (255, 255, 255)
        return bg
    return _rgb_png(size, size, pixel)


@functools.lru_cache(maxsize=16)
def banner(width=360, height=200, seed=0):
    """An advertisement picture: a diagonal two-colour gradient with a light
    band, the proportions of the client's advert area (9 x 5).

    Every start and every reset of the state seeds one: it is made a row and
    a colour at a time (a tenth of a second rather than a quarter, which a
    loaded machine stretched to seconds) and kept once made."""
    a, b = PORTRAIT_COLOURS[seed % len(PORTRAIT_COLOURS)], (59, 65, 144)
    fractions = [x / width for x in range(width)]
    in_band_x = [width * 0.1 <= x < width * 0.9 for x in range(width)]
    rows = bytearray()
    row = bytearray(3 * width)
    for y in range(height):
        rows.append(0)  # filter type none
        ty = y / height
        ts = [(f + ty) / 2 for f in fractions]
        in_band = height * 0.40 <= y < height * 0.60
        for i in range(3):
            ai, bi = a[i], b[i]
            values = [int(ai * (1 - t) + bi * t) for t in ts]
            if in_band:
                values = [min(255, v + 90) if inside else v for v, inside in zip(values, in_band_x)]
            row[i::3] = bytes(values)
        rows += row
    return _rgb_png_of_rows(width, height, rows)


def pdf(text="Zarix", pages=1):
    """A minimal valid PDF with `pages` A4 pages showing `text`."""
    safe = "".join(c for c in text if 32 <= ord(c) < 127 and c not in "()\\")
    objects = []
    kids = " ".join("%d 0 R" % (4 + 2 * i) for i in range(pages))
    objects.append("<< /Type /Catalog /Pages 2 0 R >>")
    objects.append("<< /Type /Pages /Kids [%s] /Count %d >>" % (kids, pages))
    objects.append("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    for i in range(pages):
        stream = "BT /F1 24 Tf 72 760 Td (%s %d) Tj ET" % (safe, i + 1)
        objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
                       "/Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>" % (5 + 2 * i))
        objects.append("<< /Length %d >>\nstream\n%s\nendstream" % (len(stream), stream))
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += ("%d 0 obj\n%s\nendobj\n" % (number, body)).encode("latin-1")
    xref = len(out)
    out += ("xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)).encode("ascii")
    for offset in offsets:
        out += ("%010d 00000 n \n" % offset).encode("ascii")
    out += ("trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n"
            % (len(objects) + 1, xref)).encode("ascii")
    return bytes(out)


def count_pdf_pages(data):
    """Pages of a PDF by counting its page objects; 1 for anything else."""
    if not data.startswith(b"%PDF"):
        return 1
    count = data.count(b"/Type /Page") - data.count(b"/Type /Pages")
    count += data.count(b"/Type/Page") - data.count(b"/Type/Pages")
    return max(count, 1)
