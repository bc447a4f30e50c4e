/*
 * Plays a ten-frame animation through the bm_anim_file calls and checks which frame each step of
 * time shows, then gives the player damaged files and memory full of stale values. The fixture
 * writes ten.yaf and replaces only the draw service, so drawing is recorded instead of done. A
 * player goes through ctor, open, start, then advance or play_frame, and dtor.
 */
#include "bm_test_root.h"

#include "ysdk/bmpman/anim.h"

#include <cstring>
#include <new>

namespace {

class AnimPlayer : public BmRoot {
  protected:
    // Static because the draw service is a lambda without captures; SetUp empties it for each
    // test.
    static inline std::vector<std::pair<bm_handle, bool>> drawn;

    void SetUp() override {
        BmRoot::SetUp();
        yaf_fixture f;
        f.width = 2;
        f.height = 2;
        f.bpp = 16;
        f.fps = 10;
        // 2 x 2 pixels of 2 bytes make 8 bytes, each holding its frame's number.
        for (int i = 0; i < 10; i++)
            f.frames.push_back(std::vector<uint8_t>(8, uint8_t(i)));
        put("ten.yaf", yaf_fixture_bytes(f));
        bm_services s = bm_get_services();
        s.draw = [](bm_handle h, int, int, bool scaled) { drawn.push_back({h, scaled}); };
        bm_set_services(s);
        drawn.clear();
    }
};

TEST_F(AnimPlayer, FramesFollowTheClock) {
    bm_anim_file a;
    bm_anim_file_ctor(a);
    ASSERT_EQ(bm_anim_file_open(a, "ten.yaf", false), 0);
    EXPECT_EQ(a.frames, 10);
    bm_anim_file_start(a, true);
    bm_handle first = bm_load_anim_next("ten.yaf", nullptr, nullptr);
    // 0.55 s at 10 fps is 5.5 frames, cut to frame 5; frame n has the handle first + n.
    EXPECT_EQ(bm_anim_file_advance(a, 0.55f), first + 5);
    EXPECT_EQ(bm_anim_file_get_bitmap(a), first);

    bm_anim_file_set_reverse(a, true);
    bm_anim_file_start(a, true);
    // Reversed, the count runs down from the last frame: 9 - 5 = 4.
    EXPECT_EQ(bm_anim_file_advance(a, 0.55f), first + 4);

    bm_anim_file_pause(a);
    EXPECT_EQ(bm_anim_file_advance(a, 5.0f), first + 4);
    bm_anim_file_unpause(a);

    bm_anim_file_set_reverse(a, false);
    bm_anim_file_set_scaled(a, true);
    bm_anim_file_start(a, true);
    EXPECT_EQ(bm_anim_file_play_frame(a, 0.95f), 0);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].first, first + 9);
    EXPECT_TRUE(drawn[0].second);
    // 0.95 + 0.1 s passes the 1.0 s length, so play stops and nothing more is drawn.
    EXPECT_EQ(bm_anim_file_play_frame(a, 0.1f), 0);
    EXPECT_FALSE(bm_anim_file_is_playing(a));
    EXPECT_EQ(drawn.size(), 1u);

    bm_anim_file_set_hold(a, true);
    bm_anim_file_start(a, true);
    EXPECT_EQ(bm_anim_file_advance(a, 3.0f), first + 9);
    bm_anim_file_set_hold(a, false);
    bm_anim_file_set_loop(a, true);
    // One second is a whole cycle, so looping lands on frame 0.
    EXPECT_EQ(bm_anim_file_advance(a, 1.0f), first);
    EXPECT_TRUE(bm_anim_file_is_playing(a));
    bm_anim_file_dtor(a);
}

TEST_F(AnimPlayer, RefusesWhatIsNoAnimation) {
    put("fake.yaf", std::vector<uint8_t>(40, 0));
    bm_anim_file a;
    bm_anim_file_ctor(a);
    EXPECT_EQ(bm_anim_file_open(a, "fake.yaf", false), -1);
    EXPECT_EQ(bm_anim_file_open(a, "none.yaf", false), -1);
    EXPECT_EQ(bm_anim_file_cache(a), -1);

    // A frame table pointing past the end reads nothing.
    yaf_fixture f;
    f.width = f.height = 2;
    f.bpp = 24;
    f.frames = {std::vector<uint8_t>(12, 1)};
    auto bytes = yaf_fixture_bytes(f);
    bytes[28] = 0xF0;
    put("bad.yaf", bytes);
    // Opened for streaming, the file passes here; the bad offset shows only when a frame is read.
    ASSERT_EQ(bm_anim_file_open(a, "bad.yaf", true), 0);
    uint8_t px[12];
    EXPECT_EQ(bm_anim_file_read_frame(a, 0, px, nullptr), -1);

    // A stream whose frames the file cannot hold asks for no buffer.
    put_le32(&bytes[8], 65535);
    put_le32(&bytes[12], 16385);
    // 65535 x 16385 x 4 is 4295163900, which wraps to 196604 in 32 bits.
    put_le32(&bytes[16], 32);
    put("wrap.yaf", bytes);
    EXPECT_EQ(bm_anim_file_open(a, "wrap.yaf", true), -1);
    put_le32(&bytes[8], 5000);
    put_le32(&bytes[12], 5000);
    put("big.yaf", bytes);
    EXPECT_EQ(bm_anim_file_open(a, "big.yaf", true), -1);
    EXPECT_EQ(bm_anim_file_cache(a), -1);
    bm_anim_file_dtor(a);
}

TEST_F(AnimPlayer, OpeningAPlayerNeverConstructedByHandTouchesNoOtherBitmap) {
    // A live bitmap whose handle, read as flags, says "streaming": a player
    // read before its fields were set would release it as its own.
    bm_handle other = -1;
    // Handles differ from one creation to the next, so some bitmap soon has the stream bit.
    for (int i = 0; i < 64 && !(other >= 0 && (other & BM_ANIM_FILE_STREAM)); i++)
        other = bm_create(BM_FORMAT_565, 2, 2);
    ASSERT_TRUE(other & BM_ANIM_FILE_STREAM);
    alignas(bm_anim_file) unsigned char raw[sizeof(bm_anim_file)];
    for (size_t i = 0; i + 4 <= sizeof raw; i += 4)
        std::memcpy(raw + i, &other, 4);
    // Without parentheses, new does not zero the object first.
    auto *a = new (raw) bm_anim_file;
    EXPECT_EQ(bm_anim_file_open(*a, "ten.yaf", false), 0);
    EXPECT_EQ(bm_get_type(other), BM_TYPE_USER);
    a->~bm_anim_file();
}

} // namespace
