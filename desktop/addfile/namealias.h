// Files whose names are not UTF-8.  The program holds paths as wide text and
// hands them to the file system, the converters and the uploads as UTF-8, so
// a name with other bytes (a Latin-1 "é", a cut-off character) could not be
// reached through its wide form: decoding turns the bytes into U+FFFD and
// the file is lost.
//
// Such a name is kept by a link: in a private folder of the program a
// symbolic link whose name is the shown form of the original name points at
// the original bytes, and the road goes on with the link's path, which is
// UTF-8.  The shown form is lossless: the UTF-8 parts are decoded, every
// other byte is written as "%" and two upper-case hexadecimal digits.
#pragma once

#include <string>

// The shown form of a name's bytes ("r\xE9sum\xE9.pdf" gives
// L"r%E9sum%E9.pdf"); valid UTF-8 gives its plain decoding.
std::wstring ShownFormOfBytes(const std::string& bytes);

// A UTF-8 path for the file named by bytes (absolute or relative to the
// working folder): the bytes themselves when they are UTF-8, else a new
// symbolic link under folder (created with mode 0700, one sub-folder per
// link) named with the shown form of the last part of the name.  Empty when
// the bytes name no existing entry or the link cannot be made.
std::wstring ReachablePathOfBytes(const std::string& bytes, const std::wstring& folder);

// The folder of the program's links: "names" in its cache folder, which the
// program removes at its end (the links go, the files they name stay).
std::wstring ProgramNameLinkFolder();
// ReachablePathOfBytes in ProgramNameLinkFolder(): how every road (a drop, a
// first start's command line, a second start's hand-over) reaches a name
// that is not UTF-8.
std::wstring ReachablePathForProgram(const std::string& bytes);
