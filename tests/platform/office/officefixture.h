// Small office documents made at test time: flat ODF written here, turned
// into .docx/.xlsx/.pptx (or other formats) by LibreOffice.
#pragma once

#include <string>
#include <vector>

#include "tests/support/tempdir.h"

namespace officetest {

// Flat ODF texts: one page per entry (page breaks between), one sheet per
// entry (name and text of cell A1), one slide per entry.
std::string FlatText(const std::vector<std::string>& pages);
std::string FlatSheets(const std::vector<std::pair<std::string, std::string>>& sheets);
std::string FlatSlides(const std::vector<std::string>& slides);

void WriteFile(const std::string& path, const std::string& bytes);
using testsupport::ReadFile;
bool FileExists(const std::string& path);

// Writes flatXml to folder/name.<flatExt> and has LibreOffice (through the
// process-wide pool) save it as target with the given filter (and password
// when not empty).  Fails the current test on error.
void MakeDocument(const std::string& flatXml, const std::string& flatPath, const std::string& target,
                  const std::string& filter, const std::string& password = {});

// Text and page count of a PDF file, by pdftotext and pdfinfo.
std::string PdfText(const std::string& pdf);
int PdfPages(const std::string& pdf);

}  // namespace officetest
