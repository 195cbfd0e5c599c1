// The toolkit's start and its language pack: a program asks whether the
// pack is there before any thread exists (to set up the language of GTK's
// own texts), so that answer must be the one the start then acts on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/soui/ui/stoolkitstart.h"
#include "tests/support/tempdir.h"

namespace fs = std::filesystem;

namespace {

fs::path Fixture() {
    return fs::path(std::getenv("ZARIX_SOURCE_DIR")) / "tests/platform/soui/fixtures/res";
}

// A copy of the fixture's resources whose index leaves the pack out.
struct WithoutPack {
    WithoutPack() {
        fs::copy(Fixture(), dir.path(), fs::copy_options::recursive);
        std::ofstream(dir / "resources.idx") << "UIDEF:XML_INIT uidef.xml\n"
                                             << "values:string values/string.xml\n";
    }
    testsupport::TempDir dir{"nopack"};
    fs::path folder{dir.path()};
};

}  // namespace

TEST(ToolkitStart, TheLanguagePackIsSeenBeforeTheStartAsTheStartInstallsIt) {
    WithoutPack without;
    const struct {
        const char* label;
        std::string folder;
        bool pack;
    } rows[] = {
        {"resources with the pack", Fixture().string(), true},
        {"an index without it", without.folder.string(), false},
        {"no such folder", (without.folder / "nothing").string(), false},
        {"no folder given", "", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(SOUI::SToolkitStart::HasLanguagePack(row.folder), row.pack) << row.label;
        if (row.folder.empty() || !fs::exists(row.folder)) continue;
        SOUI::SToolkitStartOptions options;
        options.resourceFolder = row.folder;
        options.windowClass = L"ZarixTestHost";
        options.definition = L"uidef:xml_init";
        const SOUI::SToolkitStart start(options);
        EXPECT_EQ(start.Translated(), row.pack) << row.label;
    }
}
