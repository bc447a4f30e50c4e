/*
 * Builds animated effect files in memory, damages some of them, and checks what the reader makes
 * of the bytes. Most tests fill a yfx_file, change one thing in it, pass it to read, and compare
 * the resulting effect with the values put in. A refused file gives a null result with a reason in
 * anim_fx_read_error, while some versions and a missing cached file end the program and need death
 * tests. Warps and cached effects are shared between effects, so those tests also depend on the
 * order of loading and freeing.
 */
#include "fx_fixture.h"

#include "ysdk/geom/anim_fx_warp.h"

#include <cmath>
#include <cstring>

namespace {

// One node of every kind, the hidden set naming the mesh and the emitter.
yfx_file rich_file(int version) {
    // The 15 frames come back as frame_count and also set the size of the opacity pool that
    // OldFilesDeriveTheirCounts works out.
    yfx_file f = fx_file(15);
    f.version = version;
    yfx_mesh box = fx_triangle("Box01", 3);
    box.parent = "Box01-Flame";
    box.faces[0].uv = {{{0, 0}, {1, 0}, {0, 1}}};
    // Colours are stored as fractions and read as bytes, rounded down: 0.5 * 255 = 127.5 gives
    // 127, and 0.25 * 255 = 63.75 gives 63.
    box.faces[0].colour[1] = {0.5f, 0.25f, 1.0f};
    f.meshes.push_back(box);
    // Keyframed nodes are added from 0x30009 on, so the mesh count depends on the version. Checks
    // on later nodes must therefore not use a fixed index, which is why the sprite set is fetched
    // with back().
    if (version >= 0x30009) {
        yfx_mesh keyed = fx_triangle("Keyed", 2);
        keyed.keyframed = true;
        keyed.pos_keys = {{0, {0, 0, 0}, {}, {}}, {320, {10, 0, 0}, {10, 0, 0}, {}}};
        keyed.rot_keys = {{0, {0, 0, 0, 1}, 0, 64}};
        f.meshes.push_back(keyed);
    }
    yfx_mesh sparks;
    sparks.sprite_set = true;
    sparks.name = "Sparks";
    sparks.vertex_count = 2;
    sparks.texture = "";
    sparks.frames.resize(2);
    // Two sprites 100 units apart, scaled by 0.01, lie 1.0 apart. That is the radius the round
    // trip expects.
    sparks.frames[0].positions = {0, 0, 0, 100, 0, 0};
    sparks.frames[0].scale = {0.01f, 0.01f, 0.01f};
    sparks.frames[1].visible = false;
    f.meshes.push_back(sparks);
    f.lights.push_back(fx_light("Glow", 3));
    yfx_dummy d;
    // One dummy with two keys; the second key's z of 6 shows that the keys are read in order and
    // not just counted.
    d.keys = {{{1, 2, 3}, {0, 0, 0, 1}}, {{4, 5, 6}, {0, 0, 0, 1}}};
    f.dummies.push_back(d);
    yfx_warp w;
    w.name = "Wind";
    w.type = 1;
    w.keys.resize(2);
    f.warps.push_back(w);
    // Capacity 7 and two frames. The frames get different values below, so that speed and
    // variation are checked on separate frames.
    yfx_emitter e = fx_emitter("Jet", 7, 0.001f, 2);
    e.warps = {"Wind"};
    e.frames[0].speed = 1.0f;
    // The negative sign is deliberate: the reader scales by 12 and drops the sign, so -0.5 must
    // come back as 6.
    e.frames[1].speed_var = -0.5f;
    f.emitters.push_back(e);
    yfx_camera c;
    c.first_frame = 2;
    c.keys.resize(3);
    f.cameras.push_back(c);
    // The number before each member name selects the kind of node searched: 0 for meshes, 1 for
    // emitters. Sets are written from 0x3000f on, so in older files both nodes stay visible.
    if (version >= 0x3000f) f.selsets.push_back({"$vis_start", {{0, "Box01"}, {1, "Jet"}}});
    return f;
}

// A pool hands out its entries by moving the cursor forward, so a cursor equal to the size means
// that the header's count matched exactly what the nodes took.
template <class T> bool pool_full(const anim_fx_pool<T> &p) {
    return p.cursor == p.size();
}

// Reads the same content at versions on both sides of the format changes, and expects the same
// effect except where a version check says otherwise. 0x40000 to 0x40004 are left out because
// reading them ends the program, as a later test checks.
TEST_F(FxRoot, RoundTripAtEveryVersionGate) {
    for (int version : {0x30000, 0x30005, 0x30008, 0x30009, 0x3000a, 0x3000c, 0x3000d, 0x3000e,
                        0x3000f, 0x30010, 0x30012, 0x3ffff, 0x40005, 0x40006}) {
        SCOPED_TRACE(testing::Message() << std::hex << version);
        const yfx_file f = rich_file(version);
        auto fx = read(f);
        ASSERT_TRUE(fx) << anim_fx_read_error;
        EXPECT_EQ(fx->version, version);
        EXPECT_EQ(fx->frame_count, 15);
        ASSERT_EQ(fx->meshes.size(), f.meshes.size());
        const anim_fx_mesh &box = fx->meshes[0];
        EXPECT_STREQ(box.name, "Box01");
        // The stored parent was "Box01-Flame"; the part up to the first dash is cut off.
        EXPECT_STREQ(box.parent, "Flame");
        EXPECT_EQ(box.vertex_count, 3);
        EXPECT_EQ(box.frame_count, 3);
        EXPECT_EQ(box.faces[0].vertex[2], 2);
        EXPECT_EQ(box.faces[0].colour[1][0], 127);
        EXPECT_EQ(box.faces[0].colour[1][1], 63);
        EXPECT_EQ(box.faces[0].material, 0);
        // Box01 has three frames and gets one transform for each, so index 2 is its last.
        ASSERT_EQ(box.transform_count, 3);
        EXPECT_FLOAT_EQ(box.transforms[2].pos.x, 2.0f);
        EXPECT_EQ(box.frames[0].positions[3], 100);
        ASSERT_GE(box.uv_set_count, 1);
        EXPECT_FLOAT_EQ(box.uv_sets[0][1].u, 1.0f);
        // The third normal group must list face 0, which shows that the links from groups back to
        // faces were built.
        EXPECT_EQ(box.groups[2].faces[0], 0);
        // The node's material slot holds an index into the effect's own list. Going through it
        // keeps the check independent of where a version places its materials.
        ASSERT_GE(box.materials[0], 0);
        EXPECT_EQ(fx->materials[box.materials[0]].type, MESH_MATERIAL_FLAT);
        if (version >= 0x30009) {
            const anim_fx_mesh &keyed = fx->meshes[1];
            ASSERT_TRUE(keyed.keyframed());
            ASSERT_TRUE(keyed.track);
            EXPECT_EQ(keyed.track->pos_count, 2);
            EXPECT_EQ(keyed.track->pos[1].time, 320);
            EXPECT_EQ(keyed.track->rot[0].ease_out, 64);
            // A keyed node takes its motion from the track. Before 0x3000e it still comes with one
            // plain transform, and from then on with none.
            EXPECT_EQ(keyed.transform_count, version >= 0x3000e ? 0 : 1);
        }
        const anim_fx_mesh &sparks = fx->meshes.back();
        EXPECT_EQ(sparks.kind, FX_MESH_KIND_SPRITES);
        EXPECT_TRUE(sparks.frames[0].flags & FX_FRAME_VISIBLE);
        EXPECT_FALSE(sparks.frames[1].flags & FX_FRAME_VISIBLE);
        EXPECT_FLOAT_EQ(sparks.radius, 1.0f);
        EXPECT_STREQ(fx->lights[0].parent, "Scene Root");
        ASSERT_EQ(fx->lights[0].key_count, 3);
        EXPECT_FLOAT_EQ(fx->lights[0].keys[2].intensity, 0.0f);
        ASSERT_EQ(fx->dummies[0].key_count(), 2);
        EXPECT_FLOAT_EQ(fx->dummies[0].keys[1].pos.z, 6.0f);
        const anim_fx_emitter &e = fx->emitters[0];
        EXPECT_EQ(e.capacity, 7);
        // Compares addresses: the emitter must point at the warp record inside this effect, so the
        // two have to live together.
        EXPECT_EQ(e.warps[0], &fx->warps[0]);
        // Speeds are multiplied by 12 on reading: 1.0 becomes 12, which is also the highest speed
        // recorded for the emitter.
        EXPECT_FLOAT_EQ(e.frames[0].speed, 12.0f);
        EXPECT_FLOAT_EQ(e.frames[1].speed_var, 6.0f);
        EXPECT_FLOAT_EQ(e.max_speed, 12.0f);
        EXPECT_FLOAT_EQ(e.shrink_out, 1.0f);
        ASSERT_GE(e.material, 0);
        EXPECT_EQ(fx->cameras[0].key_count, 3);
        EXPECT_EQ(fx->cameras[0].first_frame, 2);
        // The hidden set, where the file has sets.
        const bool hidden = version >= 0x3000f;
        // The negation turns the masked flag into a plain bool, so that it can be compared with
        // hidden whatever bit the flag uses.
        EXPECT_EQ(!(box.flags & FX_MESH_VISIBLE), hidden);
        EXPECT_EQ(!(e.flags & FX_EMIT_VISIBLE), hidden);
        // Sparks is in no set, so it must stay visible at every version, even where the other two
        // are hidden.
        EXPECT_TRUE(sparks.flags & FX_MESH_VISIBLE);
        // Older files have their pool sizes worked out by rule, which can leave entries over, such
        // as the fixed 128 mix values at 0x3ffff. The exact comparison is therefore limited to the
        // newer versions.
        if (version >= 0x40005) {
            // The writer's totals are exact: every pool is used up.
            EXPECT_TRUE(pool_full(fx->faces) && pool_full(fx->material_entries) &&
                        pool_full(fx->normal_groups) && pool_full(fx->group_faces) &&
                        pool_full(fx->mesh_frames) && pool_full(fx->uv_slots) &&
                        pool_full(fx->transforms) && pool_full(fx->key_tracks) &&
                        pool_full(fx->pos_keys) && pool_full(fx->rot_keys) &&
                        pool_full(fx->scale_keys) && pool_full(fx->light_keys) &&
                        pool_full(fx->dummy_keys) && pool_full(fx->emitter_frames) &&
                        pool_full(fx->warp_keys) && pool_full(fx->camera_keys) &&
                        pool_full(fx->members) && pool_full(fx->opacity_values) &&
                        pool_full(fx->glow_values) && pool_full(fx->mix_values));
            EXPECT_EQ(fx->materials_read, fx->material_count);
        }
    }
}

// With two material entries, one emitter and one extra, 0x3ffff gives 4 materials, hence 4 glow
// values and 4 * 15 = 60 opacity values. At 0x30009 each material takes 16 opacity values instead
// of 15.
TEST_F(FxRoot, OldFilesDeriveTheirCounts) {
    // 0x3ffff: materials are the entries + emitters + 1; 128 mix values.
    auto fx = read(rich_file(0x3ffff));
    ASSERT_TRUE(fx);
    EXPECT_EQ(fx->material_count, 2 + 1 + 1);
    EXPECT_EQ(fx->mix_values.size(), 128);
    EXPECT_EQ(fx->glow_values.size(), fx->material_count);
    EXPECT_EQ(fx->opacity_values.size(), fx->material_count * 15);
    // Before 0x3000c the opacity pool is a frame longer per material.
    fx = read(rich_file(0x30009));
    ASSERT_TRUE(fx);
    EXPECT_EQ(fx->opacity_values.size(), fx->material_count * 16);
}

// A vertex-animated node with four frames must claim four transforms from the pool although the
// file supplies none for it. If they were not claimed, the cursor and the node's count would
// disagree with the frame count.
TEST_F(FxRoot, VertexAnimatedNodeOfAnOldFileTakesUnreadTransforms) {
    yfx_file f = fx_file();
    f.version = 0x30008;
    yfx_mesh m = fx_triangle("Morph", 4);
    m.flags = FX_MESH_VERTEX_ANIM;
    for (int i = 0; i < 4; i++)
        m.frames[(size_t)i].offset = {0, (float)i, 0};
    f.meshes.push_back(m);
    auto fx = read(f);
    ASSERT_TRUE(fx) << anim_fx_read_error;
    EXPECT_EQ(fx->meshes[0].transform_count, 4);
    EXPECT_EQ(fx->transforms.cursor, 4);
    EXPECT_FLOAT_EQ(fx->meshes[0].frames[3].offset.y, 3.0f);
    // Each frame of a morphing node needs vertex positions of its own, so the last frame's must
    // differ from the first's.
    EXPECT_NE(fx->meshes[0].frames[3].positions, fx->meshes[0].frames[0].positions);
}

// Each refusal changes one thing: the magic, the version or the name. The last line reads the same
// bytes successfully, which shows that the content itself was not the cause.
TEST_F(FxRoot, RefusesWhatIsNotAReadableEffect) {
    std::vector<uint8_t> bytes = yfx_build(rich_file(0x40006));
    std::vector<uint8_t> bad_magic = bytes;
    bad_magic[0] = 'X';
    EXPECT_FALSE(read(bad_magic));
    yfx_file old = rich_file(0x30000);
    // Built as the lowest accepted version and then lowered by one, so the test sits exactly on
    // the limit.
    old.version = 0x2ffff;
    EXPECT_FALSE(read(old));
    EXPECT_FALSE(read(bytes, std::string(64, 'a').c_str())) << "a name of 64 characters";
    // 63 characters and the terminating zero fill 64 bytes, the longest name accepted.
    EXPECT_TRUE(read(bytes, std::string(63, 'a').c_str()));
}

// These versions fall between 0x3ffff and 0x40005, which both read normally, so the check has to
// be a range and not a simple minimum. The bytes are built before EXPECT_DEATH so that the read
// alone can end the child process.
TEST_F(FxRoot, VersionsBeforeTheCurrentMaterialFormAreFatal) {
    for (int version : {0x40000, 0x40003, 0x40004}) {
        yfx_file f = fx_file();
        f.version = version;
        const std::vector<uint8_t> bytes = yfx_build(f);
        EXPECT_DEATH(read(bytes, "old.yfx"),
                     "Incompatible .yfx version. Please re-export \"old.yfx\"");
    }
}

// The cut is made at the first dash without comparing the prefix with any node name. So "a-b-c"
// keeps "b-c", and a parent really called "Left-Hand" is reduced to "Hand".
TEST_F(FxRoot, ParentNames) {
    const struct {
        const char *stored, *parent;
    } cases[] = {{"Box01-Flame", "Flame"}, {"Left-Hand", "Hand"}, {"", "Scene Root"},
                 {"Flame", "Flame"},       {"a-b-c", "b-c"},      {"Box01-", ""}};
    for (const auto &c : cases) {
        yfx_file f = fx_file();
        yfx_dummy d;
        d.parent = c.stored;
        f.dummies.push_back(d);
        auto fx = read(f);
        ASSERT_TRUE(fx);
        EXPECT_STREQ(fx->dummies[0].parent, c.parent) << c.stored;
    }
}

// The prefix must stand at the start of the name and match in case: "$vis" and "$vis_start" hide
// their members, while "vis", "$VIS" and "x$vis" do not. Targets are resolved for each set,
// whether it hides or not.
TEST_F(FxRoot, OnlyDollarVisSetsHideTheirMembers) {
    for (const char *name : {"$vis_start", "$vis", "vis", "$VIS", "x$vis"}) {
        yfx_file f = fx_file();
        f.meshes.push_back(fx_triangle("A", 1));
        f.meshes.push_back(fx_triangle("B", 1));
        f.emitters.push_back(fx_emitter("E", 1, 0, 1));
        // "C" names no node and is left without a target.
        f.selsets.push_back({name, {{0, "B"}, {1, "E"}, {0, "C"}, {7, "A"}}});
        auto fx = read(f);
        ASSERT_TRUE(fx);
        const bool hides = std::strncmp(name, "$vis", 4) == 0;
        EXPECT_TRUE(fx->meshes[0].flags & FX_MESH_VISIBLE) << name;
        EXPECT_EQ(!(fx->meshes[1].flags & FX_MESH_VISIBLE), hides) << name;
        EXPECT_EQ(!(fx->emitters[0].flags & FX_EMIT_VISIBLE), hides) << name;
        EXPECT_EQ(fx->selsets[0].members[2].target, nullptr);
        EXPECT_EQ(fx->selsets[0].members[3].target, nullptr);
    }
}

TEST_F(FxRoot, UnknownChunksAreSkippedBySize) {
    yfx_file f = fx_file();
    f.raw.push_back({"JUNK", std::vector<uint8_t>(20, 0xEE)});
    f.meshes.push_back(fx_triangle("After", 1));
    // Sets the order in which chunks are written. The unknown chunk stands before the mesh, so the
    // mesh is found only if exactly the chunk's stated size is skipped.
    f.order = {{YFX_MATERIAL, 0}, {YFX_RAW, 0}, {YFX_MESH, 0}};
    auto fx = read(f);
    ASSERT_TRUE(fx) << anim_fx_read_error;
    EXPECT_STREQ(fx->meshes[0].name, "After");
}

TEST_F(FxRoot, DrawPassesFollowTheMaterials) {
    // An additive material ends the walk; a flat one adds nothing.
    yfx_file f = fx_file();
    yfx_material additive = f.materials[0];
    additive.additive = true;
    f.materials.push_back(additive);
    yfx_mesh m = fx_triangle("M", 1);
    // The node lists the plain material first and the additive one second, so the walk has to go
    // past the first entry to set the additive flag.
    m.materials = {0, 1};
    f.meshes.push_back(m);
    auto fx = read(f);
    ASSERT_TRUE(fx);
    EXPECT_TRUE(fx->meshes[0].flags & FX_MESH_ADDITIVE_PASS);
    EXPECT_FALSE(fx->meshes[0].flags & FX_MESH_ALPHA_PASS);
}

TEST_F(FxRoot, EmitterWarpsAreFoundOnlyAmongEarlierWarpsOfTheSameFile) {
    // Wind comes before the emitter, Gust after it; Other is in another file.
    yfx_file other = fx_file();
    yfx_warp ow;
    ow.name = "Other";
    ow.keys.resize(1);
    other.warps.push_back(ow);
    // This effect is kept until the end of the test, so its warp is registered while the second
    // file is read. Slot 2 staying null then shows that the file name counts as well as the warp
    // name.
    auto first = read(other, "other.yfx");
    ASSERT_TRUE(first);

    yfx_file f = fx_file();
    yfx_warp wind, gust;
    wind.name = "Wind";
    gust.name = "Gust";
    f.warps = {wind, gust};
    yfx_emitter e = fx_emitter("E", 1, 0, 1);
    // The first three names fill the three slots. Gust and Other take up slots 1 and 2 even though
    // they are not found, and the last two names are dropped, not moved forward.
    e.warps = {"Wind", "Gust", "Other", "Wind", "Wind"};
    f.emitters.push_back(e);
    f.order = {{YFX_MATERIAL, 0}, {YFX_WARP, 0}, {YFX_EMITTER, 0}, {YFX_WARP, 1}};
    auto fx = read(f);
    ASSERT_TRUE(fx) << anim_fx_read_error;
    const anim_fx_emitter &em = fx->emitters[0];
    EXPECT_EQ(em.warp_count(), 3) << "only three warps act on an emitter";
    EXPECT_EQ(em.warps[0], &fx->warps[0]);
    EXPECT_EQ(em.warps[1], nullptr);
    EXPECT_EQ(em.warps[2], nullptr);
    // Once the whole file is read Gust can be found, so its empty slot above comes from the chunk
    // order and not from a missing warp.
    EXPECT_EQ(anim_fx_warp_find("Gust", "test.yfx"), &fx->warps[1]);
    // Frees the effect together with its warps and emitters. The reference em is dead from here
    // on, while the warp of the other effect must still be found.
    fx.reset();
    EXPECT_EQ(anim_fx_warp_find("Gust", "test.yfx"), nullptr) << "freed warps leave the ring";
    EXPECT_EQ(anim_fx_warp_find("Other", "other.yfx"), &first->warps[0]);
}

// Each case applies one change to a fresh file with a three-frame triangle and a three-frame
// emitter. The limits are tight: vertex 3 is one past the last of three, and a speed of 1e38 is
// finite until multiplying by 12 takes it past the largest float, about 3.4e38.
TEST_F(FxRoot, DamagedFilesAreRefusedWithAReason) {
    const struct {
        const char *what;
        void (*damage)(yfx_file &);
    } cases[] = {
        {"fewer faces counted than used",
         [](yfx_file &f) {
             // Overrides change the count written in the header and leave the nodes alone, so the
             // reader runs out of entries while reading valid content.
             f.header_overrides = {{YFX_H_FACES, 0}};
         }},
        {"fewer mesh frames counted",
         [](yfx_file &f) {
             f.header_overrides = {{YFX_H_MESH_FRAMES, 1}};
         }},
        {"fewer emitter frames counted",
         [](yfx_file &f) {
             f.header_overrides = {{YFX_H_EMITTER_FRAMES, 1}};
         }},
        {"fewer mesh nodes counted",
         [](yfx_file &f) {
             f.header_overrides = {{YFX_H_MESHES, 0}};
         }},
        {"fewer materials counted",
         [](yfx_file &f) {
             f.header_overrides = {{YFX_H_MATERIALS, 0}};
         }},
        {"huge header counts",
         [](yfx_file &f) {
             f.header_overrides = {{YFX_H_FACES, 0x7fffffff}};
         }},
        {"an old file's material count past 32 bits",
         [](yfx_file &f) {
             f.version = 0x3000c;
             // Entries plus emitters plus one gives 4294967295, which does not fit a signed 32-bit
             // int, so the sum needs a wider type before it is checked.
             f.header_overrides = {{YFX_H_ENTRIES, 0x7fffffff}, {YFX_H_EMITTERS, 0x7fffffff}};
         }},
        {"a chunk size past the end",
         [](yfx_file &f) {
             // The third value is the size written for the chunk: 1 << 30 bytes are claimed where
             // three follow.
             f.raw.push_back({"JUNK", {1, 2, 3}, 1 << 30});
         }},
        {"a face naming a missing vertex", [](yfx_file &f) { f.meshes[0].faces[0].vertex[1] = 3; }},
        {"a face naming a missing group", [](yfx_file &f) { f.meshes[0].faces[0].group[0] = 9; }},
        {"a node naming a missing material", [](yfx_file &f) { f.meshes[0].materials = {5}; }},
        {"a negative emitter capacity", [](yfx_file &f) { f.emitters[0].capacity = -1; }},
        {"too many vertices", [](yfx_file &f) { f.meshes[0].vertex_count = 100000; }},
        // Values that would reach the projection and the fog as NaN.
        {"an emitter at NaN", [](yfx_file &f) { f.emitters[0].frames[1].pos.y = NAN; }},
        {"a NaN particle size", [](yfx_file &f) { f.emitters[0].frames[0].size = NAN; }},
        {"a NaN speed", [](yfx_file &f) { f.emitters[0].frames[2].speed = NAN; }},
        {"an infinite speed variation",
         [](yfx_file &f) { f.emitters[0].frames[0].speed_var = INFINITY; }},
        {"a NaN width", [](yfx_file &f) { f.emitters[0].frames[0].width = NAN; }},
        {"a speed infinite once scaled",
         [](yfx_file &f) { f.emitters[0].frames[0].speed = 1e38f; }},
        {"a mesh frame offset at NaN", [](yfx_file &f) { f.meshes[0].frames[0].offset.x = NAN; }},
    };
    for (const auto &c : cases) {
        yfx_file f = fx_file();
        f.meshes.push_back(fx_triangle("M", 3));
        f.emitters.push_back(fx_emitter("E", 4, 0.01f, 3));
        c.damage(f);
        EXPECT_FALSE(read(f, "broken.yfx")) << c.what;
        EXPECT_NE(anim_fx_read_error[0], 0) << c.what;
    }
}

TEST_F(FxRoot, TexturesOfNoKnownTypeRefuseTheFile) {
    // The bitmap manager's loader would end the program on these names.
    const struct {
        const char *name;
        void (*name_it)(yfx_file &, const char *);
    } cases[] = {
        {"fire.xyz",
         [](yfx_file &f, const char *name) {
             f.materials[0].type = 0;
             f.materials[0].texture = name;
         }},
        {"glow",
         [](yfx_file &f, const char *name) {
             f.materials[0].type = 1;
             // The first texture has a known type, so the refusal must come from the second name,
             // which has no extension at all.
             f.materials[0].texture = "fire.tga";
             f.materials[0].second = name;
         }},
        {"sparks.gif",
         [](yfx_file &f, const char *name) {
             yfx_mesh sprites;
             sprites.sprite_set = true;
             sprites.vertex_count = 1;
             sprites.frames.resize(1);
             sprites.frames[0].positions = {0, 0, 0};
             // Sprite sets name their texture on the node itself and not in a material, so this is
             // a separate path to the bitmap check.
             sprites.texture = name;
             f.meshes.push_back(sprites);
         }},
    };
    // The two versions cover both places a material can be stored: inside the node in the old form
    // and in a chunk of its own in the new one.
    for (int version : {0x3000c, 0x40006})
        for (const auto &c : cases) {
            yfx_file f = fx_file();
            f.version = version;
            f.meshes.push_back(fx_triangle("M", 3)); // old files keep its material inline
            c.name_it(f, c.name);
            EXPECT_FALSE(read(f, "odd.yfx")) << c.name << " " << version;
            // The message is compared in full because it must quote the offending name, not just
            // report a failure.
            EXPECT_EQ(std::string(anim_fx_read_error),
                      "\"" + std::string(c.name) + "\" is not a bitmap that can be loaded")
                << version;
        }
}

// Tries every length from zero up to one byte short, for an early, a middle and a current version.
// A cut may still read as a shorter file, so the loop checks that no more meshes were read than
// the effect has room for; the full file must load at the end.
TEST_F(FxRoot, EveryTruncationIsRefusedCleanly) {
    for (int version : {0x30000, 0x3000a, 0x40006}) {
        const std::vector<uint8_t> bytes = yfx_build(rich_file(version));
        for (size_t n = 0; n < bytes.size(); n++) {
            const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + (long)n);
            // Cut at a chunk boundary the file reads as a shorter whole.
            auto fx = read(cut);
            if (fx) {
                EXPECT_LE(fx->meshes_read, (int)fx->meshes.size());
            }
        }
        EXPECT_TRUE(read(bytes));
    }
}

TEST_F(FxRoot, CacheSharesByNameAndFreesUnkeptInOrder) {
    put_fx("fire.yfx", fx_file());
    put_fx("smoke.yfx", fx_file());
    put_fx("spark.yfx", fx_file());
    anim_fx *fire = anim_mesh_load("fire.yfx", YFILE_ANY_PATH_TYPE);
    // Differs from the first name in case alone and must return the same pointer, so no second
    // copy is loaded.
    EXPECT_EQ(anim_mesh_load("Fire.yfx", YFILE_ANY_PATH_TYPE), fire);
    anim_fx *smoke = anim_mesh_load("smoke.yfx", YFILE_ANY_PATH_TYPE);
    anim_mesh_load("spark.yfx", YFILE_ANY_PATH_TYPE);
    ASSERT_EQ(anim_fx_cache_count(), 3);
    EXPECT_FALSE(fire->flags & ANIM_FX_KEPT);
    anim_fx_keep(smoke);
    // Frees fire and spark, so the pointer fire must not be used after this. Smoke survives and
    // moves to index 0.
    anim_fx_free_unkept();
    ASSERT_EQ(anim_fx_cache_count(), 1);
    EXPECT_EQ(anim_fx_cache_get(0), smoke);
    EXPECT_TRUE(smoke->flags & ANIM_FX_KEPT) << "kept bits stay";
    anim_fx other;
    // An effect that was never cached must leave the cache as it is.
    anim_fx_free_one(&other);
    EXPECT_EQ(anim_fx_cache_count(), 1);
    // Freeing a single effect ignores the kept flag, which protects it from anim_fx_free_unkept
    // alone.
    anim_fx_free_one(smoke);
    EXPECT_EQ(anim_fx_cache_count(), 0);
    EXPECT_DEATH(anim_mesh_load("missing.yfx", YFILE_ANY_PATH_TYPE),
                 "Unable to load animated effect missing.yfx.  File doesn't exist or is corrupt.");
}

// Nodes are numbered by kind: meshes 0 to 1, particles 2 to 16, the light 17, the dummy 18, and
// emitters 19 to 21. An emitter without particles takes no particle number but keeps its place
// among the emitters, so index 12 is slot 0 of emitter 2, not of emitter 1.
TEST_F(FxRoot, NodeNumbering) {
    // 2 meshes, emitters of 10, 0 and 5 particles, 1 light, 1 dummy: 22
    // nodes. The empty emitter holds no particle node.
    yfx_file f = fx_file();
    f.meshes = {fx_triangle("A", 1), fx_triangle("B", 1)};
    f.emitters = {fx_emitter("E0", 10, 0, 1), fx_emitter("Z", 0, 0, 1), fx_emitter("E1", 5, 0, 1)};
    f.lights = {fx_light("L", 1)};
    f.dummies.resize(1);
    auto fx = read(f);
    ASSERT_TRUE(fx);
    EXPECT_EQ(anim_fx_node_count(fx.get()), 22);
    const struct {
        int index, kind, within, slot;
    } cases[] = {
        {1, FX_NODE_MESH, 1, 0},      {2, FX_NODE_PARTICLE, 0, 0},  {11, FX_NODE_PARTICLE, 0, 9},
        {12, FX_NODE_PARTICLE, 2, 0}, {16, FX_NODE_PARTICLE, 2, 4}, {17, FX_NODE_LIGHT, 0, 0},
        {18, FX_NODE_DUMMY, 0, 0},    {19, FX_NODE_EMITTER, 0, 0},  {21, FX_NODE_EMITTER, 2, 0}};
    for (const auto &c : cases) {
        int kind, within, slot;
        ASSERT_TRUE(anim_fx_node_lookup(fx.get(), c.index, &kind, &within, &slot)) << c.index;
        EXPECT_EQ(kind, c.kind) << c.index;
        EXPECT_EQ(within, c.within) << c.index;
        EXPECT_EQ(slot, c.slot) << c.index;
    }
    int kind, within, slot;
    // Indices run from 0 to 21, so the count itself and -1 are the nearest values outside.
    EXPECT_FALSE(anim_fx_node_lookup(fx.get(), 22, &kind, &within, &slot));
    EXPECT_FALSE(anim_fx_node_lookup(fx.get(), -1, &kind, &within, &slot));
    EXPECT_STREQ(anim_fx_node_name(fx.get(), 21), "E1");
    // Node 5 is a particle of the first emitter, and particles have no name.
    EXPECT_EQ(anim_fx_node_name(fx.get(), 5), nullptr);
}

} // namespace
