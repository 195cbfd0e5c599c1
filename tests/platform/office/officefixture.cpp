/*
 * Builds small documents as flat ODF, a single XML file rather than a zip, and reads converted
 * PDFs back for checking. The three Flat functions each assemble a body and hand it to Document,
 * which wraps it in the root element. MakeDocument writes such a string to disk and has the
 * process-wide pool convert it to the wanted format. Failures surface as gtest failures of the
 * running test; an ASSERT here leaves only the function it stands in, so callers carry on.
 */
#include "officefixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/office/childprocess.h"
#include "platform/office/officepool.h"
#include "platform/office/pageimage.h"

namespace officetest {

namespace {

// Starts with a space because it directly follows the element name. A prefix used in a body or
// style must be declared here, or the XML does not parse.
const char* const kNamespaces =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
    " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
    " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
    " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
    " xmlns:presentation=\"urn:oasis:names:tc:opendocument:xmlns:presentation:1.0\""
    " office:version=\"1.2\"";

// Builds a new string, so the & of an inserted entity is not escaped again: "a<b&c" becomes
// "a&lt;b&amp;c". Bytes of multi-byte UTF-8 characters match no case and pass unchanged.
std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else
            out += c;
    }
    return out;
}

// Inserts styles and body as they are: text in them must already be escaped. Styles may be empty,
// and ODF wants them before the body.
std::string Document(const char* mime, const std::string& styles, const std::string& body) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document") + kNamespaces +
           " office:mimetype=\"" + mime + "\">" + styles + "<office:body>" + body +
           "</office:body></office:document>\n";
}

}  // namespace

std::string FlatText(const std::vector<std::string>& pages) {
    std::string body = "<office:text>";
    // The first paragraph takes no break, so three entries give two breaks and three pages, as
    // long as each text fits on its page.
    for (size_t i = 0; i < pages.size(); ++i)
        body += std::string("<text:p") + (i ? " text:style-name=\"Break\"" : "") + ">" + Escape(pages[i]) +
                "</text:p>";
    body += "</office:text>";
    return Document(
        "application/vnd.oasis.opendocument.text",
        "<office:automatic-styles><style:style style:name=\"Break\" style:family=\"paragraph\">"
        "<style:paragraph-properties fo:break-before=\"page\"/></style:style></office:automatic-styles>",
        body);
}

std::string FlatSheets(const std::vector<std::pair<std::string, std::string>>& sheets) {
    std::string body = "<office:spreadsheet>";
    for (const auto& [name, text] : sheets) {
        body += "<table:table table:name=\"" + Escape(name) + "\"><table:table-row>";
        // An empty text still yields a cell, since ODF requires at least one in a row.
        if (!text.empty())
            body += "<table:table-cell office:value-type=\"string\"><text:p>" + Escape(text) +
                    "</text:p></table:table-cell>";
        else
            body += "<table:table-cell/>";
        body += "</table:table-row></table:table>";
    }
    body += "</office:spreadsheet>";
    return Document("application/vnd.oasis.opendocument.spreadsheet", "", body);
}

std::string FlatSlides(const std::vector<std::string>& slides) {
    std::string body = "<office:presentation>";
    int n = 0;
    for (const auto& text : slides) {
        body += "<draw:page draw:name=\"page" + std::to_string(++n) +
                "\"><draw:frame svg:x=\"2cm\" svg:y=\"2cm\" svg:width=\"20cm\" "
                "svg:height=\"4cm\"><draw:text-box><text:p>" +
                Escape(text) + "</text:p></draw:text-box></draw:frame></draw:page>";
    }
    body += "</office:presentation>";
    return Document("application/vnd.oasis.opendocument.presentation", "", body);
}

void WriteFile(const std::string& path, const std::string& bytes) {
    // Binary mode keeps zip bytes intact; an existing file is replaced.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
}

bool FileExists(const std::string& path) {
    // With an error code, a failing lookup gives false instead of throwing.
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

void MakeDocument(const std::string& flatXml, const std::string& flatPath, const std::string& target,
                  const std::string& filter, const std::string& password) {
    WriteFile(flatPath, flatXml);
    platform::OfficeJob job;
    job.source = flatPath;
    job.target = target;
    job.filter = filter;
    job.targetPassword = password;
    platform::OfficeResult r = platform::OfficePool::Instance().Convert(job);
    ASSERT_EQ(r.status, platform::OfficeStatus::Ok) << target << ": " << r.error;
}

std::string PdfText(const std::string& pdf) {
    std::string text;
    // The final "-" sends the text to standard output, which is collected in text. EXPECT, because
    // ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(platform::RunProgram({"/usr/bin/pdftotext", "-enc", "UTF-8", pdf, "-"},
                                   std::chrono::seconds(30), &text),
              0)
        << pdf;
    return text;
}

int PdfPages(const std::string& pdf) {
    return platform::PdfPageCount(pdf);
}

}  // namespace officetest
