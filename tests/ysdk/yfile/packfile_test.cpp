/*
 * Tests packs from their bytes on disk up to reads through yfile. The PackTest cases build a pack
 * with make_pack, mount it with packfile_add and then check what was mounted or what can be read.
 * A pack is laid out in blocks of 2048 bytes: a header block, a directory of 64-byte entries, then
 * the data, with files starting on block borders. Mount slots, the entry table and the name pool
 * are limited, and some cases go past those limits. The last tests cover the name hash and the
 * runnable root.
 */
#include "fs_fixture.h"
#include "tests/support/runnable.h"

#include <cstring>
#include <gtest/gtest-spi.h>

using PackTest = FsTest;

namespace {
// Joins four bytes with the lowest first, so CE 0A 89 51 gives 0x51890ACE. The top byte is cast
// before its shift because 0x80 or more, shifted by 24, does not fit a signed int.
uint32_t u32_at(const std::vector<uint8_t> &v, size_t at) {
    return v[at] | v[at + 1] << 8 | v[at + 2] << 16 | static_cast<uint32_t>(v[at + 3]) << 24;
}
} // namespace

// One directory block holds 2048 / 64 = 32 entries, so the 33rd file needs a second one. Data then
// starts at block 3, and file i starts at 3 + 2 * i because 3000 bytes round up to two blocks.
TEST_F(PackTest, ThirtyThreeFilesTakeTwoDirectoryBlocks) {
    std::vector<pack_item> items;
    for (int i = 0; i < 33; ++i)
        items.push_back(
            item("file" + std::to_string(i) + ".tbl", std::string(3000, char('a' + i % 26))));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(pack_build(items, bytes));
    EXPECT_EQ(u32_at(bytes, 0), 0x51890ACEu);
    EXPECT_EQ(u32_at(bytes, 8), 33u);
    EXPECT_EQ(u32_at(bytes, 12), bytes.size());
    EXPECT_EQ(std::string(reinterpret_cast<char *>(&bytes[2048 + 32 * 64])), "file32.tbl");
    EXPECT_EQ(bytes[3 * 2048], 'a'); // first file at block 3
    EXPECT_EQ(bytes[5 * 2048], 'b'); // 3000 bytes take two blocks
    EXPECT_EQ(pack_layout(items)[0], 3);

    make_pack("maps.ypp", items);
    ASSERT_TRUE(packfile_add("maps.ypp"));
    packfile_entry *e = packfile_find("FILE32.TBL");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->start_block, 3 + 32 * 2);
    EXPECT_EQ(slurp("file32.tbl"), std::string(3000, 'g'));
}

// The empty file gets the block number where the next data goes but adds no block. a.tga takes
// block 2, so empty.tga and b.tga both start at 3 and differ in size.
TEST_F(PackTest, EmptyFileTakesNoBlock) {
    make_pack("ui.ypp", {item("a.tga", "xyz"), item("empty.tga", ""), item("b.tga", "B")});
    ASSERT_TRUE(packfile_add("ui.ypp"));
    EXPECT_EQ(packfile_find("a.tga")->start_block, 2);
    EXPECT_EQ(packfile_find("empty.tga")->start_block, 3);
    EXPECT_EQ(packfile_find("b.tga")->start_block, 3);
    EXPECT_EQ(slurp("b.tga"), "B");
    EXPECT_EQ(slurp("empty.tga"), "");
}

TEST_F(PackTest, LaterPackWinsAndLookupIgnoresCaseAndFolders) {
    make_pack("maps.ypp", {item("FOO.ZQL", "first"), item("only1.zql", "1")});
    make_pack("levels1.ypp", {item("foo.zql", "second")});
    ASSERT_TRUE(packfile_add("maps.ypp"));
    ASSERT_TRUE(packfile_add("levels1.ypp"));
    // The folder in the name is dropped, so maps\foo.zql finds the copy in levels1.ypp, which was
    // mounted last, and not the one in maps.ypp.
    EXPECT_EQ(slurp("maps\\foo.zql"), "second");
    EXPECT_EQ(slurp("Only1.ZQL"), "1");
    ASSERT_NE(packfile_find("maps\\Foo.Zql"), nullptr);
    EXPECT_EQ(slurp("maps/foo.zql"), "second");
    EXPECT_EQ(packfile_find("maps/Foo.Zql"), packfile_find("maps\\Foo.Zql"));
    EXPECT_STREQ(packfile_find("maps\\Foo.Zql")->owner->name, "levels1.ypp");
    EXPECT_EQ(packfile_find("missing.zql"), nullptr);
}

TEST_F(PackTest, InitMountsTheTenPacksInOrder) {
    const char *order[] = {"audio.ypp",  "maps.ypp",    "levels1.ypp", "levels2.ypp", "levels3.ypp",
                           "meshes.ypp", "motions.ypp", "music.ypp",   "tables.ypp",  "ui.ypp"};
    // The same.txt in each pack holds that pack's own name, so reading it shows which pack won.
    for (const char *name : order)
        make_pack(name, {item("same.txt", name)});
    // SetUp started without packs, so a new start with true is needed once these are on disk.
    yfile_shutdown();
    yfile_init(root.c_str(), true);
    ASSERT_EQ(packfile_num_packs(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_STREQ(packfile_get(i)->name, order[i]);
    EXPECT_EQ(slurp("same.txt"), "ui.ypp");
    EXPECT_TRUE(packfile_add("TABLES.YPP")); // already mounted
    EXPECT_EQ(packfile_num_packs(), 10);
}

// Twelve characters, extension included, still mount and thirteen do not. abcdefgh.ypp takes the
// first slot, p2.ypp to p16.ypp the other fifteen, and p17.ypp is refused.
TEST_F(PackTest, NameLengthAndPackCountLimits) {
    make_pack("abcdefgh.ypp", {item("x", "1")});  // 12 characters
    make_pack("abcdefghi.ypp", {item("y", "2")}); // 13 characters
    EXPECT_TRUE(packfile_add("abcdefgh.ypp"));
    EXPECT_FALSE(packfile_add("abcdefghi.ypp"));
    EXPECT_FALSE(packfile_add("absent.ypp"));
    EXPECT_EQ(packfile_num_packs(), 1);
    for (int i = 2; i <= 17; ++i) {
        std::string name = std::string("p") + std::to_string(i) + ".ypp";
        make_pack(name, {item(std::string("f") + std::to_string(i), "z")});
        EXPECT_EQ(packfile_add(name.c_str()), i <= 16) << name;
    }
    EXPECT_EQ(packfile_num_packs(), 16);
    EXPECT_NE(packfile_find("f16"), nullptr);
    EXPECT_EQ(packfile_find("f17"), nullptr);
}

// Each case spoils one property of an otherwise good pack. one.tbl is looked up afterwards because
// entries read before the damage was met must not stay in the table.
TEST_F(PackTest, DamagedPacksAddNothingAndGiveTheirSlotBack) {
    std::vector<pack_item> two = {item("one.tbl", "1"), item("two.tbl", std::string(5000, '2'))};
    struct {
        const char *what;
        pack_options opt;
    } cases[5];
    cases[0].what = "bad magic";
    cases[0].opt.magic = 0x12345678;
    cases[1].what = "version 0";
    cases[1].opt.version = 0;
    cases[2].what = "truncated directory";
    cases[2].opt.truncate_to = 2048 + 40;
    cases[3].what = "name without NUL";
    cases[3].opt.unterminated_name = 1;
    cases[4].what = "header cut short";
    cases[4].opt.truncate_to = 10;
    for (auto &c : cases) {
        restart();
        make_pack("bad.ypp", two, c.opt);
        EXPECT_FALSE(packfile_add("bad.ypp")) << c.what;
        EXPECT_EQ(packfile_num_packs(), 0) << c.what;
        EXPECT_EQ(packfile_find("one.tbl"), nullptr) << c.what;
    }
    // Failed loads never use up the sixteen mount slots.
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(packfile_add("bad.ypp"));
    // Twenty failures are more than the sixteen slots, so slots kept by failed mounts would leave
    // none for good.ypp.
    make_pack("good.ypp", two);
    EXPECT_TRUE(packfile_add("good.ypp"));
    EXPECT_EQ(packfile_num_packs(), 1);
    // A valid pack of no files is no damage: it stays mounted with none.
    pack_options none;
    none.count = 0;
    make_pack("none.ypp", two, none);
    // The result is false because no file was added, yet the pack count rises, so false does not
    // by itself mean that nothing was mounted.
    EXPECT_FALSE(packfile_add("none.ypp"));
    ASSERT_EQ(packfile_num_packs(), 2);
    EXPECT_EQ(packfile_get(1)->file_count, 0);
}

// The size of the file has to be weighed before the entry table, or a false count would end the
// program as in TooManyEntriesIsFatal. The count 1000 would fit the table, so only the size shows
// the damage: 1000 entries need 64000 bytes.
TEST_F(PackTest, AbsurdFileCountIsDamageNotTheEnd) {
    // More entries than the table holds, in a file far too small for them.
    for (int64_t count : {int64_t{13501}, int64_t{0xFFFFFFFF}, int64_t{1000}}) {
        restart();
        pack_options opt;
        opt.count = count;
        make_pack("huge.ypp", {item("a", "1")}, opt);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(packfile_add("huge.ypp")) << count;
        EXPECT_NE(testing::internal::GetCapturedStdout().find("Pack huge.ypp is damaged"),
                  std::string::npos);
        EXPECT_EQ(packfile_num_packs(), 0);
    }
}

TEST_F(PackTest, EntryPastTheEndIsCutAndTheRestStayMounted) {
    pack_options opt;
    // two.tbl has 5000 bytes in three blocks, 6144 bytes in all, but its entry now claims 5000 +
    // 4096 = 9096.
    opt.extra_size_last = 2048 * 2;
    make_pack("cut.ypp", {item("one.tbl", "1"), item("two.tbl", std::string(5000, '2'))}, opt);
    ASSERT_TRUE(packfile_add("cut.ypp"));
    EXPECT_EQ(slurp("one.tbl"), "1");
    // The pack ends with the file's own bytes rounded up to a block.
    std::string two = slurp("two.tbl");
    EXPECT_GE(two.size(), 5000u);
    EXPECT_LE(two.size(), 6144u);
    EXPECT_EQ(two.substr(0, 5000), std::string(5000, '2'));
}

TEST_F(PackTest, TooManyEntriesIsFatal) {
    // A pack that really holds its entries, past what the table can take.
    std::vector<pack_item> items;
    for (int i = 0; i < 13501; ++i)
        items.push_back(item("f" + std::to_string(i), ""));
    make_pack("huge.ypp", items);
    // EXPECT_EXIT runs the mount in a child process, so the exit does not end the test program.
    EXPECT_EXIT(packfile_add("huge.ypp"), testing::ExitedWithCode(1), "Out of packfile space!");
}

TEST_F(PackTest, PackWhoseNamesOverflowTheNamePoolIsLeftOut) {
    // 4500 names of 59 characters are more than the pool's 256 KiB.
    std::vector<pack_item> items;
    for (int i = 0; i < 4500; ++i) {
        // The number keeps the names different and the padding brings them to 59 characters. 4500
        // * 59 is 265500, against a pool of 262144 bytes.
        std::string n = "f" + std::to_string(i);
        items.push_back(item(n + std::string(59 - n.size(), 'x'), ""));
    }
    make_pack("names.ypp", items);
    make_pack("small.ypp", {item("a.tbl", "1")});
    testing::internal::CaptureStdout();
    EXPECT_FALSE(packfile_add("names.ypp"));
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "Pack names.ypp names more files than there is room for"),
              std::string::npos);
    EXPECT_EQ(packfile_num_packs(), 0);
    EXPECT_FALSE(packfile_find(items[0].name.c_str()));
    ASSERT_TRUE(packfile_add("small.ypp"));
    EXPECT_EQ(slurp("a.tbl"), "1");
}

// A packed file can be open once at a time: b is refused while a is open and succeeds after the
// close. Reads end with the entry, so asking for 40000 of 30000 bytes does not run on into
// next.y3m.
TEST_F(PackTest, PackedFileOpensOnceAndStaysInsideItsBytes) {
    std::string big(30000, 'A');
    make_pack("meshes.ypp", {item("big.y3m", big), item("next.y3m", std::string(50000, 'N'))});
    ASSERT_TRUE(packfile_add("meshes.ypp"));
    yfile a, b;
    ASSERT_EQ(yfile_open(a, "big.y3m", YFILE_READ, 0), YFILE_OK);
    EXPECT_EQ(yfile_open(b, "big.y3m", YFILE_READ, 0), YFILE_ERR_OS);
    std::vector<char> buf(40000, '?');
    EXPECT_EQ(yfile_read(a, buf.data(), 40000, 0), 30000);
    EXPECT_EQ(yfile_error(a), YFILE_ERR_SHORT_READ);
    EXPECT_EQ(std::string(buf.data(), 30000), big);
    EXPECT_EQ(buf[30000], '?');
    // Seeking before the start never reaches into the pack's other bytes.
    EXPECT_EQ(yfile_seek(a, -1, SEEK_SET), YFILE_ERR_OS);
    // The close reports the short read, not the failed seek that came after it.
    EXPECT_EQ(yfile_close(a), YFILE_ERR_SHORT_READ);
    EXPECT_EQ(yfile_open(b, "big.y3m", YFILE_READ, 0), YFILE_OK);
    EXPECT_EQ(yfile_seek(b, 29990, SEEK_SET), YFILE_OK);
    char tail[20];
    EXPECT_EQ(yfile_read(b, tail, 20, 0), 10);
}

TEST_F(PackTest, WholeReadFindInPackAndListing) {
    make_pack("levels2.ypp", {item("m_one.zql", "1"), item("dm_two.ZQL", "22"), item("x.tbl", "3"),
                              item("noext", "4")});
    make_pack("levels3.ypp", {item("ctf_three.zql", "333")});
    ASSERT_TRUE(packfile_add("levels2.ypp"));
    ASSERT_TRUE(packfile_add("levels3.ypp"));

    int size = 0, offset = 0;
    ASSERT_TRUE(packfile_find_in_pack("LEVELS2.ypp", "DM_two.zql", &size, &offset));
    EXPECT_EQ(size, 2);
    // m_one.zql takes block 2, so dm_two.ZQL starts at block 3, counted from the start of the
    // pack.
    EXPECT_EQ(offset, 3 * 2048);
    EXPECT_FALSE(packfile_find_in_pack("levels3.ypp", "dm_two.zql", &size, &offset));

    std::vector<char> whole(static_cast<size_t>(packfile_get(0)->pack_size));
    EXPECT_FALSE(
        packfile_read_whole(whole.data(), static_cast<int>(whole.size()) - 1, "levels2.ypp"));
    ASSERT_TRUE(packfile_read_whole(whole.data(), static_cast<int>(whole.size()), "levels2.ypp"));
    EXPECT_EQ(whole[offset], '2');

    char *list = nullptr;
    int count = 0;
    EXPECT_EQ(packfile_list_files("zql,tbl", &list, &count, nullptr), 1);
    std::vector<std::string> names;
    // The list is a run of NUL-terminated names closed by an empty one, and the caller frees it.
    // Names keep the case they have in the pack.
    for (char *p = list; *p; p += strlen(p) + 1)
        names.push_back(p);
    free(list);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(names,
              (std::vector<std::string>{"m_one.zql", "dm_two.ZQL", "x.tbl", "ctf_three.zql"}));
    packfile_list_files("zqlx", &list, &count, "levels3.ypp"); // only three letters count
    EXPECT_EQ(count, 1);
    free(list);

    yfile f;
    ASSERT_TRUE(yfile_locate(f, "ctf_three.zql", 0));
    char path[300];
    EXPECT_TRUE(yfile_get_packed_location(f, path, &offset, sizeof path));
    EXPECT_EQ(std::string(path), std::string(yfile_root()) + "levels3.ypp");
    EXPECT_EQ(offset, 2 * 2048);
    EXPECT_FALSE(yfile_get_packed_location(f, path, &offset, 5));
}

TEST(PackHash, SignedBytesAndAbsoluteValue) {
    // Worked by hand: h = rotl(h, 5) ^ c over lower-cased signed bytes.
    EXPECT_EQ(packfile_hash_name("a"), 97u);
    EXPECT_EQ(packfile_hash_name("AB"), (97u << 5) ^ 98u);
    // 0xE9 is -23 as a signed byte: h = -23, |h| = 23.
    EXPECT_EQ(packfile_hash_name("\xE9"), 23u);
}

namespace {
// A separate function is needed because a skip and a fatal failure both return from the function
// they are in.
void needs_a_root_that_is_not_there() {
    SKIP_UNLESS(std::filesystem::exists(CINDRATH_BINARY_DIR "/no such root/tables.ypp"),
                "the runnable root has not been built");
    ADD_FAILURE() << "went on without the root";
}
} // namespace

// A developer's partial build skips what needs the runnable root; the test
// command forbids skips, and there a missing root fails the test.
TEST(SampleRoot, MissingItFailsWhereSkipsAreForbidden) {
    const char *was = std::getenv("CINDRATH_NO_SKIPS");
    // A copy is needed, since the setenv below may invalidate the pointer from getenv.
    const std::string saved = was ? was : "";
    setenv("CINDRATH_NO_SKIPS", "1", 1);
    EXPECT_FATAL_FAILURE(needs_a_root_that_is_not_there(),
                         "the runnable root has not been built (CINDRATH_NO_SKIPS is set)");
    // Puts the old setting back for the tests that follow; a variable that was unset is removed
    // again.
    if (was)
        setenv("CINDRATH_NO_SKIPS", saved.c_str(), 1);
    else
        unsetenv("CINDRATH_NO_SKIPS");
}

TEST(SampleRoot, MountsTheTenBuiltPacks) {
    std::filesystem::path game = std::filesystem::path(CINDRATH_BINARY_DIR) / "game";
    SKIP_UNLESS(std::filesystem::exists(game / "tables.ypp"),
                "the runnable root has not been built");
    // This test has no fixture, so it stops whatever ran before and starts on the built root
    // itself.
    yfile_shutdown();
    yfile_init(game.c_str(), true);
    EXPECT_EQ(packfile_num_packs(), 10);
    register_game_path_types();
    yfile f;
    EXPECT_GT(yfile_size(f, "tables.ypp", 0), 0);
    yfile_shutdown();
}
