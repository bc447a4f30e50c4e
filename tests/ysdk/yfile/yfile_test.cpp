/*
 * Tests how a name becomes a file: path types, the search for existing files, and the opening,
 * deleting, renaming and checksumming of what was found. Files already on disk when their path
 * type is registered are known by name. Ones made later need the current folder or a full path,
 * which is why some tests move the current folder to the root before they look again. Names that
 * lead out of the root are refused.
 */
#include "fs_fixture.h"

#include "ysdk/strings/crc32.h"
#include "ysdk/strings/string.h"

#include <cstring>

using SearchTest = FsTest;

TEST_F(SearchTest, PathTypesAndTheirDirectories) {
    register_game_path_types();
    EXPECT_EQ(yfile_add_path_type("DATA", "*.xyz", true), 2); // same folder again
    EXPECT_TRUE(yfile_path_type_valid(0));
    EXPECT_TRUE(yfile_path_type_valid(YFILE_ANY_PATH_TYPE));
    EXPECT_TRUE(yfile_path_type_valid(1));
    // Three types are registered, so 3 is the first index that is not valid.
    EXPECT_FALSE(yfile_path_type_valid(3));
    EXPECT_FALSE(yfile_path_type_valid(-1));
    EXPECT_FALSE(yfile_path_type_valid(512));
    // The folder is kept with a backslash although it was registered with a slash, and the
    // extension list gains a closing space.
    EXPECT_STREQ(yfile_get_path_type(1)->dir, "data\\movies");
    EXPECT_STREQ(yfile_get_path_type(0)->exts, ".ypp .plr .txt .map .bty .btz .ver ");
    char buf[300];
    ASSERT_TRUE(yfile_path_type_dir(0, buf, sizeof buf));
    EXPECT_EQ(std::string(buf) + "\\", yfile_root());
    ASSERT_TRUE(yfile_build_path(1, "intro.bik", buf, sizeof buf));
    EXPECT_EQ(std::string(buf), std::string(yfile_root()) + "data\\movies\\intro.bik");
    EXPECT_FALSE(yfile_build_path(1, std::string(300, 'x').c_str(), buf, sizeof buf));
    EXPECT_EQ(yfile_add_path_type("..\\elsewhere", "*.cfg", true), -1);
}

TEST(YfileNames, ExtensionHelpers) {
    char out[64];
    // The last dot begins the extension, so a.b.tga loses only .tga. yfile_change_ext takes the
    // new extension with or without its dot.
    EXPECT_STREQ(yfile_get_ext("a.b.tga"), ".tga");
    EXPECT_STREQ(yfile_get_ext("noext"), "");
    yfile_strip_ext(out, "a.b.tga");
    EXPECT_STREQ(out, "a.b");
    yfile_change_ext(out, "level.ycs", "txt");
    EXPECT_STREQ(out, "level.txt");
    yfile_change_ext(out, "shot", ".jpg");
    EXPECT_STREQ(out, "shot.jpg");
    yfile_strip_path(out, "maps\\sub\\x.zql");
    EXPECT_STREQ(out, "x.zql");
}

TEST_F(SearchTest, KnownFilesFolderCaseAndFirstRegistrationWin) {
    // The files go on disk before the types are registered, so that they are hashed. player.cfg
    // lies in three folders: movies does not list .cfg, and data was registered before other, so
    // the copy in data is found.
    put("Tables.YPP", "pack");
    put("Data/Movies/Intro.BIK", "movie");
    put("Data/Player.CFG", "cfg in data");
    put("Data/Movies/player.cfg", "cfg in movies"); // .cfg is not in the movies list
    put("a.b.txt", "dotted");
    put("Other/PLAYER.cfg", "cfg in other");
    register_game_path_types();
    ASSERT_EQ(yfile_add_path_type("other", "*.cfg", true), 3);

    yfile f;
    ASSERT_TRUE(yfile_locate(f, "tables.ypp", 0));
    EXPECT_EQ(f.path_type, 0);
    EXPECT_EQ(slurp("TABLES.ypp"), "pack");
    ASSERT_TRUE(yfile_locate(f, "intro.bik", 0));
    EXPECT_EQ(f.path_type, 1);
    EXPECT_EQ(slurp("intro.bik"), "movie");
    EXPECT_EQ(slurp("player.cfg"), "cfg in data");
    // a.b.txt was not hashed: its text from the first dot is ".b.txt".
    EXPECT_FALSE(yfile_locate(f, "a.b.txt", 0));
    std::filesystem::current_path(root);
    EXPECT_TRUE(yfile_locate(f, "a.b.txt", 0));
    EXPECT_STREQ(yfile_get_path(f), "a.b.txt");
}

// A failed search still fills in where the file would be written. The extension picks the type:
// .cfg goes to data, .bik to data\movies, and an unknown or missing one to type 0, the root. The
// name keeps its case.
TEST_F(SearchTest, NotFoundNamesGetTheirWritePath) {
    register_game_path_types();
    struct {
        const char *name;
        int type;
        const char *path;
    } cases[] = {{"foo.cfg", 2, "data\\foo.cfg"},
                 {"foo.sav", 0, "foo.sav"},
                 {"noext", 0, "noext"},
                 {"clip.BIK", 1, "data\\movies\\clip.BIK"}};
    for (auto &c : cases) {
        yfile f;
        EXPECT_FALSE(yfile_locate(f, c.name, 0));
        EXPECT_EQ(f.path_type, c.type) << c.name;
        EXPECT_EQ(std::string(yfile_get_path(f)), std::string(yfile_root()) + c.path) << c.name;
    }
}

TEST_F(SearchTest, WritingCreatesTheFolderAndAFileFoundLaterByCurrentDirectory) {
    register_game_path_types();
    yfile f;
    // The data folder does not exist yet, so opening for writing has to make it.
    ASSERT_EQ(yfile_open(f, "foo.cfg", YFILE_WRITE, 2), YFILE_OK);
    EXPECT_TRUE(f.located);
    EXPECT_GT(file_write_line(f, "hello", -1), 0);
    EXPECT_EQ(yfile_close(f), 0);
    EXPECT_EQ(get("data/foo.cfg"), "hello\n");
    ASSERT_EQ(yfile_open(f, "foo.sav", YFILE_WRITE, 0), YFILE_OK);
    yfile_close(f);
    EXPECT_TRUE(std::filesystem::exists(root / "foo.sav"));
    ASSERT_EQ(yfile_open(f, "foo.cfg", YFILE_APPEND, 2), YFILE_OK);
    // A length of 2 writes mo and a line end, which brings the file to 6 + 3 = 9 bytes.
    file_write_line(f, "more", 2);
    yfile_close(f);
    EXPECT_EQ(get("data/foo.cfg"), "hello\nmo\n");

    // Created after start-up: not hashed, so only the current folder finds it.
    EXPECT_EQ(yfile_size(f, "foo.cfg", 2), YFILE_ERR_NOT_FOUND);
    std::filesystem::current_path(root);
    EXPECT_EQ(yfile_size(f, "foo.cfg", 2), 9);
}

TEST_F(SearchTest, NamesFromDataStayInsideTheRoot) {
    // This folder lies next to the root, so TearDown does not remove it and the test has to.
    std::filesystem::path outside = root.parent_path() / (root.filename().string() + "_outside");
    std::filesystem::create_directories(outside);
    std::ofstream(outside / "secret.cfg") << "secret";
    register_game_path_types();
    std::string up = "..\\" + outside.filename().string() + "\\secret.cfg";
    std::string abs_outside = (outside / "secret.cfg").string();
    put("inside.cfg", "in");
    std::string abs_inside = (root / "inside.cfg").string();
    yfile f;
    EXPECT_EQ(yfile_open(f, up.c_str(), YFILE_READ, 0), YFILE_ERR_NOT_FOUND);
    EXPECT_EQ(yfile_open(f, abs_outside.c_str(), YFILE_READ, 0), YFILE_ERR_NOT_FOUND);
    EXPECT_EQ(yfile_open(f, "data\\..\\..\\x.cfg", YFILE_WRITE, 0), YFILE_ERR_NOT_FOUND);
    EXPECT_EQ(yfile_delete(f, abs_outside.c_str(), 0), YFILE_ERR_NOT_FOUND);
    EXPECT_TRUE(std::filesystem::exists(outside / "secret.cfg"));
    // A full path is accepted when it leads into the root.
    EXPECT_EQ(slurp(abs_inside.c_str()), "in");
    std::filesystem::remove_all(outside);
}

TEST_F(SearchTest, FifthOpenHasNoSlot) {
    register_game_path_types();
    for (int i = 0; i < 5; ++i)
        put(std::string("f") + std::to_string(i) + ".txt", "x");
    restart();
    register_game_path_types();
    yfile files[5];
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(yfile_open(files[i], (std::string("f") + std::to_string(i) + ".txt").c_str(),
                             YFILE_READ, 0),
                  YFILE_OK);
    // Four files may be open at once; closing one makes room for f4.txt.
    EXPECT_EQ(yfile_open(files[4], "f4.txt", YFILE_READ, 0), YFILE_ERR_NO_SLOT);
    yfile_close(files[2]);
    EXPECT_EQ(yfile_open(files[4], "f4.txt", YFILE_READ, 0), YFILE_OK);
    // All four slots are in use again, yet the answer is not found, so the search comes before the
    // slot.
    EXPECT_EQ(yfile_open(files[2], "missing.txt", YFILE_READ, 0), YFILE_ERR_NOT_FOUND);
}

TEST_F(SearchTest, PackedFilesCannotBeChangedOnDisk) {
    make_pack("maps.ypp", {item("x.zql", "12345")});
    ASSERT_TRUE(packfile_add("maps.ypp"));
    register_game_path_types();
    yfile f;
    EXPECT_EQ(yfile_size(f, "x.zql", 0), 5);
    EXPECT_EQ(yfile_delete(f, "x.zql", 0), YFILE_ERR_PACKED);
    // The new name comes first and the old one second.
    EXPECT_EQ(yfile_rename(f, "y.zql", "x.zql", 0), YFILE_ERR_PACKED);
    EXPECT_EQ(yfile_open(f, "x.zql", YFILE_WRITE, 0), YFILE_ERR_PACKED);
    EXPECT_FALSE(std::filesystem::exists("x.zql"));
}

TEST_F(SearchTest, DeleteRenameAndCrc) {
    put("old.txt", "abc");
    register_game_path_types();
    yfile f;
    ASSERT_EQ(yfile_rename(f, "new.txt", "old.txt", 0), YFILE_OK);
    EXPECT_EQ(get("new.txt"), "abc");
    EXPECT_EQ(yfile_rename(f, "..\\esc.txt", nullptr, 0), YFILE_ERR_NOT_FOUND);

    uint32_t crc = 0;
    yfile g;
    std::filesystem::current_path(root); // new.txt is not hashed
    // Given a name, the call opens and closes the file itself, so g is not left open.
    EXPECT_EQ(yfile_crc32(g, &crc, "new.txt", 0), 0);
    EXPECT_EQ(crc, 0xCA6598D0u);
    EXPECT_FALSE(yfile_is_open(g));

    // An open file keeps its position.
    std::string big(5000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    put("big.txt", big);
    ASSERT_EQ(yfile_open(g, "big.txt", YFILE_READ, 0), YFILE_OK);
    char two[2];
    yfile_read(g, two, 2, 0);
    // With no name the open file is used: all 5000 bytes are counted from the start, and the
    // position goes back to 2.
    ASSERT_EQ(yfile_crc32(g, &crc, nullptr, 0), 0);
    crc32 want;
    crc32_update(want, reinterpret_cast<const uint8_t *>(big.data()), 5000);
    EXPECT_EQ(crc, want.value);
    EXPECT_EQ(yfile_tell(g), 2);
    yfile_close(g);

    ASSERT_EQ(yfile_delete(f, "new.txt", 0), YFILE_OK);
    EXPECT_FALSE(std::filesystem::exists(root / "new.txt"));
    EXPECT_EQ(yfile_delete(f, "new.txt", 0), YFILE_ERR_NOT_FOUND);
}

TEST_F(SearchTest, RootComesFromTheEnvironment) {
    yfile_shutdown();
    setenv("CINDRATH_ROOT", root.c_str(), 1);
    yfile_init(nullptr, false);
    // The variable is needed only during yfile_init, and later tests must not see it.
    unsetenv("CINDRATH_ROOT");
    // The root gains a closing separator, and its slashes become backslashes.
    std::string want = root.string() + "/";
    for (char &c : want)
        if (c == '/') c = '\\';
    EXPECT_EQ(std::string(yfile_root()), want);
}
