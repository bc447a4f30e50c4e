/*
 * Tests how characters are read, first from bare bone chunks and then from whole files loaded by
 * name. The chunk tests hand bytes straight to character_read_bones and look at the bones, their
 * order and the reason given for a refusal. The file tests build a sample figure, damage one part
 * of it at a time, and check the loaded character, the error message and what stays in the table.
 * Others follow the references that characters hold on cached motions, and the fatal errors for a
 * missing character or a full table.
 */
#include "tests/ysdk/ca/ca_fixture.h"
#include "tools/characters/sample_figure.h"
#include "tools/y3c_writer.h"
#include "ysdk/mesh/mesh.h"
#include "ysdk/os/error.h"

#include <gtest/gtest.h>

namespace {

using CharacterTest = CaRoot;

// The body is the chunk's contents alone, with no file around it. On a refusal the reader leaves
// its reason in why.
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
    // An empty character that only claims a table slot; the reader fills in the bones.
    base_character *c = skeleton({});
    const char *why = "";
    ASSERT_TRUE(read_bones(*c, y3c_bone_body(bones), &why)) << why;
    EXPECT_EQ(c->bone_count, 4);
    EXPECT_EQ(c->root_bone, 2);
    // Names are stored in lower case. The tag lookup below ignores case, but the substring search
    // does not, so "Arm" finds nothing.
    EXPECT_STREQ(c->bones[3].name, "armupper");
    // Bones 1 and 2 are roots at depth 0 and keep their file order, bone 3 hangs from bone 2 at
    // depth 1, and bone 0 hangs from bone 3 at depth 2. A parent's matrix is thus ready before its
    // children need it.
    const uint8_t order[4] = {1, 2, 3, 0};
    EXPECT_TRUE(std::equal(order, order + 4, c->eval_order));
    // (0, 3, 0, 4) is made (0, 0.6, 0, 0.8): a turn whose cosine is 0.28.
    EXPECT_NEAR(c->bones[3].base.rot.rvec.x, 0.28f, 1e-6f);
    // (0, 0, 0, 2) scales to the identity rotation, while the position is taken as it stands.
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
    // One more than the 50 bones that are accepted at the end of this test.
    rows.push_back({"51 bones", y3c_bone_body(std::vector<y3c_bone>(51, root))});
    rows.push_back({"zero rotation", y3c_bone_body({root, {"a", {0, 0, 0, 0}, {0, 0, 0}, 0}})});
    // With two bones the valid parents are -1, 0 and 1, so 2 is the first index past the end.
    rows.push_back({"parent past the bones", y3c_bone_body({root, {"a", {0, 0, 0, 1}, {}, 2}})});
    rows.push_back({"parent below -1", y3c_bone_body({root, {"a", {0, 0, 0, 1}, {}, -2}})});
    rows.push_back({"its own parent", y3c_bone_body({root, {"a", {0, 0, 0, 1}, {}, 1}})});
    // Each parent index is in range and none names its own bone, so only following the links from
    // 1 to 2 to 3 and back to 1 shows the fault.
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
        // A refused chunk must not leave a partly read skeleton behind.
        EXPECT_EQ(c->bone_count, 0) << r.what;
        // Gives the slot back, as skeleton() takes the first one without the used flag and has no
        // character to return once the table is full.
        c->flags = 0;
    }
    base_character *c = skeleton({});
    const char *why = nullptr;
    // A negative count is no error: it reads as a character without bones.
    EXPECT_TRUE(read_bones(*c, y3c_bone_body({}, -4), &why)) << "no bones";
    EXPECT_EQ(c->bone_count, 0);
    EXPECT_TRUE(read_bones(*c, y3c_bone_body(std::vector<y3c_bone>(50, root)), &why));
}

} // namespace

namespace {

// Puts whole character files into the private root, so that these tests go through character_load
// and its name lookup.
class CharacterFile : public CaRoot {
  protected:
    void put_character(const std::string &name, const y3m_file &f) {
        put_bytes(name, y3m_build(f));
    }
};

TEST_F(CharacterFile, SampleFigureReadsWithBonesTagsAndProps) {
    put_character("figure.y3c", figure_file());
    // The extension asked for is not the one on disk: figure.y3c is opened, yet the character
    // keeps the name exactly as given.
    base_character *c = character_load("Figure.chr");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->flags, CHARACTER_USED);
    EXPECT_STREQ(c->name, "Figure.chr");
    EXPECT_EQ(c->bone_count, 20);
    EXPECT_EQ(c->root_bone, 0);
    EXPECT_EQ(c->mesh_count, 1);
    ASSERT_TRUE(c->first_submesh && c->first_submesh->lod_set);
    EXPECT_EQ(c->first_submesh->lod_set->lod_count, 2);
    // Every parent comes before its children.
    int seen[CA_MAX_BONES] = {};
    for (int i = 0; i < c->bone_count; i++) {
        const int b = c->eval_order[i];
        if (c->bones[b].parent >= 0) {
            EXPECT_TRUE(seen[c->bones[b].parent]) << b;
        }
        seen[b] = 1;
    }
    // The base matrix takes the mesh into the bone's space.
    const int head = character_find_tag(c, "HEAD");
    EXPECT_EQ(head, figure_bone_index("head"));
    // A joint at height y gets the offset -y, which brings its rest position to the bone's origin.
    EXPECT_NEAR(c->bones[head].base.pos.y, -figure_rest_joints()[(size_t)head].y, 1e-6f);
    // Bones, then the seven sphere tags, then the props: the eye, the hands'
    // and the fire's.
    EXPECT_EQ(c->tag_count, 7);
    EXPECT_STREQ(c->tags[1].name, "chest");
    EXPECT_EQ(character_find_tag(c, "calf_r"), figure_bone_index("calf_r")) << "bones first";
    // Attachment indices run on through the three lists: bones are 0 to 19, tags 20 to 26, and the
    // props start at 27. Seven props make 34 in all.
    EXPECT_EQ(character_find_tag(c, "eye"), 27);
    EXPECT_EQ(character_attach_count(c), 34);
    matrix43 local;
    int bone = -1;
    // Here props are counted on their own, so prop 0 is the eye that has attachment index 27.
    ASSERT_TRUE(character_prop(c, 0, &local, &bone));
    EXPECT_EQ(bone, head);
    EXPECT_FLOAT_EQ(local.pos.z, 0.11f);

    // A character already loaded is returned as it is, not read into a second slot.
    EXPECT_EQ(character_find_or_load("Figure.chr", 0), c);
    EXPECT_TRUE(character_is_loaded("figure.y3c"));
    EXPECT_TRUE(character_is_loaded("FIGURE"));
    // The whole name has to match; a leading part is not enough.
    EXPECT_FALSE(character_is_loaded("figur"));
}

TEST_F(CharacterFile, KeepAndUnloadUnkept) {
    put_character("figure.y3c", figure_file());
    put_character("other.y3c", figure_file());
    base_character *kept = character_load("figure");
    base_character *other = character_load("other");
    put_motion("walk.zqa", figure_motion("walk"));
    // Both characters use the same cached motion, so it carries two references until one of them
    // is unloaded.
    character_load_skeleton(kept, "walk", true);
    character_load_skeleton(other, "walk", true);
    character_keep(kept);
    character_unload_unkept();
    EXPECT_TRUE(character_find("figure"));
    EXPECT_FALSE(character_find("other"));
    EXPECT_EQ(kept->motions[0]->references, 1) << "the other's reference went with it";
    // This drops the last reference, and the motion leaves the cache with it.
    EXPECT_EQ(character_unload(kept, false), 1);
    EXPECT_EQ(motion_cache_used(), 0);
}

TEST_F(CharacterFile, DamagedFilesAreRefused) {
    struct row {
        const char *what;
        std::vector<uint8_t> bytes;
    };
    std::vector<row> rows;
    {
        y3m_file f = figure_file();
        f.chunks.push_back(f.chunks[1]);
        // The count is raised along with the extra chunk, so the two agree and the second submesh
        // itself is what gets refused.
        f.submesh_count = 2;
        rows.push_back({"a second submesh", y3m_build(f)});
    }
    {
        y3m_file f = figure_file();
        f.chunks.erase(f.chunks.begin() + 1);
        rows.push_back({"no submesh", y3m_build(f)});
    }
    {
        std::vector<y3m_csphere> spheres(33, y3m_csphere{"s", 0, {0, 0, 0}, 1});
        rows.push_back(
            {"33 tags", y3m_build(y3c_file_of(figure_skeleton(), figure_submesh(), spheres))});
    }
    {
        std::vector<y3c_bone> bones = figure_skeleton();
        bones.pop_back(); // the last bone is named by no vertex; drop another
        bones.pop_back();
        rows.push_back({"a vertex names a missing bone",
                        y3m_build(y3c_file_of(bones, figure_submesh(), figure_spheres()))});
    }
    {
        y3m_submesh sub = figure_submesh();
        // Only the second detail level is damaged, so a check of the first level alone would let
        // this file through.
        sub.set.lods[1].batches[0].skin.clear();
        rows.push_back({"a batch without weights",
                        y3m_build(y3c_file_of(figure_skeleton(), sub, figure_spheres()))});
    }
    {
        std::vector<y3c_bone> bones = figure_skeleton();
        // The same fault as in the chunk test, now to show that a refused bone chunk fails the
        // whole load.
        bones[5].q = {0, 0, 0, 0};
        rows.push_back(
            {"a zero rotation", y3m_build(y3c_file_of(bones, figure_submesh(), figure_spheres()))});
    }
    {
        auto bytes = y3m_build(figure_file());
        bytes.resize(bytes.size() / 2);
        rows.push_back({"cut in half", bytes});
    }
    int n = 0;
    for (const row &r : rows) {
        const std::string name = "bad" + std::to_string(n++);
        put_bytes(name + ".y3c", r.bytes);
        // Cleared for each row, so that a message left by an earlier file cannot satisfy the
        // check.
        message_text[0] = 0;
        EXPECT_EQ(character_load(name.c_str()), nullptr) << r.what;
        EXPECT_NE(std::strstr(message_text, name.c_str()), nullptr) << r.what;
        // The failed load must not leave a character that can be found by name.
        EXPECT_FALSE(character_find(name.c_str())) << r.what;
    }
    // A static mesh is not a character, and says nothing.
    put_bytes("crate.y3c", y3m_build(y3m_file_of({figure_submesh()})));
    // This file has a submesh but no bone chunk, so the load returns null without a message.
    message_text[0] = 0;
    EXPECT_EQ(character_load("crate"), nullptr);
    EXPECT_EQ(message_text[0], 0);
}

TEST_F(CharacterFile, WaitPayloadIsReadAsChunksAndASecondSkeletonIsSkipped) {
    y3m_file f = figure_file();
    // A WAIT chunk whose "payload" is the bone chunk; then a second skeleton.
    y3m_chunk wait{y3m_fourcc("WAIT"), {}, 999999};
    // The chunk claims 999999 bytes but carries none. Skipping by that size would run past the
    // bone chunk, so the reader has to go on directly behind the header. The one-bone skeleton at
    // the end would show up as a bone count of 1.
    f.chunks.insert(f.chunks.begin(), wait);
    f.chunks.push_back(y3c_bone_chunk({{"lone", {0, 0, 0, 1}, {}, -1}}));
    put_character("figure.y3c", f);
    base_character *c = character_load("figure");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->bone_count, 20);
}

TEST_F(CharacterFile, FatalWhenMissingOrTheTableIsFull) {
    // The death tests run their statement in a child process, so neither the exit nor the filled
    // table reaches the parent.
    EXPECT_DEATH(character_find_or_load("nobody", 0),
                 "Couldn't load character nobody in charanim.tbl file.");
    put_character("figure.y3c", figure_file());
    // The loop makes one load more than there are slots. It relies on character_load taking a new
    // slot each time, even for a name already loaded.
    EXPECT_DEATH(
        {
            for (int i = 0; i <= MAX_BASE_CHARACTERS; i++)
                character_load("figure");
        },
        "No more base character room");
}

TEST_F(CharacterFile, MotionOfTooFewTracksIsRefusedOnTheFigure) {
    put_character("figure.y3c", figure_file());
    base_character *c = character_load("figure");
    // Three tracks against the figure's 20 bones. Setting a weight must leave no motion active,
    // and the message has to name the character.
    put_motion("short.zqa", turning_motion(3, 1, 10));
    const int m = character_load_skeleton(c, "short", true);
    ca_anim_instance a(c);
    ca_set_weight(&a, m, 1.0f);
    EXPECT_EQ(a.active_count, 0);
    EXPECT_NE(std::strstr(message_text, "figure"), nullptr);
}

} // namespace
