/*
 * Runs the bitmap manager on small image files built in memory: names and handles, pixel locks,
 * mip levels, animations on a clock the test sets, and files that are cut short or claim false
 * sizes. The usual path is put to write a file, bm_load for its handle, then queries or bm_lock on
 * that handle. The fixture gives each test an empty folder and a manager just restarted, so even
 * slot numbers can be foretold. A name that cannot be loaded still gets a handle, that of a
 * placeholder of type BM_TYPE_USER, which is how the tests tell a refused file.
 */
#include "bm_test_root.h"

#include "tools/images/sample_pictures.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/bmpman/targautils.h"

#include <cstring>

namespace {

// Byte i of the pixels is i * 3 + seed, modulo 256, so neighbours differ and a shifted or swapped
// read shows. The tests below work out expected values from this same pattern.
tga_fixture tga(int w, int h, int bpp, int seed = 1) {
    tga_fixture f;
    f.width = w;
    f.height = h;
    f.bpp = bpp;
    f.pixels.resize(size_t(w) * size_t(h) * size_t(bpp / 8));
    for (size_t i = 0; i < f.pixels.size(); i++)
        f.pixels[i] = uint8_t(i * 3 + size_t(seed));
    return f;
}

using BmManager = BmRoot;

TEST_F(BmManager, HandlesNamesAndTypes) {
    // The text after the last dot decides, in either case; "userbmap" is known as a whole, without
    // a dot.
    EXPECT_EQ(bm_type_from_ext("a.TGA"), BM_TYPE_TGA);
    EXPECT_EQ(bm_type_from_ext("x.y.pcx"), BM_TYPE_PCX);
    EXPECT_EQ(bm_type_from_ext("userbmap"), BM_TYPE_USER);
    EXPECT_EQ(bm_type_from_ext("noext"), BM_TYPE_NONE);
    EXPECT_EQ(bm_hash_name("ABC"), bm_hash_name("abc"));
    EXPECT_EQ(bm_hash_name(nullptr), -1);
    // h = tolower(c) ^ (h rotated left by 6), then |h| of it as a signed int.
    EXPECT_EQ(bm_hash_name("ab"), (97 << 6) ^ 98);
    EXPECT_EQ(bm_hash_name("wall.tga"), 0x6CBE83AA);
    EXPECT_EQ(bm_hash_name("Metal_DetailMap01.tga"), 0x53E648FE); // -0xAC19B702

    put("wall.tga", tga_fixture_bytes(tga(8, 4, 24)));
    bm_handle h = bm_load("wall.tga", -1, true);
    ASSERT_GE(h, 0);
    EXPECT_EQ(h % BM_MAX_BITMAPS, 0); // head of the free list
    EXPECT_EQ(h / BM_MAX_BITMAPS, 1); // first signature
    // Names are matched without regard to case, so this finds the loaded bitmap and makes no
    // second one.
    EXPECT_EQ(bm_load("WALL.TGA", -1, true), h);
    int w, hh;
    bm_get_size(h, &w, &hh);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(hh, 4);
    EXPECT_EQ(bm_get_format(h), BM_FORMAT_BGR24);
    // 8 x 4 pixels of 3 bytes.
    EXPECT_EQ(bm_get_data_size(h), 96);
    EXPECT_STREQ(bm_get_filename(h), "wall.tga");
    // A bad handle still writes both outputs, as zeros, so the old 8 and 4 do not linger.
    bm_get_size(-1, &w, &hh);
    EXPECT_EQ(w + hh, 0);
    EXPECT_EQ(bm_get_type(-1), 0);
    EXPECT_EQ(bm_get_data_size(-1), -1);

    // A released slot goes to the tail of the free list; its stale handle
    // no longer names anything, and its name can be loaded again.
    bm_release(h);
    EXPECT_EQ(bm_get_format(h), 0);
    bm_handle again = bm_load("wall.tga", -1, true);
    ASSERT_GE(again, 0);
    EXPECT_NE(again, h);
    // Slot 0 went to the tail on release, so the next load takes slot 1, the new head.
    EXPECT_EQ(again % BM_MAX_BITMAPS, 1);
}

TEST_F(BmManager, MissingFileGivesNamedCheckerboard) {
    bm_handle h = bm_load("nothere.tga", -1, true);
    ASSERT_GE(h, 0);
    EXPECT_EQ(bm_get_type(h), BM_TYPE_USER);
    int w, hh;
    bm_get_size(h, &w, &hh);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(hh, 32);
    EXPECT_EQ(bm_get_format(h), BM_FORMAT_BGR24);
    // The placeholder takes the name that was asked for, so a second load finds it instead of
    // looking for the file again.
    EXPECT_EQ(bm_load("nothere.tga", -1, true), h);
    EXPECT_TRUE(bm_is_named_user_bitmap(h));
    EXPECT_TRUE(bm_is_named_user_bitmap(-1));
    uint8_t *px;
    // A placeholder reports its format but has no pixels. Callers must test the pointer too, not
    // just a nonzero return.
    EXPECT_EQ(bm_lock(h, &px, nullptr), BM_FORMAT_BGR24);
    EXPECT_EQ(px, nullptr);
}

TEST_F(BmManager, YbmTwinIsPreferred) {
    ybm_fixture y;
    y.width = 2;
    y.height = 2;
    y.format_code = 2;
    y.frames = {{1, 2, 3, 4}};
    put("sign.ybm", ybm_fixture_bytes(y));
    put("sign.tga", tga_fixture_bytes(tga(2, 2, 24)));
    bm_handle h = bm_load("sign.tga", -1, true);
    EXPECT_EQ(bm_get_type(h), BM_TYPE_YBM);
    // The bitmap answers to both names: asking for the .tga again, or for the .ybm itself, gives
    // the one handle.
    EXPECT_EQ(bm_load("sign.tga", -1, true), h);
    EXPECT_EQ(bm_load("sign.ybm", -1, true), h);
    uint8_t *px;
    ASSERT_EQ(bm_lock(h, &px, nullptr), BM_FORMAT_565);
    // Byte 6 is where the fourth 16-bit pixel starts, and its value is 4.
    EXPECT_EQ(bm_get16(px + 6), 4);
    bm_unload(h);
}

TEST_F(BmManager, LocksEveryType) {
    tga_fixture t = tga(4, 2, 32);
    put("t32.tga", tga_fixture_bytes(t));
    tga_fixture t8 = tga(3, 3, 8);
    // TGA type 9 is run-length coded with a palette, so this file covers unpacking as well as the
    // colour map.
    t8.image_type = 9;
    // Two palette entries, though the pixels hold larger indexes; the lock must return the indexes
    // unchanged.
    t8.cmap_length = 2;
    t8.palette = {10, 20, 30, 40, 50, 60};
    put("t8.tga", tga_fixture_bytes(t8));
    tga_fixture t16 = tga(2, 2, 16);
    // The rows are flagged as bottom first, and the locked pixels must still match the fixture's
    // order.
    t16.top_first = false;
    put("t16.tga", tga_fixture_bytes(t16));

    pcx_fixture p;
    p.width = 3;
    p.height = 2;
    p.pixels = {1, 2, 3, 4, 5, 6};
    p.palette.assign(768, 7);
    put("p.pcx", pcx_fixture_bytes(p));

    ybm_fixture y;
    y.version = 1;
    y.width = 2;
    y.height = 1;
    y.format_code = 0;
    // With the top bit flipped, 0x0001 becomes 0x8001, stored low byte first as 01 80, and 0x8002
    // becomes 0x0002, stored as 02 00.
    y.frames = {{0x0001, 0x8002}};
    put("old.ybm", ybm_fixture_bytes(y));

    // Locking a movie gives the bytes of its file as they are, not decoded pictures, so the table
    // below expects the whole stream.
    put("clip.m2v", m2v_fixture_bytes(64, 48, 40));

    struct {
        const char *name;
        int format;
        std::vector<uint8_t> pixels;
    } cases[] = {
        {"t32.tga", BM_FORMAT_BGRA32, t.pixels},
        {"t8.tga", BM_FORMAT_PAL8, t8.pixels},
        {"t16.tga", BM_FORMAT_1555, t16.pixels},
        {"p.pcx", BM_FORMAT_PAL8, p.pixels},
        // Old stills store the alpha bit inverted.
        {"old.ybm", BM_FORMAT_1555, {0x01, 0x80, 0x02, 0x00}},
        {"clip.m2v", BM_FORMAT_1555, m2v_fixture_bytes(64, 48, 40)},
    };
    for (const auto &c : cases) {
        bm_handle h = bm_load(c.name, -1, true);
        ASSERT_GE(h, 0) << c.name;
        uint8_t *px = nullptr, *pal = nullptr;
        ASSERT_EQ(bm_lock(h, &px, &pal), c.format) << c.name;
        ASSERT_NE(px, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(px, px + c.pixels.size()), c.pixels) << c.name;
        // Only paletted formats hand out a palette; for the others the pointer is set to null.
        EXPECT_EQ(pal != nullptr, c.format == BM_FORMAT_PAL8) << c.name;
        bm_unload(h);
        uint8_t *after;
        // With its only lock given back, the bitmap drops its pixels but stays loaded, so the
        // handle can be locked again.
        bm_get_pixels(h, &after, nullptr);
        EXPECT_EQ(after, nullptr) << c.name;
    }
    uint8_t pal[768];
    bm_handle ph = bm_load("p.pcx", -1, true);
    // The palette can be had without a lock: the loop above has already unloaded this bitmap.
    bm_get_palette(ph, pal);
    EXPECT_EQ(pal[100], 7);
    uint8_t *px, *tp;
    bm_lock(bm_load("t8.tga", -1, true), &px, &tp);
    // Entry 1 ends with 60, the last byte in the file's palette. Entry 2 is past the two the file
    // has and reads as zero.
    EXPECT_EQ(tp[3 * 1 + 2], 60);
    EXPECT_EQ(tp[3 * 2], 0);
    // Loading by name returns the handle already locked, so this gives back the lock taken above.
    bm_unload(bm_load("t8.tga", -1, true));
}

TEST_F(BmManager, SecondLockSharesPixelsUntilLastUnload) {
    put("a.tga", tga_fixture_bytes(tga(2, 2, 24)));
    bm_handle h = bm_load("a.tga", -1, true);
    uint8_t *p1, *p2, *now;
    bm_lock(h, &p1, nullptr);
    bm_lock(h, &p2, nullptr);
    EXPECT_EQ(p1, p2);
    // Two locks were taken, so the first unload must leave the pixels where they are; only the
    // second frees them.
    bm_unload(h);
    bm_get_pixels(h, &now, nullptr);
    EXPECT_EQ(now, p1);
    bm_unload(h);
    bm_get_pixels(h, &now, nullptr);
    EXPECT_EQ(now, nullptr);
}

TEST_F(BmManager, ABitmapThatCannotBeHadIsToldOnceAndStoodInFor) {
    static std::string printed;
    // A static string keeps its text if the test runs again in the same process.
    printed.clear();
    bm_services s = bm_get_installed_services();
    s.print = [](const char *t) { printed += t; };
    bm_set_services(s);
    bm_handle h = bm_load("nowhere.tga", -1, true);
    EXPECT_GE(h, 0);
    EXPECT_EQ(bm_load("nowhere.tga", -1, true), h);
    // Two loads but one line: the second load finds the placeholder under that name and has
    // nothing to report.
    EXPECT_EQ(printed, "Bitmap nowhere.tga is missing or unreadable; a placeholder stands in\n");
}

TEST_F(BmManager, MalformedFilesNeverGiveUnreadPixels) {
    // Header claims more than the data holds: placeholder or a failed lock.
    auto tga_short = tga_fixture_bytes(tga(8, 8, 24));
    // The header asks for 8 x 8 x 3 = 192 bytes of pixels, and the data now ends short of that.
    tga_short.resize(tga_short.size() - 5);
    put("cut.tga", tga_short);
    ybm_fixture y;
    y.width = 4;
    y.height = 4;
    y.frames = {std::vector<uint16_t>(16, 1)};
    auto ybm = ybm_fixture_bytes(y);
    // One 16-bit pixel is missing from the end.
    ybm.resize(ybm.size() - 2);
    put("short.ybm", ybm);
    yaf_fixture a;
    a.width = 2;
    a.height = 2;
    a.frames = {std::vector<uint8_t>(12, 3), std::vector<uint8_t>(12, 4)};
    auto yaf = yaf_fixture_bytes(a);
    // Only the last frame is short, by a byte. The header still reads well, so the load succeeds
    // and the fault appears at the lock.
    yaf.resize(yaf.size() - 1);
    put("short.yaf", yaf);
    put("tiny.yaf", std::vector<uint8_t>(yaf.begin(), yaf.begin() + 30));
    put("empty.m2v", {});
    // 60000 x 60000 pixels of 2 bytes would be 7.2 billion bytes, while the file has none.
    put("huge.ybm", [] {
        ybm_fixture big;
        big.width = 60000;
        big.height = 60000;
        big.frames = {{}};
        return ybm_fixture_bytes(big);
    }());

    EXPECT_EQ(bm_get_type(bm_load("short.ybm", -1, true)), BM_TYPE_USER);
    EXPECT_EQ(bm_get_type(bm_load("tiny.yaf", -1, true)), BM_TYPE_USER);
    EXPECT_EQ(bm_get_type(bm_load("empty.m2v", -1, true)), BM_TYPE_USER);
    EXPECT_EQ(bm_get_type(bm_load("huge.ybm", -1, true)), BM_TYPE_USER);
    // Raw pixels the file cannot hold are refused with the header.
    EXPECT_EQ(bm_get_type(bm_load("cut.tga", -1, true)), BM_TYPE_USER);

    for (const char *name : {"short.yaf"}) {
        bm_handle h = bm_load(name, -1, true);
        ASSERT_GE(h, 0);
        EXPECT_NE(bm_get_type(h), BM_TYPE_USER) << name;
        // Starting from a pointer that is not null proves that the failed lock itself writes the
        // null.
        uint8_t *px = reinterpret_cast<uint8_t *>(1);
        EXPECT_EQ(bm_lock(h, &px, nullptr), 0) << name;
        EXPECT_EQ(px, nullptr);
    }
}

TEST_F(BmManager, SizesTheFileCannotHoldGetThePlaceholderBeforeAnyAllocation) {
    // Headers with sizes far past their few bytes of data: each once made an
    // allocation in proportion to its header, or wrapped its size in int.
    std::vector<uint8_t> odd_depth = tga_fixture_bytes(tga(4, 4, 24));
    // Byte 16 of a TGA header is the pixel depth, and 17 is none that TGA defines. Bytes 12 to 15
    // are width and height, here 0x7F7F = 32639 each.
    odd_depth[16] = 17;
    odd_depth[12] = odd_depth[13] = odd_depth[14] = odd_depth[15] = 0x7F;
    put("depth.tga", odd_depth);
    std::vector<uint8_t> wide = tga_fixture_bytes(tga(4, 4, 32));
    // Both sides become 0x7FFF = 32767. At 4 bytes a pixel that is 4294705156 bytes, which as a
    // signed 32-bit int would be -262140.
    wide[12] = wide[14] = 0xFF;
    wide[13] = wide[15] = 0x7F;
    put("wide.tga", wide);
    yaf_fixture a;
    a.width = 2;
    a.height = 2;
    a.bpp = 32;
    a.frames = {std::vector<uint8_t>(16, 1)};
    std::vector<uint8_t> yaf = yaf_fixture_bytes(a);
    put_le32(&yaf[8], 65535); // 65535 x 16385 x 4 wraps a 32-bit size
    put_le32(&yaf[12], 16385);
    put("wrap.yaf", yaf);
    put_le32(&yaf[8], 4000); // fits 32 bits, not the file
    put_le32(&yaf[12], 4000);
    put("big.yaf", yaf);
    put_le32(&yaf[8], 2);
    put_le32(&yaf[12], 2);
    put_le32(&yaf[16], 12); // a depth no format has
    put("depth.yaf", yaf);
    pcx_fixture p;
    p.width = p.height = 4;
    p.pixels.assign(16, 1);
    std::vector<uint8_t> pcx = pcx_fixture_bytes(p);
    // Byte 1 of a PCX header is the version. It goes back to 5 below, so that tall.pcx is refused
    // for its size and not for this.
    pcx[1] = 3;
    put("version.pcx", pcx);
    pcx[1] = 5;
    // Bytes 8 to 11 are the right and bottom edges, and 66 and 67 the bytes in a line, all now
    // 0xFFFF.
    pcx[8] = pcx[9] = pcx[10] = pcx[11] = 0xFF;
    pcx[66] = pcx[67] = 0xFF;
    put("tall.pcx", pcx);

    for (const char *name :
         {"depth.tga", "wide.tga", "wrap.yaf", "big.yaf", "depth.yaf", "version.pcx", "tall.pcx"}) {
        bm_handle h = bm_load(name, -1, true);
        ASSERT_GE(h, 0) << name;
        EXPECT_EQ(bm_get_type(h), BM_TYPE_USER) << name;
        // The placeholder keeps the name of the refused file, so later loads of that name find it.
        EXPECT_STREQ(bm_get_filename(h), name);
    }
    // Made bitmaps have the same cap, and no size wraps.
    EXPECT_EQ(bm_create(BM_FORMAT_BGRA32, 65535, 65535), -1);
    bm_handle made = bm_create(BM_FORMAT_565, 4096, 4096);
    EXPECT_EQ(bm_get_data_size(made), 4096 * 4096 * 2);
}

TEST_F(BmManager, MipLevelsAndTextureResolution) {
    put("wide.tga", tga_fixture_bytes(tga(256, 64, 24)));
    put("big.tga", tga_fixture_bytes(tga(512, 512, 16)));
    put("odd.tga", tga_fixture_bytes(tga(100, 64, 24)));
    put("sq.tga", tga_fixture_bytes(tga(64, 64, 24)));
    put("thin.tga", tga_fixture_bytes(tga(16, 64, 24)));
    bm_set_mipmapping(true);
    int w, h, count, mips;
    bm_get_info(bm_load("wide.tga", -1, true), &w, &h, &count, &mips);
    // The longer side sets the count: 256 halves to 1 in eight steps, so there are nine levels.
    EXPECT_EQ(mips, 9);
    bm_get_info(bm_load("big.tga", -1, true), &w, &h, &count, &mips);
    EXPECT_EQ(mips, 1);
    bm_get_info(bm_load("odd.tga", -1, true), &w, &h, &count, &mips);
    // A width of 100 is no power of two, so the picture keeps a single level.
    EXPECT_EQ(mips, 1);
    bm_handle sq = bm_load("sq.tga", -1, true);
    bm_handle thin = bm_load("thin.tga", -1, true);
    bm_get_info(sq, &w, &h, &count, &mips);
    EXPECT_EQ(mips, 7);
    // The count is in pixels over the whole chain: 4096 + 1024 + 256 + 64 + 16 + 4 + 1 = 5461.
    EXPECT_EQ(count, bm_mip_chain_size(64, 64, 7));
    // Loaded with generation off: one level even while the switch is on.
    put("nomip.tga", tga_fixture_bytes(tga(64, 64, 24)));
    bm_get_info(bm_load("nomip.tga", -1, false), &w, &h, &count, &mips);
    EXPECT_EQ(mips, 1);
    EXPECT_TRUE(bm_get_mipmapping());

    // Resolution level 1 drops the largest mip level of bitmaps already loaded: 64 becomes 32 and
    // seven levels become six. The picture 16 wide keeps its full size.
    bm_set_texture_resolution(1);
    bm_get_info(sq, &w, &h, &count, &mips);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 32);
    EXPECT_EQ(mips, 6);
    EXPECT_EQ(bm_get_resolution_level(sq), 1);
    bm_get_info(thin, &w, &h, &count, &mips);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 64);
    // The locked chain starts at the reduced size and is box filtered.
    uint8_t *px;
    ASSERT_EQ(bm_lock(sq, &px, nullptr), BM_FORMAT_BGR24);
    const auto src = tga(64, 64, 24).pixels;
    auto at = [&](int x, int y, int c) { return int(src[(size_t(y) * 64 + x) * 3 + c]); };
    // The four source bytes are 1, 10, 65 and 74, where 65 is 577 modulo 256. Their sum is 150,
    // and 150 / 4 gives 37.
    EXPECT_EQ(px[0], (at(0, 0, 0) + at(1, 0, 0) + at(0, 1, 0) + at(1, 1, 0)) / 4);
    bm_unload(sq);
    bm_set_texture_resolution(0);
    // The reduced size is not permanent: back at level 0 the same handle reports 64 again.
    bm_get_info(sq, &w, &h, &count, &mips);
    EXPECT_EQ(w, 64);
}

TEST_F(BmManager, MipFilesAndGeneratedLevels) {
    tga_fixture base = tga(4, 4, 32);
    for (size_t i = 0; i < base.pixels.size(); i += 4)
        base.pixels[i + 3] = 200;
    base.pixels[3] = 77;
    put("mip.tga", tga_fixture_bytes(base));
    tga_fixture level1 = tga(2, 2, 32, 9);
    // A file named with -mip1 supplies level 1. Its seed differs from the base picture's, so a
    // level made by filtering the base would not match.
    put("mip-mip1.tga", tga_fixture_bytes(level1));
    bm_set_mipmapping(true);
    bm_handle h = bm_load("mip.tga", -1, true);
    int w, hh, count, mips;
    bm_get_info(h, &w, &hh, &count, &mips);
    EXPECT_EQ(mips, 3);
    EXPECT_EQ(count, 16 + 4 + 1);
    uint8_t *px;
    ASSERT_EQ(bm_lock(h, &px, nullptr), BM_FORMAT_BGRA32);
    EXPECT_EQ(std::memcmp(px, base.pixels.data(), 64), 0);
    // Level 1 follows the base directly, at byte 4 x 4 x 4 = 64.
    EXPECT_EQ(std::memcmp(px + 64, level1.pixels.data(), 16), 0);
    // The 1x1 level: the average of level 1, alpha from level 1's first pixel.
    const auto &l = level1.pixels;
    // Byte 80 is 64 + 16, the start of the last level. The blues 9, 21, 33 and 45 average 27. The
    // alpha is 18, while an average would give 36.
    EXPECT_EQ(px[80], (l[0] + l[4] + l[8] + l[12]) / 4);
    EXPECT_EQ(px[83], l[3]);
    bm_unload(h);
}

TEST_F(BmManager, AnimationsFramesAndInstances) {
    yaf_fixture a;
    a.width = 2;
    a.height = 1;
    a.bpp = 16;
    a.fps = 10;
    for (int i = 0; i < 10; i++)
        a.frames.push_back(std::vector<uint8_t>(4, uint8_t(i)));
    put("spin.yaf", yaf_fixture_bytes(a));
    int frames, fps;
    bm_handle first = bm_load_anim_next("spin.yaf", &frames, &fps);
    bm_handle header = bm_load("spin.yaf", -1, true);
    // An animation takes a header slot followed by one slot for each frame, so frame i is header +
    // 1 + i.
    EXPECT_EQ(first, header + 1);
    EXPECT_EQ(frames, 10);
    EXPECT_EQ(fps, 10);
    // The first frame's handle answers for the whole animation, giving the header and ten frames.
    // A later frame answers just for itself, as a single picture.
    EXPECT_EQ(bm_get_anim_info(first, &frames, &fps), header);
    EXPECT_EQ(bm_get_anim_info(first + 3, &frames, &fps), first + 3);
    EXPECT_EQ(frames, 1);
    float secs;
    EXPECT_EQ(bm_get_frames(header, &secs), 10);
    EXPECT_FLOAT_EQ(secs, 1.0f);
    EXPECT_STREQ(bm_get_filename(first + 4), "spin.yaf");
    EXPECT_EQ(bm_get_memory_size(header, 2), 10 * 2 * 2);

    // Frame i's pixels come with one read of the whole file.
    uint8_t *px;
    for (int i = 0; i < 10; i++) {
        ASSERT_EQ(bm_lock(first + i, &px, nullptr), BM_FORMAT_565);
        EXPECT_EQ(px[0], i);
    }
    for (int i = 0; i < 10; i++)
        bm_unload(first + i);
    // The pixels are gone once each of the ten frames has been unloaded.
    bm_get_pixels(first, &px, nullptr);
    EXPECT_EQ(px, nullptr);

    // Through the header the animation runs on the shared clock.
    now_ms = 1250;
    // 1250 ms at 10 fps is frame 12, and 12 modulo 10 is 2.
    EXPECT_EQ(bm_get_slot(header), bm_get_slot(first + 2));
    ASSERT_EQ(bm_lock(header, &px, nullptr), BM_FORMAT_565);
    EXPECT_EQ(px[0], 2);
    bm_free_pixels(header, true);

    now_ms = 1000;
    // Each instance counts time from its creation, here at 1000 ms, with its own speed, first
    // frame and way of ending. It shares the frames of the animation, so right now its slot is
    // that of a frame, not a new one.
    bm_handle once = bm_create_anim_instance(header, 1.0f, 0, BM_ANIM_ONCE);
    bm_handle loop = bm_create_anim_instance(header, 2.0f, 0, BM_ANIM_LOOP);
    bm_handle pong = bm_create_anim_instance(header, 1.0f, 0, BM_ANIM_PINGPONG);
    bm_handle late = bm_create_anim_instance(header, 1.0f, 5, BM_ANIM_ONCE);
    ASSERT_TRUE(once & BM_INSTANCE_BIT);
    EXPECT_EQ(bm_get_slot(once), bm_get_slot(first));
    EXPECT_EQ(bm_get_slot(loop), bm_get_slot(first));
    EXPECT_EQ(bm_get_slot(pong), bm_get_slot(first));
    EXPECT_EQ(bm_get_slot(late), bm_get_slot(first + 5));
    now_ms = 2300; // 13 frames at 10 fps, 26 at 20
    EXPECT_EQ(bm_get_slot(once), -1);
    // At double speed 26 frames have passed, and 26 modulo 10 is 6. For the ping-pong below,
    // header + 7 is also frame 6, since frames begin at header + 1.
    EXPECT_EQ(bm_get_slot(loop), bm_get_slot(first + 6));
    // Ping-pong: frame 13 is r = 3 of the cycle, odd, shown as header + 10 - 3.
    EXPECT_EQ(bm_get_slot(pong), bm_get_slot(header + 7));
    now_ms = 1000;
    EXPECT_EQ(bm_get_slot(once), -1); // finished stays finished
    EXPECT_STREQ(bm_get_filename(loop), "spin.yaf");
    // A user byte set through an instance lands on the animation it plays, so the header and its
    // instances share one value.
    bm_set_user_byte(loop, 9);
    EXPECT_EQ(bm_get_user_byte(header), 9);
    bm_release(loop);
    EXPECT_EQ(bm_get_slot(loop), -1);
}

TEST_F(BmManager, YbmAnimationAndDroppedLevels) {
    ybm_fixture y;
    y.width = 2;
    y.height = 2;
    y.format_code = 0;
    y.fps = 5;
    y.version = 3;
    y.extra_mips = 1;
    // Each frame has its 2 x 2 pixels and then the single pixel of its extra mip level, five
    // values in all.
    y.frames = {{1, 1, 1, 1, 0x8005}, {2, 2, 2, 2, 6}, {3, 3, 3, 3, 7}};
    put("a.ybm", ybm_fixture_bytes(y));
    int frames, fps;
    bm_handle first = bm_load_anim_next("a.ybm", &frames, &fps);
    EXPECT_EQ(frames, 3);
    EXPECT_EQ(fps, 5);
    uint8_t *px;
    ASSERT_EQ(bm_lock(first + 1, &px, nullptr), BM_FORMAT_1555);
    // Animations always store the alpha bit inverted.
    EXPECT_EQ(bm_get16(px), 0x8002);
    // The mip pixel lies after four 2-byte pixels, at byte 8, and its alpha bit is flipped too: 6
    // becomes 0x8006.
    EXPECT_EQ(bm_get16(px + 8), 0x8006);
    bm_free_pixels(first, true);

    ybm_fixture s;
    s.width = 32;
    s.height = 32;
    s.extra_mips = 2;
    s.format_code = 2;
    // Levels of 32, 16 and 8 are filled with 1, 2 and 3, so the first locked pixel tells which
    // level the bitmap starts at.
    std::vector<uint16_t> chain;
    for (int i = 0; i < 32 * 32; i++)
        chain.push_back(1);
    for (int i = 0; i < 16 * 16; i++)
        chain.push_back(2);
    for (int i = 0; i < 8 * 8; i++)
        chain.push_back(3);
    s.frames = {chain};
    put("s.ybm", ybm_fixture_bytes(s));
    // Level 2 skips the two larger sizes. The 8 x 8 level is all that is left, hence one mip level
    // and the value 3.
    bm_set_texture_resolution(2);
    bm_handle h = bm_load("s.ybm", -1, true);
    int w, hh, count, mips;
    bm_get_info(h, &w, &hh, &count, &mips);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(mips, 1);
    ASSERT_EQ(bm_lock(h, &px, nullptr), BM_FORMAT_565);
    EXPECT_EQ(bm_get16(px), 3);
    bm_unload(h);
}

TEST_F(BmManager, UserBitmapsAndTextureResolutionCommand) {
    bm_handle u = bm_create(BM_FORMAT_4444, 64, 32);
    EXPECT_EQ(bm_get_data_size(u), 64 * 2 * 32);
    // Bitmaps from bm_create carry no name to look up, unlike placeholders, which are also
    // BM_TYPE_USER.
    EXPECT_FALSE(bm_is_named_user_bitmap(u));
    EXPECT_EQ(bm_find("USERBMAP"), -1);
    static std::string printed;
    bm_services s = bm_get_services();
    s.print = [](const char *t) { printed += t; };
    bm_set_services(s);
    // Each call moves one step down in quality, and the third comes round from low to high.
    bm_texture_res_cmd();
    bm_texture_res_cmd();
    bm_texture_res_cmd();
    EXPECT_EQ(printed, "Texture resolution set at medium!\nTexture resolution set at low!\n"
                       "Texture resolution set at high!\n");
}

} // namespace

namespace {

TEST_F(BmRoot, SamplePicturesLoadAndLock) {
    for (const sample_picture &p : sample_pictures())
        put(p.name, p.bytes);
    for (const sample_picture &p : sample_pictures()) {
        bm_handle h = bm_load(p.name.c_str(), -1, true);
        // A placeholder would have BM_TYPE_USER, so this type shows that the picture itself was
        // read.
        EXPECT_EQ(bm_get_type(h), BM_TYPE_TGA) << p.name;
        uint8_t *px;
        EXPECT_NE(bm_lock(h, &px, nullptr), 0) << p.name;
        bm_unload(h);
    }
    int w, h;
    ASSERT_TRUE(bm_get_file_info("demo-loading.tga", &w, &h));
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
}

} // namespace

namespace {

// Names data gives that name no bitmap the manager reads load as the
// placeholder, with a line that says why, as missing files do.
TEST_F(BmRoot, UnknownKindsAndUnreadablePcxGetThePlaceholder) {
    static std::string said;
    bm_services s = bm_get_installed_services();
    // The text is replaced, not added to, so said holds just the last line printed.
    s.print = [](const char *text) { said = text; };
    bm_set_services(s);
    const struct {
        const char *name;
        const char *line;
    } cases[] = {
        {"picture.bmp",
         "Bitmap picture.bmp is of no type the game reads; a placeholder stands in\n"},
        {"noextension",
         "Bitmap noextension is of no type the game reads; a placeholder stands in\n"},
        {"gone.pcx", "Bitmap gone.pcx is missing or unreadable; a placeholder stands in\n"},
    };
    for (const auto &c : cases) {
        said.clear();
        bm_handle h = bm_load(c.name, -1, true);
        EXPECT_GE(h, 0) << c.name;
        EXPECT_TRUE(bm_is_named_user_bitmap(-1)) << c.name;
        // Even a name of no known type is entered, so that it can be found afterwards.
        EXPECT_EQ(bm_find(c.name), h) << c.name;
        EXPECT_EQ(said, c.line);
        // bm_can_load speaks of the real file. The handle from bm_load cannot tell that, since it
        // is valid for a placeholder too.
        EXPECT_FALSE(bm_can_load(c.name, -1)) << c.name;
    }
}

} // namespace

namespace {

TEST_F(BmRoot, NameIndexSurvivesMoreNamesThanItHasEntries) {
    // Released names leave their entries for reuse, so lookups end and new
    // names keep finding room long after 40001 names have come and gone.
    char name[32];
    for (int i = 0; i < 41000; i++) {
        std::snprintf(name, sizeof name, "gone%d.tga", i);
        // No such file exists, so each pass enters a placeholder under a new name and then
        // releases it.
        bm_handle h = bm_load(name, -1, true);
        ASSERT_GE(h, 0) << i;
        bm_release(h);
    }
    EXPECT_EQ(bm_find("gone0.tga"), -1);
    bm_handle h = bm_load("kept.tga", -1, true);
    EXPECT_EQ(bm_find("KEPT.TGA"), h);
}

TEST_F(BmRoot, DedicatedServerReadsNoFiles) {
    put("real.tga", tga_fixture_bytes(tga(8, 8, 24)));
    bm_set_dedicated(true);
    bm_handle h = bm_load("real.tga", -1, true);
    // Set back at once, so that the checks below run in the normal mode.
    bm_set_dedicated(false);
    EXPECT_EQ(bm_get_type(h), BM_TYPE_USER);
    int w, hh;
    bm_get_size(h, &w, &hh);
    EXPECT_EQ(w, 32);
    // Once the placeholder has the name, the file is not tried again, even though reading is
    // allowed now.
    EXPECT_EQ(bm_load("real.tga", -1, true), h);
}

} // namespace

namespace {

TEST_F(BmRoot, DamagedFilesLoadAndLockSafely) {
    tga_fixture t = tga(8, 8, 32);
    // TGA type 10 is run-length coded true colour, so damage can also hit the packet lengths and
    // not just raw pixels.
    t.image_type = 10;
    ybm_fixture y;
    y.width = 8;
    y.height = 4;
    y.extra_mips = 2;
    // 8 x 4, 4 x 2 and 2 x 1 pixels make 32 + 8 + 2 = 42 values a frame.
    y.frames = {std::vector<uint16_t>(32 + 8 + 2, 5), std::vector<uint16_t>(42, 6)};
    yaf_fixture a;
    a.width = 4;
    a.height = 4;
    a.bpp = 24;
    a.frames = {std::vector<uint8_t>(48, 1), std::vector<uint8_t>(48, 2)};
    const std::pair<const char *, std::vector<uint8_t>> files[] = {{"tga", tga_fixture_bytes(t)},
                                                                   {"ybm", ybm_fixture_bytes(y)},
                                                                   {"yaf", yaf_fixture_bytes(a)}};
    // A fixed seed repeats the same damage on each run, so a failure can be reproduced.
    crt_srand(11);
    bm_set_mipmapping(true);
    int n = 0;
    for (const auto &[ext, good] : files)
        for (int i = 0; i < 120; i++) {
            auto d = good;
            // A third of the files are cut to a random length, which may be zero. The others get
            // two or three random bytes within the first 64, or within the file if it is shorter,
            // so the header is hit often.
            if (i % 3 == 0)
                d.resize(size_t(crt_rand()) % d.size());
            else
                for (int k = 0; k < 1 + i % 3; k++)
                    d[size_t(crt_rand()) % std::min<size_t>(d.size(), 64)] = uint8_t(crt_rand());
            char name[32];
            // The number runs on over the three kinds, so no load is answered by a bitmap left
            // from an earlier pass.
            std::snprintf(name, sizeof name, "d%d.%s", n++, ext);
            put(name, d);
            bm_handle h = bm_load(name, -1, true);
            ASSERT_GE(h, 0);
            int frames = 1;
            bm_get_anim_info(h, &frames, nullptr);
            // For an animation, f = 0 is the header and 1 to frames are the frames themselves. A
            // still picture is locked once.
            for (int f = 0; f <= (frames > 1 ? frames : 0); f++) {
                uint8_t *px;
                // Both tests are needed: damage may make the lock fail with 0, while a placeholder
                // gives a format with null pixels.
                if (bm_lock(h + f, &px, nullptr) && px) {
                    int w, hh, count, mips;
                    bm_get_info(h + f, &w, &hh, &count, &mips);
                    // Every byte the lock promises lies inside its buffer.
                    unsigned sum = 0;
                    // count is in pixels over all mip levels, so it is scaled by the bytes in each
                    // pixel.
                    for (int b = 0; b < count * bm_bytes_per_pixel(bm_get_format(h + f)); b++)
                        sum += px[b];
                    // Any sum passes; what matters is that the reads above stay inside the buffer.
                    EXPECT_GE(sum, 0u);
                }
                // This also runs after a failed lock, so an unload with nothing locked must do no
                // harm.
                bm_unload(h + f);
            }
        }
}

} // namespace
