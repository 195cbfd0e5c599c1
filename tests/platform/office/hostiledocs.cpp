#include "hostiledocs.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>

namespace officetest {

namespace {

void Put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
}

void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}

// Raw deflate (no zlib header), as zip stores it.
std::string Deflate(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

const char* const kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char* const kDrawingNs = "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"";
const char* const kXml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

struct Rel {
    const char* id;
    const char* type;  // the last part of the relationship type
    std::string target;
    bool external;
};

std::string Rels(const std::vector<Rel>& rels) {
    std::string out =
        std::string(kXml) +
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (const Rel& r : rels)
        out += std::string("<Relationship Id=\"") + r.id + "\" Type=\"" + kRel + "/" + r.type +
               "\" Target=\"" + r.target + "\"" + (r.external ? " TargetMode=\"External\"" : "") + "/>";
    return out + "</Relationships>";
}

// [Content_Types].xml with the overrides (part name, content type after
// "application/vnd.openxmlformats-officedocument.").
std::string ContentTypes(const std::vector<std::pair<const char*, const char*>>& overrides) {
    std::string out = std::string(kXml) +
                      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                      "<Default Extension=\"rels\" "
                      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
    for (const auto& [part, type] : overrides)
        out += std::string("<Override PartName=\"") + part +
               "\" ContentType=\"application/vnd.openxmlformats-officedocument." + type + "\"/>";
    return out + "</Types>";
}

// The picture of a drawing, its blip linked through relationship rId9.
const char* const kLinkedBlip = "<a:blip r:link=\"rId9\"/><a:stretch><a:fillRect/></a:stretch>";

std::string WordDocument(const std::string& body) {
    return std::string(kXml) +
           "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" xmlns:r=\"" +
           kRel + "\" xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" " +
           kDrawingNs + " xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><w:body>" +
           body + "</w:body></w:document>";
}

std::string WordPackage(const std::string& document, const std::vector<Rel>& documentRels) {
    std::vector<std::pair<std::string, std::string>> entries = {
        {"[Content_Types].xml", ContentTypes({{"/word/document.xml", "wordprocessingml.document.main+xml"}})},
        {"_rels/.rels", Rels({{"rId1", "officeDocument", "word/document.xml", false}})},
        {"word/document.xml", document},
    };
    if (!documentRels.empty()) entries.emplace_back("word/_rels/document.xml.rels", Rels(documentRels));
    return ZipArchive(entries);
}

}  // namespace

std::string NoiseBytes(size_t size) {
    std::string noise(size, '\0');
    uint32_t x = 2463534242u;  // xorshift32
    for (char& c : noise) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return noise;
}

std::string ZipArchive(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string out, directory;
    for (const auto& [name, data] : entries) {
        const uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
        const std::string packed = Deflate(data);
        const uint32_t offset = static_cast<uint32_t>(out.size());
        // Local header: version 2.0, no flags, deflated, 1980-01-01 00:00.
        Put32(out, 0x04034b50);
        Put16(out, 20);
        Put16(out, 0);
        Put16(out, 8);
        Put16(out, 0);
        Put16(out, 0x21);
        Put32(out, crc);
        Put32(out, static_cast<uint32_t>(packed.size()));
        Put32(out, static_cast<uint32_t>(data.size()));
        Put16(out, static_cast<uint32_t>(name.size()));
        Put16(out, 0);
        out += name;
        out += packed;
        Put32(directory, 0x02014b50);
        Put16(directory, 20);
        Put16(directory, 20);
        Put16(directory, 0);
        Put16(directory, 8);
        Put16(directory, 0);
        Put16(directory, 0x21);
        Put32(directory, crc);
        Put32(directory, static_cast<uint32_t>(packed.size()));
        Put32(directory, static_cast<uint32_t>(data.size()));
        Put16(directory, static_cast<uint32_t>(name.size()));
        Put16(directory, 0);  // extra
        Put16(directory, 0);  // comment
        Put16(directory, 0);  // disk
        Put16(directory, 0);  // internal attributes
        Put32(directory, 0);  // external attributes
        Put32(directory, offset);
        directory += name;
    }
    const uint32_t directoryOffset = static_cast<uint32_t>(out.size());
    out += directory;
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<uint32_t>(entries.size()));
    Put16(out, static_cast<uint32_t>(entries.size()));
    Put32(out, static_cast<uint32_t>(directory.size()));
    Put32(out, directoryOffset);
    Put16(out, 0);
    return out;
}

std::string LinkedImageDocx(const std::string& imageUrl) {
    const std::string body =
        "<w:p><w:r><w:t>hi</w:t></w:r><w:r><w:drawing><wp:inline><wp:extent cx=\"3000000\" cy=\"3000000\"/>"
        "<wp:docPr id=\"1\" name=\"linked\"/><a:graphic><a:graphicData "
        "uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic><pic:nvPicPr>"
        "<pic:cNvPr id=\"1\" name=\"linked\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill>" +
        std::string(kLinkedBlip) +
        "</pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"3000000\" "
        "cy=\"3000000\"/></a:xfrm>"
        "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic>"
        "</wp:inline></w:drawing></w:r></w:p>";
    return WordPackage(WordDocument(body), {{"rId9", "image", imageUrl, true}});
}

std::string LinkedImageXlsx(const std::string& imageUrl) {
    const std::string sheetNs =
        std::string("xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"") + kRel +
        "\"";
    const std::string drawing =
        std::string(kXml) +
        "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
        "xmlns:r=\"" +
        kRel + "\" " + kDrawingNs +
        "><xdr:oneCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row>"
        "<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:ext cx=\"3000000\" cy=\"3000000\"/><xdr:pic><xdr:nvPicPr>"
        "<xdr:cNvPr id=\"2\" name=\"linked\"/><xdr:cNvPicPr/></xdr:nvPicPr><xdr:blipFill>" +
        kLinkedBlip +
        "</xdr:blipFill><xdr:spPr><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></xdr:spPr></xdr:pic>"
        "<xdr:clientData/></xdr:oneCellAnchor></xdr:wsDr>";
    return ZipArchive({
        {"[Content_Types].xml", ContentTypes({{"/xl/workbook.xml", "spreadsheetml.sheet.main+xml"},
                                              {"/xl/worksheets/sheet1.xml", "spreadsheetml.worksheet+xml"},
                                              {"/xl/drawings/drawing1.xml", "drawing+xml"}})},
        {"_rels/.rels", Rels({{"rId1", "officeDocument", "xl/workbook.xml", false}})},
        {"xl/workbook.xml",
         std::string(kXml) + "<workbook " + sheetNs +
             "><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels", Rels({{"rId1", "worksheet", "worksheets/sheet1.xml", false}})},
        {"xl/worksheets/sheet1.xml",
         std::string(kXml) + "<worksheet " + sheetNs +
             "><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>hi</t></is></c></row></sheetData>"
             "<drawing r:id=\"rId1\"/></worksheet>"},
        {"xl/worksheets/_rels/sheet1.xml.rels",
         Rels({{"rId1", "drawing", "../drawings/drawing1.xml", false}})},
        {"xl/drawings/drawing1.xml", drawing},
        {"xl/drawings/_rels/drawing1.xml.rels", Rels({{"rId9", "image", imageUrl, true}})},
    });
}

std::string LinkedImagePptx(const std::string& imageUrl) {
    const std::string ns =
        std::string("xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" xmlns:r=\"") +
        kRel + "\" " + kDrawingNs;
    auto tree = [](const std::string& shapes) {
        return "<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/>"
               "</p:nvGrpSpPr><p:grpSpPr/>" +
               shapes + "</p:spTree></p:cSld>";
    };
    const std::string picture =
        "<p:sp><p:nvSpPr><p:cNvPr id=\"3\" name=\"text\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm>"
        "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"3000000\" cy=\"600000\"/></a:xfrm><a:prstGeom prst=\"rect\">"
        "<a:avLst/></a:prstGeom></p:spPr><p:txBody><a:bodyPr/><a:p><a:r><a:t>hi</a:t></a:r></a:p></p:txBody>"
        "</p:sp><p:pic><p:nvPicPr><p:cNvPr id=\"2\" name=\"linked\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr>"
        "<p:blipFill>" +
        std::string(kLinkedBlip) +
        "</p:blipFill><p:spPr><a:xfrm><a:off x=\"0\" y=\"800000\"/><a:ext cx=\"3000000\" cy=\"3000000\"/>"
        "</a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:pic>";
    return ZipArchive({
        {"[Content_Types].xml",
         ContentTypes({{"/ppt/presentation.xml", "presentationml.presentation.main+xml"},
                       {"/ppt/slides/slide1.xml", "presentationml.slide+xml"},
                       {"/ppt/slideMasters/slideMaster1.xml", "presentationml.slideMaster+xml"},
                       {"/ppt/slideLayouts/slideLayout1.xml", "presentationml.slideLayout+xml"},
                       {"/ppt/theme/theme1.xml", "theme+xml"}})},
        {"_rels/.rels", Rels({{"rId1", "officeDocument", "ppt/presentation.xml", false}})},
        {"ppt/presentation.xml",
         std::string(kXml) + "<p:presentation " + ns +
             "><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/></p:sldMasterIdLst>"
             "<p:sldIdLst><p:sldId id=\"256\" r:id=\"rId2\"/></p:sldIdLst><p:sldSz cx=\"9144000\" "
             "cy=\"6858000\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/></p:presentation>"},
        {"ppt/_rels/presentation.xml.rels",
         Rels({{"rId1", "slideMaster", "slideMasters/slideMaster1.xml", false},
               {"rId2", "slide", "slides/slide1.xml", false},
               {"rId3", "theme", "theme/theme1.xml", false}})},
        {"ppt/slideMasters/slideMaster1.xml",
         std::string(kXml) + "<p:sldMaster " + ns + ">" + tree("") +
             "<p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" "
             "accent2=\"accent2\" "
             "accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" "
             "hlink=\"hlink\" "
             "folHlink=\"folHlink\"/><p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/>"
             "</p:sldLayoutIdLst></p:sldMaster>"},
        {"ppt/slideMasters/_rels/slideMaster1.xml.rels",
         Rels({{"rId1", "slideLayout", "../slideLayouts/slideLayout1.xml", false},
               {"rId2", "theme", "../theme/theme1.xml", false}})},
        {"ppt/slideLayouts/slideLayout1.xml",
         std::string(kXml) + "<p:sldLayout " + ns + ">" + tree("") + "</p:sldLayout>"},
        {"ppt/slideLayouts/_rels/slideLayout1.xml.rels",
         Rels({{"rId1", "slideMaster", "../slideMasters/slideMaster1.xml", false}})},
        {"ppt/theme/theme1.xml",
         std::string(kXml) + "<a:theme " + kDrawingNs + " name=\"plain\"><a:themeElements/></a:theme>"},
        {"ppt/slides/slide1.xml", std::string(kXml) + "<p:sld " + ns + ">" + tree(picture) + "</p:sld>"},
        {"ppt/slides/_rels/slide1.xml.rels",
         Rels({{"rId1", "slideLayout", "../slideLayouts/slideLayout1.xml", false},
               {"rId9", "image", imageUrl, true}})},
    });
}

std::string RemoteHtmlPage(const std::string& baseUrl) {
    return "<!DOCTYPE html><html><head><link rel=\"stylesheet\" href=\"" + baseUrl +
           "/style.css\"><style>@import url(\"" + baseUrl +
           "/imported.css\");</style></head><body><p>hi</p><img src=\"" + baseUrl +
           "/image.png\" width=\"100\" height=\"100\"></body></html>";
}

std::string EmptyParagraphsDocx(size_t paragraphs) {
    std::string body = "<w:p><w:r><w:t>hi</w:t></w:r></w:p>";
    body.reserve(body.size() + paragraphs * 6);
    for (size_t i = 0; i < paragraphs; ++i) body += "<w:p/>";
    return WordPackage(WordDocument(body), {});
}

ConnectionCounter::ConnectionCounter() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 64) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0 || pipe2(wake_, O_CLOEXEC) != 0) {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        return;
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

ConnectionCounter::~ConnectionCounter() {
    if (thread_.joinable()) {
        (void)!write(wake_[1], "x", 1);
        thread_.join();
    }
    for (int fd : {fd_, wake_[0], wake_[1]})
        if (fd >= 0) close(fd);
}

std::string ConnectionCounter::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

int ConnectionCounter::Connections() const {
    // A connection the kernel has taken counts as soon as it is there, also
    // before this listener's thread accepted it.
    for (int i = 0; i < 200; ++i) {
        pollfd pending{fd_, POLLIN, 0};
        if (poll(&pending, 1, 0) <= 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::lock_guard<std::mutex> guard(lock_);
    return connections_;
}

std::string ConnectionCounter::Requests() const {
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
}

void ConnectionCounter::Serve() {
    for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
        int client;
        {
            // Counted under the lock, so that Connections() sees it once the
            // kernel's queue is empty.
            std::lock_guard<std::mutex> guard(lock_);
            client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) ++connections_;
        }
        if (client < 0) continue;
        // The request line, if it comes within a second.
        char buffer[1024];
        pollfd in{client, POLLIN, 0};
        ssize_t n = poll(&in, 1, 1000) > 0 ? read(client, buffer, sizeof buffer) : 0;
        std::string line(buffer, n > 0 ? static_cast<size_t>(n) : 0);
        line = line.substr(0, line.find('\r'));
        {
            std::lock_guard<std::mutex> guard(lock_);
            requests_ += (line.empty() ? std::string("(no request)") : line) + "\n";
        }
        static const char kReply[] = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
        (void)!write(client, kReply, sizeof kReply - 1);
        close(client);
    }
}

}  // namespace officetest
