/*
 * Checks path lookup and file calls that take names with either slash and in letter case other
 * than the disk's. A fixture builds a small mixed-case tree in a temporary folder named after the
 * process id, so test processes running side by side stay apart. The tests then pass differently
 * spelled paths to the calls and use std::filesystem to see what is really on disk. The last test
 * needs no tree, as it only judges whether a name stays inside its folder.
 */
#include "platform/fs/plat_fs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct PlatFs : testing::Test {
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("cindrath_platfs_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "Maps" / "SubDir");
        std::ofstream(dir / "Maps" / "SubDir" / "Level.ZQL") << "zql";
    }
    void TearDown() override { fs::remove_all(dir); }
    // Joins with a backslash onto a root that has forward slashes, so the paths built here mix
    // both separators.
    std::string data(const std::string &rel) {
        std::string p = dir.string() + "\\" + rel;
        return p;
    }
};

} // namespace

TEST_F(PlatFs, ResolvesEveryComponentIgnoringCase) {
    char out[512];
    ASSERT_TRUE(plat_resolve_path(data("maps\\subdir\\level.zql").c_str(), out, sizeof out));
    EXPECT_EQ(std::string(out), (dir / "Maps" / "SubDir" / "Level.ZQL").string());
    EXPECT_TRUE(plat_file_exists(data("MAPS/SUBDIR/LEVEL.zql").c_str()));
    EXPECT_FALSE(plat_file_exists(data("maps\\subdir").c_str())); // a folder is no file
    // Missing components keep the caller's spelling, so writes land there.
    ASSERT_TRUE(plat_resolve_path(data("maps\\New\\x.cfg").c_str(), out, sizeof out));
    EXPECT_EQ(std::string(out), (dir / "Maps" / "New" / "x.cfg").string());
    // Four bytes cannot hold the path, so the call must report failure rather than hand back a
    // cut-off path.
    EXPECT_FALSE(plat_resolve_path(data("maps").c_str(), out, 4));
}

TEST_F(PlatFs, SeesFilesMadeAfterAListingWasCached) {
    // These misses have to come first: they give the lookup a chance to remember the folder
    // without the file. A listing kept from here and trusted later would fail the last check.
    EXPECT_FALSE(plat_file_exists(data("maps\\subdir\\late.txt").c_str()));
    EXPECT_FALSE(plat_file_exists(data("maps\\subdir\\LATE.TXT").c_str()));
    std::ofstream(dir / "Maps" / "SubDir" / "Late.txt") << "x";
    EXPECT_TRUE(plat_file_exists(data("maps\\subdir\\LATE.TXT").c_str()));
}

TEST_F(PlatFs, CreatesListsRenamesAndRemoves) {
    ASSERT_TRUE(plat_make_dir(data("maps\\Fresh").c_str()));
    EXPECT_TRUE(plat_make_dir(data("MAPS\\fresh").c_str())); // already there
    std::FILE *fp = plat_fopen(data("maps\\fresh\\a.txt").c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    std::fclose(fp);
    // On Linux a plain fopen of a folder for reading succeeds, so the null here needs a check of
    // its own.
    EXPECT_EQ(plat_fopen(data("maps\\subdir").c_str(), "rb"), nullptr);
    ASSERT_TRUE(
        plat_rename_file(data("MAPS\\FRESH\\A.TXT").c_str(), data("maps\\fresh\\b.txt").c_str()));
    EXPECT_TRUE(fs::exists(dir / "Maps" / "Fresh" / "b.txt"));
    int files = 0, dirs = 0;
    struct counts {
        int *files, *dirs;
    } c{&files, &dirs};
    ASSERT_TRUE(plat_list_dir(
        data("maps").c_str(),
        [](const char *name, bool is_dir, void *user) {
            auto *c = static_cast<counts *>(user);
            // Names with a leading dot are skipped, which leaves out the "." and ".." entries.
            // What remains in Maps is SubDir and Fresh, hence two folders and no files.
            if (name[0] != '.') ++*(is_dir ? c->dirs : c->files);
        },
        &c));
    EXPECT_EQ(dirs, 2);
    EXPECT_EQ(files, 0);
    EXPECT_TRUE(plat_remove_file(data("maps\\fresh\\B.TXT").c_str()));
    EXPECT_FALSE(plat_remove_file(data("maps\\fresh\\B.TXT").c_str()));
}

TEST_F(PlatFs, FailedWritesAndFoldersSayWhy) {
    struct {
        const char *what;
        bool (*attempt)(const std::string &at);
        const char *why;
    } cases[] = {
        {"a file in a missing folder",
         [](const std::string &at) {
             return plat_replace_file((at + "\\none\\x").c_str(), "x", 1, false);
         },
         "No such file or directory"},
        {"a file over a folder",
         [](const std::string &at) {
             return plat_replace_file((at + "\\maps").c_str(), "x", 1, false);
         },
         "Is a directory"},
        {"a folder where a file is",
         [](const std::string &at) {
             return plat_make_dir((at + "\\maps\\subdir\\level.zql").c_str());
         },
         "Not a directory"},
    };
    for (const auto &c : cases) {
        EXPECT_FALSE(c.attempt(dir.string())) << c.what;
        // The reason is read straight after its own attempt, before another call could replace it.
        EXPECT_STREQ(plat_file_error(), c.why) << c.what;
    }
}

// A name fails if it is rooted, has a drive letter or has ".." as a whole component. Dots inside a
// component, as in "a..b.txt", are allowed, and so is the empty name.
TEST(PlatFsNames, ContainedNames) {
    struct {
        const char *name;
        bool ok;
    } cases[] = {{"foo.tbl", true},       {"maps\\foo.zql", true},
                 {"a..b.txt", true},      {"..\\x", false},
                 {"maps/../../x", false}, {"maps\\..", false},
                 {"/etc/passwd", false},  {"\\x", false},
                 {"c:x", false},          {"", true}};
    for (auto &c : cases)
        EXPECT_EQ(plat_name_is_contained(c.name), c.ok) << c.name;
}
