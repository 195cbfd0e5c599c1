#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/fsutil/fsutil.h"

namespace fs = std::filesystem;

namespace {
std::string Read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
}  // namespace

TEST(FsUtil, FolderTreeIsCreatedPrivate) {
    fs::path root = fs::path(testing::TempDir()) / ("fsutil-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::path deep = root / "a" / "b" / "c";
    ASSERT_TRUE(platform::MakeFolderTree(deep.string()));
    struct stat st {};
    ASSERT_EQ(stat(deep.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(platform::MakeFolderTree(deep.string())) << "an existing folder is fine";
    std::ofstream(root / "file") << "x";
    EXPECT_FALSE(platform::MakeFolderTree((root / "file").string())) << "a file in the way is not a folder";
    EXPECT_FALSE(platform::MakeFolderTree(""));
    fs::remove_all(root);
}

TEST(FsUtil, AtomicWriteReplacesWholeAndLeavesNoTemporaryFile) {
    fs::path root = fs::path(testing::TempDir()) / ("fsutil-w-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    fs::path file = root / "f.txt";
    ASSERT_TRUE(platform::WriteFileAtomically(file.string(), "first", 0600));
    ASSERT_TRUE(platform::WriteFileAtomically(file.string(), "second", 0644));
    EXPECT_EQ(Read(file), "second");
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // A link at the target is replaced, not written through.
    fs::path other = root / "other.txt";
    std::ofstream(other) << "keep";
    fs::path link = root / "link.txt";
    fs::create_symlink(other, link);
    ASSERT_TRUE(platform::WriteFileAtomically(link.string(), "new", 0600));
    EXPECT_EQ(Read(other), "keep");
    EXPECT_FALSE(fs::is_symlink(link));
    // A missing folder fails and creates nothing.
    EXPECT_FALSE(platform::WriteFileAtomically((root / "no" / "f").string(), "x", 0600));
    int entries = 0;
    for (auto& e : fs::directory_iterator(root))
        entries += e.path().filename().string().find(".tmp") != std::string::npos;
    EXPECT_EQ(entries, 0);
    fs::remove_all(root);
}
