// The save image's layout: every block at its place with its capacity and
// count, and the bytes of a save file the game writes, read at the
// format's own offsets (a second level's slot begins at 183672).
#include "save_fixture.h"

#include "tools/svl_writer.h"

#include <cstring>

namespace {

// Copies four bytes in the host's byte order, so the offset needs no alignment. The range isn't
// checked, so the tests assert the buffer's size before they read.
uint32_t u32_at(const std::vector<uint8_t> &b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

float float_at(const std::vector<uint8_t> &b, size_t at) {
    float v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// Reads up to the first zero byte, so a field without its terminator would run on into the next
// one and fail the compare.
std::string text_at(const std::vector<uint8_t> &b, size_t at) {
    return std::string(reinterpret_cast<const char *>(b.data() + at));
}

// A file that can't be opened gives an empty vector, which the caller's size check reports. The
// buffer is larger than an image's 484056 bytes, so a file that is too long shows its extra bytes
// instead of being cut to the right size.
std::vector<uint8_t> read_all(const std::string &path) {
    std::vector<uint8_t> out;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    out.resize(600000);
    out.resize(std::fread(out.data(), 1, out.size(), f));
    std::fclose(f);
    return out;
}

} // namespace

TEST(SaveLayout, BlocksLieWhereTheFormatPutsThem) {
    // The blocks follow one another without gaps: 64 + 192 = 256, where the second begins, and the
    // last ends at 99976 + 128 = 100104, where the counts start. Clutter's count takes two bytes,
    // 100114 and 100115.
    struct {
        int block, offset, bytes, count_at, count_bytes;
    } want[] = {
        {SAVE_BLOCK_GOAL_CREATE, 64, 192, 100104, 1},
        {SAVE_BLOCK_ALARM_SIREN, 256, 192, 100105, 1},
        {SAVE_BLOCK_WHEN_DEAD, 448, 480, 100106, 1},
        {SAVE_BLOCK_CYCLIC_TIMER, 928, 384, 100107, 1},
        {SAVE_BLOCK_MAKE_INVULNERABLE, 1312, 192, 100108, 1},
        {SAVE_BLOCK_EVENTS, 1504, 640, 100109, 1},
        {SAVE_BLOCK_BOLT_EMITTERS, 2144, 128, 100110, 1},
        {SAVE_BLOCK_ENTITIES, 2272, 34304, 100112, 1},
        {SAVE_BLOCK_ITEMS, 36576, 5120, 100113, 1},
        {SAVE_BLOCK_CLUTTER, 41696, 12288, 100114, 2},
        {SAVE_BLOCK_TRIGGERS, 53984, 3456, 100116, 1},
        {SAVE_BLOCK_MOVERS, 57440, 12288, 100117, 1},
        {SAVE_BLOCK_REGIONS, 69728, 256, 100118, 1},
        {SAVE_BLOCK_GOAL_NAMES, 69984, 200, 100119, 1},
        {SAVE_BLOCK_DECALS, 70184, 6400, 100111, 1},
        {SAVE_BLOCK_WEAPONS, 76584, 1216, 100120, 1},
        {SAVE_BLOCK_BLOOD_SPLATS, 77800, 288, 100121, 1},
        {SAVE_BLOCK_CORPSES, 78088, 17024, 100122, 1},
        {SAVE_BLOCK_CRATERS, 95112, 4096, 100123, 1},
        {SAVE_BLOCK_GLASS, 99208, 512, 100124, 1},
        {SAVE_BLOCK_KEPT_ENTITY_UIDS, 99720, 256, 100125, 1},
        {SAVE_BLOCK_DELETED_EVENTS, 99976, 128, 100126, 1},
    };
    // A block added to the enum without a row here stops the test.
    ASSERT_EQ(std::size(want), size_t(SAVE_NUM_BLOCKS));
    for (const auto &w : want) {
        const save_block_layout &b = save_blocks[w.block];
        EXPECT_EQ(b.offset, w.offset) << w.block;
        EXPECT_EQ(b.record_size * b.capacity, w.bytes) << w.block;
        EXPECT_EQ(b.count_at, w.count_at) << w.block;
        EXPECT_EQ(b.count_bytes, w.count_bytes) << w.block;
    }
    // An image is the header and four slots: 83544 + 4 * 100128 = 484056.
    EXPECT_EQ(SAVE_HEADER_SIZE, 83544);
    EXPECT_EQ(SAVE_SLOT_SIZE, 100128);
    EXPECT_EQ(SAVE_IMAGE_SIZE, 484056);
}

TEST_F(SaveRoot, AFileTheGameWritesHasTheFormatsBytes) {
    cut_crater({4, 0, 4});
    level.level_time = 12.5f;
    // The first level is left through a transition, the second saved.
    ASSERT_TRUE(save_level_transition());
    // Loading starts the crater list afresh, so the crater cut above belongs to slot 0 alone.
    load("two.zql");
    level.play_time = 300.0f;
    level.countdown = 20.0f;
    std::snprintf(level.title, sizeof level.title, "%s",
                  "A title longer than the forty-seven characters a save keeps");
    ASSERT_TRUE(save_game_write("one.svl", nullptr));

    std::vector<uint8_t> b = read_all(path("one.svl"));
    ASSERT_EQ(b.size(), 484056u);
    EXPECT_EQ(u32_at(b, 0), 83544u);
    EXPECT_EQ(u32_at(b, 4), 0x10009u);
    EXPECT_EQ(u32_at(b, 8), 2u);
    EXPECT_EQ(text_at(b, 12), "one.zql");
    EXPECT_EQ(text_at(b, 44), "two.zql");
    // The field covers bytes 140 to 187, 47 characters and a zero; the next one begins at 188.
    EXPECT_EQ(text_at(b, 140), std::string(level.title).substr(0, 47));
    EXPECT_EQ(u32_at(b, 188), 1u);
    EXPECT_EQ(float_at(b, 192), 300.0f);
    EXPECT_EQ(float_at(b, 196), 20.0f);

    // Slot 0: the level left, with its crater.
    EXPECT_EQ(text_at(b, 83544), "one.zql");
    EXPECT_EQ(u32_at(b, 83544 + 32), 100128u);
    EXPECT_EQ(float_at(b, 83544 + 36), 12.5f);
    EXPECT_EQ(b[83544 + 100123], 1);
    EXPECT_EQ(b[83544 + 95112], 0);                        // the cutter shape
    EXPECT_EQ(u32_at(b, 83544 + 95112 + 4), 0u);           // the room
    // Two corners of three floats each lie at 40 and 52 in the slot, so + 4 picks y. They end at
    // 64, where the first block starts.
    EXPECT_LT(float_at(b, 83544 + 40 + 4), -0.5f);         // the crater dug below the floor
    EXPECT_NEAR(float_at(b, 83544 + 52 + 4), 4.0f, 0.01f); // the room's top

    // Slot 1 at 83544 + 100128: the level saved, no crater yet.
    EXPECT_EQ(text_at(b, 183672), "two.zql");
    EXPECT_EQ(u32_at(b, 183672 + 32), 100128u);
    EXPECT_EQ(b[183672 + 100123], 0);
    // The header and two slots end here: 83544 + 2 * 100128 = 283800. A zero means the third
    // slot's name is empty.
    EXPECT_EQ(u32_at(b, 283800), 0u); // no third slot
}

TEST(SaveLayout, TheWriterPutsFieldsAtTheFormatsOffsets) {
    svl_file f;
    svl_slot a, b;
    a.level = "alpha.zql";
    b.level = "beta.zql";
    // 300 is 0x012C, too large for one byte: 44 goes to 100114 and 1 to 100115. This count comes
    // without records, while the craters below get a record without a count, and the writer must
    // store 1 for them.
    b.blocks[SAVE_BLOCK_CLUTTER].count = 300;
    b.blocks[SAVE_BLOCK_CRATERS].records = svl_crater_record({});
    f.slots = {a, b};
    f.current = 1;
    f.log_texts = {"first line"};
    std::vector<uint8_t> bytes = svl_build(f);
    ASSERT_EQ(bytes.size(), 484056u);
    EXPECT_EQ(u32_at(bytes, 8), 2u);
    EXPECT_EQ(text_at(bytes, 44), "beta.zql");
    EXPECT_EQ(text_at(bytes, 62406), "first line");
    EXPECT_EQ(u32_at(bytes, 83528), 1u);
    EXPECT_EQ(text_at(bytes, 183672), "beta.zql");
    EXPECT_EQ(bytes[183672 + 100114], 300 & 0xFF);
    EXPECT_EQ(bytes[183672 + 100115], 300 >> 8);
    EXPECT_EQ(bytes[183672 + 100123], 1);
    EXPECT_EQ(float_at(bytes, 183672 + 95112 + 28), 1.0f); // the crater's scale
}
