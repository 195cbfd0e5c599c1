// A PDF of A4 pages, each with a title line ("<title>, page N") and grey
// text blocks, so that previews and review images show where stamps fall on
// a real page.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace testsupport {

// Objects are numbered by the order of the object calls: 1 catalog, 2 page tree, 3 font, then a
// page and its content stream for each page, so reordering the calls breaks the written
// references.
inline bool WriteTextPdf(const std::string& path, int pages, const std::string& title = "Annual plan") {
    std::string out = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    auto object = [&](const std::string& body) {
        // Taken before the append, so the offset points at the object's own number, as the xref
        // table needs.
        offsets.push_back(out.size());
        out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    std::string kids;
    // Refers ahead to pages not yet written: two pages give "4 0 R 6 0 R ".
    for (int i = 0; i < pages; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int i = 0; i < pages; ++i) {
        object(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
            "/Contents " +
            std::to_string(5 + 2 * i) + " 0 R >>");
        std::string content =
            "BT /F1 28 Tf 72 740 Td (" + title + ", page " + std::to_string(i + 1) + ") Tj ET";
        for (int line = 0; line < 24; ++line)
            content += " 0.6 g 72 " + std::to_string(690 - 24 * line) + " " +
                       std::to_string(300 + (line * 37) % 150) + " 10 re f";
        object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    const size_t xref = out.size();
    // One more than the objects written, for the free entry 0.
    out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        // An xref entry is exactly 20 bytes, plus the terminator.
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    std::ofstream file(path, std::ios::binary);
    file << out;
    return static_cast<bool>(file);
}

}  // namespace testsupport
