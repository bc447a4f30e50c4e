#include "g_solid/types.h"
#include "gamesrc/object/object.h"
#include "gamesrc/save_restore/save_pack.h"

#include <gtest/gtest.h>

#include <limits>

TEST(SavePack, PositionsAreStepsOfTheLevelBox) {
    g_solid s{};
    s.bbox_min = {-10, 0, 0};
    s.bbox_max = {10, 4, 0}; // flat along z
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct {
        vector p;
        uint16_t x, y, z;
    } cases[] = {
        {{-10, 0, 0}, 0, 0, 0},
        {{0, 1, 0}, 32768, 16384, 0},
        {{10, 4, 0}, 65535, 65535, 0}, // the far corner stops at the last step
        {{-5, 3.9999f, 0}, 16384, 65534, 0},
        {{11, 1, 0}, 0, 0, 0}, // outside
        {{0, 1, 0.5f}, 0, 0, 0},
        {{nan, 1, 0}, 0, 0, 0},
    };
    for (const auto &t : cases) {
        uint16_t out[3] = {9, 9, 9};
        save_pack_pos(&s, t.p, out);
        EXPECT_EQ(out[0], t.x) << t.p.x << " " << t.p.y;
        EXPECT_EQ(out[1], t.y) << t.p.x << " " << t.p.y;
        EXPECT_EQ(out[2], t.z) << t.p.x << " " << t.p.y;
    }
    const uint16_t packed[3] = {49152, 8192, 65535};
    vector p;
    save_unpack_pos(&s, packed, p);
    EXPECT_EQ(p.x, 5.0f);
    EXPECT_EQ(p.y, 0.5f);
    EXPECT_EQ(p.z, 0.0f);
}

TEST(SavePack, ValuesTruncateToTheirStepsAndStopAtTheEnds) {
    struct {
        float v;
        int16_t x32, x8;
    } cases[] = {
        {1.0f, 32, 8},         {-0.03f, 0, 0},          {0.99f, 31, 7},
        {-2.2f, -70, -17},     {2000.0f, 32767, 16000}, {-5000.0f, -32768, -32768},
        {5000.0f, 32767, 32767},
    };
    for (const auto &t : cases) {
        EXPECT_EQ(save_pack_coord_x32(t.v), t.x32) << t.v;
        EXPECT_EQ(save_pack_float_x8(t.v), t.x8) << t.v;
    }
    int16_t v[3];
    save_pack_vector({1.5f, -0.25f, 3}, v);
    EXPECT_EQ(v[0], 48);
    EXPECT_EQ(v[1], -8);
    vector back;
    save_unpack_vector(v, back);
    EXPECT_EQ(back.y, -0.25f);
    EXPECT_EQ(save_unpack_float_x8(-17), -2.125f);
}

TEST(SavePack, FixupsTurnUidsIntoTheHandlesOfTheRestoredLevel) {
    obj_close();
    obj_init();
    obj_create_info info;
    object *a = obj_create(OBJ_ITEM, 0, -1, info, 0, nullptr);
    a->uid = 12;
    int32_t fields[3] = {5, 5, 5};
    save_clear_handle_fixups();
    save_add_handle_fixup(12, &fields[0]);
    save_add_handle_fixup(-1, &fields[1]);
    save_add_handle_fixup(13, &fields[2]);
    EXPECT_EQ(save_handle_fixup_count(), 3);
    save_resolve_handle_fixups();
    EXPECT_EQ(fields[0], a->handle);
    EXPECT_EQ(fields[1], -1);
    EXPECT_EQ(fields[2], -1);
    save_clear_handle_fixups();
    EXPECT_EQ(save_handle_fixup_count(), 0);
    obj_close();
}
