// Page images rendered by pdftocairo: what the renderer's file is while it
// renders.
#include <cairo.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/component/pagerender.h"
#include "platform/component/zarixcomponent.h"
#include "tests/platform/component/fixtures.h"

using namespace componenttest;

namespace {

// The full path of a program on PATH; empty when there is none.
std::string OnPath(const std::string& program) {
    const char* path = getenv("PATH");
    std::stringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string file = folder + "/" + program;
        if (access(file.c_str(), X_OK) == 0) return file;
    }
    return {};
}

}  // namespace

// pdftocairo writes each page into a file it names after its base: that
// file, in the process's private folder and then moved into the user's
// cache, is the user's alone from the moment it exists (0600 whatever the
// umask), not only once the render has ended.  A stand-in on PATH runs the
// real renderer and notes the mode of the file it wrote before handing back.
TEST(PageRender, TheRenderersFileIsTheUsersAloneWhileItRenders) {
    const std::string real = OnPath("pdftocairo");
    ASSERT_FALSE(real.empty());
    TempDir dir("pagerender");
    const std::string modes = dir.File("modes.log");
    const std::string bin = dir.File("bin");
    ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
    {
        std::ofstream script(bin + "/pdftocairo");
        script << "#!/bin/sh\n"
               << "'" << real << "' \"$@\" || exit $?\n"
               << "for last; do :; done\n"
               << "for f in \"$last.png\" \"$last.tif\"; do\n"
               << "  [ -e \"$f\" ] && stat -c %a \"$f\" >> '" << modes << "'\n"
               << "done\n"
               << "exit 0\n";
    }
    ASSERT_EQ(chmod((bin + "/pdftocairo").c_str(), 0700), 0);
    const std::string pdf = dir.File("doc.pdf");
    MakePlainPdf(pdf, 1);
    const std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
    const mode_t oldMask = umask(022);

    const std::string png = dir.File("page.png");
    const int pngCode = platform::component::RenderPageToPng(pdf, 1, 36, png);
    int surfaceCode = -1;
    cairo_surface_t* surface = platform::component::RenderPageToSurface(pdf, 1, 36, &surfaceCode);

    umask(oldMask);
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(pngCode, ZarixComponent::kOk);
    EXPECT_EQ(surfaceCode, ZarixComponent::kOk);
    if (surface) cairo_surface_destroy(surface);
    EXPECT_EQ(testsupport::ReadFile(modes), "600\n600\n")
        << "the PNG's and the TIFF's modes as the renderer left them";
    struct stat st {};
    ASSERT_EQ(stat(png.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}
