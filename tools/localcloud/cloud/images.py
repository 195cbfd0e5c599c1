"""Small generated files: PNG pictures (QR codes, QR-code posters,
advertisements) and PDF documents.  They are valid files of their kind so that a
client that decodes them does not fail on the stand-in's data."""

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
