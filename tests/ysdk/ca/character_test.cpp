#include "tests/ysdk/ca/ca_fixture.h"
#include "tools/y3c_writer.h"

#include <gtest/gtest.h>

namespace {

using CharacterTest = CaRoot;

bool read_bones(base_character &c, const std::vector<uint8_t> &body, const char **why) {
    return character_read_bones(c, body.data(), (int)body.size(), why);
}

TEST_F(CharacterTest, BonesReadNormalisedAndOrderedByDepth) {
    // Two roots; the later one is the root bone. Bone 0 hangs from bone 3.
    std::vector<y3c_bone> bones = {
        {"Hand", {0, 0, 0, 2}, {1, 2, 3}, 3},
        {"pelvis", {0, 0, 0, 1}, {0, 0, 0}, -1},
        {"PROP_ROOT", {0, 0, 0, 1}, {0, 0, 0}, -1},
        {"ArmUpper", {0, 3, 0, 4}, {0, 1, 0}, 2},
    };
    base_character *c = skeleton({});
    const char *why = "";
    ASSERT_TRUE(read_bones(*c, y3c_bone_body(bones), &why)) << why;
    EXPECT_EQ(c->bone_count, 4);
    EXPECT_EQ(c->root_bone, 2);
    EXPECT_STREQ(c->bones[3].name, "armupper");
    const uint8_t order[4] = {1, 2, 3, 0};
    EXPECT_TRUE(std::equal(order, order + 4, c->eval_order));
    // (0, 3, 0, 4) is made (0, 0.6, 0, 0.8): a turn whose cosine is 0.28.
    EXPECT_NEAR(c->bones[3].base.rot.rvec.x, 0.28f, 1e-6f);
    EXPECT_EQ(c->bones[0].base.rot.rvec.x, 1.0f);
    EXPECT_EQ(c->bones[0].base.pos.z, 3.0f);
    EXPECT_EQ(character_find_tag(c, "ARMUPPER"), 3);
    EXPECT_EQ(character_find_bone_containing(c, "arm"), 3);
    EXPECT_EQ(character_find_bone_containing(c, "Arm"), -1) << "case matters";
    EXPECT_EQ(character_find_tag(c, "nothing"), -1);
}

TEST_F(CharacterTest, DamagedBoneChunksAreRefused) {
    const y3c_bone root = {"root", {0, 0, 0, 1}, {0, 0, 0}, -1};
    struct row {
        const char *what;
        std::vector<uint8_t> body;
    };
    std::vector<row> rows;
    rows.push_back({"51 bones", y3c_bone_body(std::vector<y3c_bone>(51, root))});
    rows.push_back({"zero rotation", y3c_bone_body({root, {"a", {0, 0, 0, 0}, {0, 0, 0}, 0}})});
    rows.push_back({"parent past the bones", y3c_bone_body({root, {"a", {0, 0, 0, 1}, {}, 2}})});
    rows.push_back({"parent below -1", y3c_bone_body({root, {"a", {0, 0, 0, 1}, {}, -2}})});
    rows.push_back({"its own parent", y3c_bone_body({root, {"a", {0, 0, 0, 1}, {}, 1}})});
    rows.push_back({"a loop", y3c_bone_body({root,
                                             {"a", {0, 0, 0, 1}, {}, 2},
                                             {"b", {0, 0, 0, 1}, {}, 3},
                                             {"c", {0, 0, 0, 1}, {}, 1}})});
    rows.push_back({"count beyond the chunk", y3c_bone_body({root, root}, 3)});
    rows.push_back({"no count", {1, 0}});
    for (const row &r : rows) {
        base_character *c = skeleton({});
        const char *why = nullptr;
        EXPECT_FALSE(read_bones(*c, r.body, &why)) << r.what;
        EXPECT_TRUE(why) << r.what;
        EXPECT_EQ(c->bone_count, 0) << r.what;
        c->flags = 0;
    }
    base_character *c = skeleton({});
    const char *why = nullptr;
    EXPECT_TRUE(read_bones(*c, y3c_bone_body({}, -4), &why)) << "no bones";
    EXPECT_EQ(c->bone_count, 0);
    EXPECT_TRUE(read_bones(*c, y3c_bone_body(std::vector<y3c_bone>(50, root)), &why));
}

} // namespace
