// Breakable glass: the shard grid of a pane, panes that cannot break, the
// removal that waits for a running cut, shard hang times and cuts, the
// broken panes of a save, explosions and what a falling pane wakes.
#include "effects_fixture.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "g_solid/face.h"
#include "g_solid/g_csg.h"
#include "g_solid/g_decal.h"
#include "gamesrc/object/obj_damage.h"
#include "gamesrc/gameplay/gameplay.h"
#include "tests/support/effects_probes.h"

namespace {

// Given to the pane on every pane_level call, so an id saved from one level still names the pane
// of the next level built in the same test.
constexpr int32_t PANE_ID = 42;

// Tests that need several levels either call TearDown and SetUp by hand or delete the solid
// themselves. Pane and room pointers from the old level are dead after that and must be fetched
// again.
class Glass : public EffectsLevel {
  protected:
    g_room *room = nullptr; // the room of air holding the pane

    // A room of 10 x 10 x 10 holding a pane: a breakable detail room whose
    // first face is the given one (corners in ring order), with its back
    // face behind it.
    g_room *pane_level(const std::vector<vector> &face) {
        solid_builder b;
        sb_begin(b);
        const sb_box box{{0, 0, 0}, {10, 10, 10}, 0};
        sb_add_rooms(b, &box, 1);
        room = b.solid->rooms.data[0];
        // The box starts at the first corner and grows by each point, so a flat pane gets a box of
        // no thickness: both ends have x = 5 for an upright pane.
        vector mn = face[0], mx = face[0];
        for (const vector &p : face)
            g_box_union(mn, mx, p, p);
        g_room *pane = g_room_new(b.solid, mn, mx);
        g_room_set_detail(pane, b.solid, true);
        // The given face goes in before its back, which makes it faces.first, the face that shoot
        // and the corner comparison use.
        sb_add_face(b, pane, face.data(), int(face.size()));
        // The same corners in reverse ring order turn the second face the other way.
        std::vector<vector> back(face.rbegin(), face.rend());
        sb_add_face(b, pane, back.data(), int(back.size()));
        use(sb_finish(b));
        // Life and id have to be in place before a test shoots. The explosion tests count down
        // from this life of 10.
        pane->unbreakable = 0;
        pane->life = 10.0f;
        pane->id = PANE_ID;
        varray_add(room->detail_rooms, pane);
        // Runs last, when the pane already hangs in the air room's detail list, so that the pane
        // is counted and gets its bit.
        glass_init();
        return pane;
    }
    // Upright in the plane x = 5, facing -x: w along z, h along y.
    g_room *upright_pane(float w, float h) {
        // For w = h = 1 the pane spans y and z from 1 to 2, which puts its middle at (5, 1.5,
        // 1.5), the point most tests shoot at.
        return pane_level({{5, 1, 1 + w}, {5, 1 + h, 1 + w}, {5, 1 + h, 1}, {5, 1, 1}});
    }
    // Lying at y = 5, facing up.
    g_room *lying_pane(float w, float l) {
        return pane_level({{1, 5, 1}, {1, 5, 1 + w}, {1 + l, 5, 1 + w}, {1 + l, 5, 1}});
    }
    // Strikes the first face along +x. The pane's faces stay until glass_process_broken runs, so a
    // pane can be shot twice in one frame.
    static void shoot(g_room *pane, const vector &at) {
        glass_weapon_hit(pane->faces.first, at, {1, 0, 0});
    }
    // Gathers the shards list by list, in list order. The full pool test relies on that order to
    // tell old records from new ones.
    static std::vector<glass_shard *> shards() {
        std::vector<glass_shard *> out;
        for (int i = 0; i < glass_room_list_count(); i++)
            for (glass_shard *s = glass_room_list_first(i); s; s = glass_room_list_next(i, s))
                out.push_back(s);
        return out;
    }
    // Corners are stored relative to the shard, so one is turned back by the shard's orientation
    // and then moved by its position to give a point in the level.
    static vector corner(const glass_shard *s, int k) {
        vector w;
        vector_unrotate(w, s->shape.corners[k], s->orient);
        return w + s->pos;
    }
};

// A grid of c by r points gives (c - 1) * (r - 1) shards. The cases fit four points per unit of
// edge plus two, rounded down and held to 16: length 1 gives 6, length 2 gives 10, and length 4
// would give 18.
TEST_F(Glass, APaneBreaksIntoTheShardsOfItsGrid) {
    struct {
        const char *what;
        std::vector<vector> face;
        int shards;
    } cases[] = {
        {"1 x 1: a grid of 6 x 6", {{5, 1, 2}, {5, 2, 2}, {5, 2, 1}, {5, 1, 1}}, 25},
        {"4 x 1: 18 columns held to 16", {{5, 1, 5}, {5, 2, 5}, {5, 2, 1}, {5, 1, 1}}, 15 * 5},
        {"5 x 5: the largest grid", {{5, 1, 6}, {5, 6, 6}, {5, 6, 1}, {5, 1, 1}}, 225},
        // Columns along the longest edge (2), rows from the longer slanting
        // side (1.12): 10 x 6.
        {"a trapezoid", {{5, 1, 3}, {5, 2, 2.5f}, {5, 2, 1.5f}, {5, 1, 1}}, 9 * 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        g_room *pane = pane_level(c.face);
        // Copies of the box, whose middle serves as the point of impact and whose limits bound the
        // shards below.
        vector mn = pane->bbox_min, mx = pane->bbox_max;
        shoot(pane, (mn + mx) * 0.5f);
        EXPECT_EQ(glass_shards_in_use(), c.shards);
        for (glass_shard *s : shards()) {
            // Shards belong to the air room around the pane, not to the pane's own detail room.
            EXPECT_EQ(s->room, room);
            for (int k = 0; k < 4; k++) {
                // Every corner lies on the pane, inside its outline.
                const vector p = corner(s, k);
                EXPECT_NEAR(p.x, 5.0f, 1e-4f);
                EXPECT_GE(p.y, mn.y - 1e-4f);
                EXPECT_LE(p.y, mx.y + 1e-4f);
                EXPECT_GE(p.z, mn.z - 1e-4f);
                EXPECT_LE(p.z, mx.z + 1e-4f);
            }
        }
        // The next case builds another level in the same test, so this one goes in TearDown's
        // order: particles first, then the level's pointer, then the solid. Clearing solid keeps
        // TearDown from deleting it a second time after the last case.
        particle_level_close();
        level.solid = nullptr;
        g_solid_delete(solid, 1);
        solid = nullptr;
    }
}

// A side of 0.2 yields two points each way, hence a single cell.
TEST_F(Glass, ASmallPaneMakesOneShardOnItsExactCorners) {
    g_room *pane = upright_pane(0.2f, 0.2f);
    std::vector<vector> face;
    FOR_CORNERS(pane->faces.first, c) {
        face.push_back(c->vertex->pos);
    }
    shoot(pane, {5, 1.1f, 1.1f});
    ASSERT_EQ(glass_shards_in_use(), 1);
    const glass_shard *s = shards()[0];
    // The shard may start its ring at another corner, so each of its corners is matched against
    // all four of the pane's.
    for (int k = 0; k < 4; k++) {
        const vector p = corner(s, k);
        EXPECT_TRUE(std::any_of(face.begin(), face.end(), [&](const vector &q) {
            return vector_distance(p, q) < 1e-4f;
        })) << k;
    }
    EXPECT_EQ(s->shape.bitmap, bm_load("big_glassblast_A.tga", -1, true));
}

TEST_F(Glass, OnlyAQuadOfABreakableRoomBreaksAndOnlyOnce) {
    // A triangle never breaks.
    g_room *triangle = pane_level({{5, 1, 2}, {5, 2, 1}, {5, 1, 1}});
    shoot(triangle, {5, 1.2f, 1.2f});
    EXPECT_EQ(glass_shards_in_use(), 0);
    EXPECT_EQ(glass_broken_pending(), 0);
    // Starts a second level inside the test. TearDown has to come first, as it frees the
    // triangle's solid that the next use call would otherwise overwrite.
    TearDown();
    SetUp();
    g_room *pane = upright_pane(1, 1);
    // Nor does a wall of the room, nor glass that cannot break.
    shoot(room, {5, 5, 5});
    // The same pane is refused while the flag is set and breaks once it is cleared, so a refused
    // shot must leave no mark on it.
    pane->unbreakable = 1;
    shoot(pane, {5, 1.5f, 1.5f});
    EXPECT_EQ(glass_shards_in_use(), 0);
    pane->unbreakable = 0;
    shoot(pane, {5, 1.5f, 1.5f});
    EXPECT_EQ(glass_shards_in_use(), 25);
    // A second shot in the same frame finds it listed already.
    shoot(pane, {5, 1.5f, 1.5f});
    EXPECT_EQ(glass_shards_in_use(), 25);
    EXPECT_EQ(glass_broken_pending(), 1);
}

// A cut works on the faces in stages, so removing the pane between two of them would pull faces
// away from under it. The pane therefore stays pending until the cut has ended.
TEST_F(Glass, APaneLeavesTheLevelOnlyOnceARunningCutIsDone) {
    g_room *pane = upright_pane(1, 1);
    shoot(pane, {5, 1.5f, 1.5f});
    // A crater cut through the pane starts before the frame's physics ends.
    g_solid *cutter = sb_make_box_room({-0.4f, -0.4f, -0.4f}, {0.4f, 0.4f, 0.4f});
    // The cutter is 0.8 wide, so around this point it covers y and z from 1.1 to 1.9, inside the
    // pane's 1 to 2, and passes through its plane.
    const vector at{5, 1.5f, 1.5f};
    ASSERT_TRUE(g_csg_start(solid, cutter, 3, 0, &at, nullptr, nullptr, 0, 1.0f, nullptr, 0,
                            nullptr, nullptr));
    // A removal is attempted before each stage and must leave the pane pending every time.
    while (g_csg_in_progress()) {
        glass_process_broken();
        EXPECT_EQ(glass_broken_pending(), 1);
        g_csg_do_stage();
    }
    // The cut changed the pane's faces; what it has now goes.
    glass_process_broken();
    EXPECT_EQ(glass_broken_pending(), 0);
    EXPECT_EQ(pane->faces.first, nullptr);
    EXPECT_EQ(glass_broken_count(), 1);
    EXPECT_EQ(glass_broken_id(0), PANE_ID);
    // The level has one pane, so its state is bit 0 of the first byte, and a broken pane reads 0.
    EXPECT_EQ(glass_intact_bits()[0] & 1, 0);
    g_solid_delete(cutter, 1);
}

TEST_F(Glass, RemovingAPaneTakesItsDecalsAlong) {
    g_decal_init();
    g_decal_install();
    g_room *pane = upright_pane(1, 1);
    matrix facing;
    // The decal looks along +x, straight at the pane, and is centred on it. It is created on the
    // air room, yet the pane must receive a piece as well, which the count below confirms before
    // the shot.
    matrix_from_fvec(facing, {1, 0, 0});
    ASSERT_NE(g_decal_create(solid, room, nullptr, {5, 1.5f, 1.5f}, facing, {0.4f, 0.4f, 0.4f}, -1,
                             255, 0, 0, 1.0f),
              nullptr);
    ASSERT_GT(pane->decals.count, 0);
    shoot(pane, {5, 1.5f, 1.5f});
    glass_process_broken();
    // Starts at -1 so that the check for 0 passes only if the call really wrote a count.
    int left = -1;
    g_decal_get_list(&left);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(pane->decals.count, 0);
    g_decal_shutdown();
}

// One shard is allocated directly and kicked from three distances. The two hanging cases fit a
// wait that grows by 200 ms per unit of distance, with a spread of 400 ms.
TEST_F(Glass, ShardsNearTheShotFallAndTheRestHangAWhile) {
    upright_pane(1, 1);
    glass_shard *s = glass_shard_alloc(nullptr);
    ASSERT_NE(s, nullptr);
    struct {
        float d;
        int min_ms, max_ms; // -1: falls at once
    } cases[] = {{0.49f, -1, -1}, {0.5f, 200, 600}, {1.5f, 400, 800}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.d);
        // The shard is moved along z alone, so its distance from the impact at (5, 1, 1) is
        // exactly c.d.
        s->pos = {5, 1, 1 + c.d};
        glass_shard_weapon_kick(s, {5, 1, 1}, {1, 0, 0});
        if (c.min_ms < 0) {
            // A negative hang value marks a shard that is not waiting and may move at once.
            EXPECT_LT(s->hang.value, 0);
            EXPECT_GE(vector_length(s->velocity), 1.0f - 1e-4f);
            EXPECT_GT(s->velocity.x, 0.0f);
        } else {
            EXPECT_GE(timestamp_time_left(s->hang), c.min_ms);
            EXPECT_LT(timestamp_time_left(s->hang), c.max_ms);
            // The record is reused, and the first case left it with a speed of at least 1, so the
            // kick has to clear the velocity of a shard that hangs.
            EXPECT_EQ(vector_length(s->velocity), 0.0f);
        }
    }
}

TEST_F(Glass, AHangingShardWaitsThenFalls) {
    g_room *pane = upright_pane(1, 1);
    // Struck near one corner, so that the shards toward the opposite corner are more than 0.5 away
    // and hang.
    shoot(pane, {5, 1.1f, 1.1f});
    glass_shard *far = nullptr;
    for (glass_shard *s : shards())
        if (s->hang.value >= 0) far = s;
    ASSERT_NE(far, nullptr);
    const vector at = far->pos;
    const int wait = timestamp_time_left(far->hang);
    // A frame advances the clock by 33 whole milliseconds, so dividing by 34 stops short of the
    // end: a wait of 400 gives 11 frames, or 363 ms. Four more frames add 132 ms, enough to pass
    // the end and fall for a while.
    step_frames(wait / 34);
    EXPECT_TRUE(vector_nearly_equal(far->pos, at));
    step_frames(4);
    EXPECT_LT(far->pos.y, at.y);
}

// The limit is an armour of 5: 4.9 is still cut, 5.0 is not. A netgame prevents the cut even with
// no armour.
TEST_F(Glass, ShardsCutOnlyUnarmouredPlayersInSinglePlay) {
    struct {
        const char *what;
        float armor;
        bool net;
        bool cut;
    } cases[] = {{"bare", 4.9f, false, true},
                 {"armoured", 5.0f, false, false},
                 {"in a netgame", 0.0f, true, false}};
    upright_pane(1, 1);
    object *body = one_player({5, 5, 5}, room);
    glass_shard *s = glass_shard_alloc(nullptr);
    s->room = room;
    ASSERT_TRUE(glass_shard_add_to_room(s));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        hits.clear();
        body->armor = c.armor;
        netgame = c.net;
        // The shard serves all three cases, so the mark of an earlier cut has to go, or the later
        // cases would start with SHARD_HAS_CUT set.
        s->flags = 0;
        // This is 0.1 from the centre of a body of radius 0.5, so the shard is already inside it
        // when the frame begins.
        s->pos = {5, 5, 5.1f};
        s->velocity = {0, 0, 3};
        s->radius = 0.1f;
        s->bounces = 3;
        // Without a running hang time the shard moves in the single frame that follows.
        timestamp_invalidate(s->hang);
        step_frames(1);
        EXPECT_EQ(hits.size(), c.cut ? 1u : 0u);
        EXPECT_EQ((s->flags & SHARD_HAS_CUT) != 0, c.cut);
    }
}

TEST_F(Glass, BrokenPanesOfASaveGoAtOnceAndStayListed) {
    g_room *pane = upright_pane(1, 1);
    shoot(pane, {5, 1.5f, 1.5f});
    glass_process_broken();
    uint8_t block[4 * GLASS_MAX_BROKEN] = {};
    ASSERT_EQ(glass_save_broken(block, GLASS_MAX_BROKEN), 1);
    // An id takes four bytes, lowest first, so 42 is stored as 42, 0, 0, 0.
    EXPECT_EQ(block[0] | block[1] << 8 | block[2] << 16 | block[3] << 24, PANE_ID);
    // With room for no ids, none is written, although one pane is broken.
    EXPECT_EQ(glass_save_broken(block, 0), 0);

    // The level again, as the save's level slot restores it while it loads.
    TearDown();
    SetUp();
    pane = upright_pane(1, 1);
    ASSERT_NE(pane->faces.first, nullptr);
    const int room_id = room->id;
    // The block is built by hand in the saved byte order: 12345 becomes 0x39, 0x30, 0, 0. The two
    // ids that name no pane come first, so skipping them must not end the reading early.
    uint8_t ids[4 * 3] = {};
    const int32_t stored[3] = {room_id, 12345, PANE_ID}; // air and a room that is not there
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 4; k++)
            ids[4 * i + k] = uint8_t(uint32_t(stored[i]) >> (8 * k));
    // Removes the pane at once, with no glass_process_broken, and leaves the faces of the air room
    // alone.
    glass_restore_broken(ids, 3);
    EXPECT_EQ(pane->faces.first, nullptr);
    EXPECT_NE(room->faces.first, nullptr);
    // The level start that follows keeps it listed for the next save.
    glass_init();
    EXPECT_EQ(glass_broken_count(), 1);
    EXPECT_EQ(glass_broken_id(0), PANE_ID);
    // A broken pane still counts, which keeps the bit positions the same whatever has been broken.
    EXPECT_EQ(glass_pane_count(), 1);
    EXPECT_EQ(glass_intact_bits()[0] & 1, 0);
}

// Damage falls off linearly with distance: at 1 unit of a radius of 4, 1 - 1/4 = 0.75 of it
// arrives. The first blast takes 7.5 and leaves 2.5, the second takes the life to -5 and the pane
// breaks.
TEST_F(Glass, ExplosionsWearPanesDownByTheirFalloff) {
    g_room *pane = upright_pane(1, 1);
    const vector centre{4, 1.5f, 1.5f}; // 1 unit before the pane's middle
    const vector reach{3, 3, 3};
    glass_explosion_hit(centre, centre - reach, centre + reach, 10.0f, 4.0f);
    EXPECT_NEAR(pane->life, 10.0f - 10.0f * 0.75f, 0.01f);
    EXPECT_EQ(glass_shards_in_use(), 0);
    glass_explosion_hit(centre, centre - reach, centre + reach, 10.0f, 4.0f);
    EXPECT_LT(pane->life, 0.0f);
    EXPECT_EQ(glass_shards_in_use(), 25);
    EXPECT_EQ(glass_broken_pending(), 1);
}

TEST_F(Glass, AnExplosionOfTheDamageRulesBreaksAPaneThroughTheObjectFrame) {
    // SetUp left the hooks empty, so they are filled here before the damage and the object frame
    // that depend on them.
    effects_install();
    g_room *pane = upright_pane(1, 1);
    glass_damage_area({4, 1.5f, 1.5f}, 20.0f, 4.0f, -1, DAMAGE_EXPLOSIVE);
    // 15 of the 20 arrive, which takes the life from 10 to -5 in one blast.
    EXPECT_NEAR(pane->life, 10.0f - 20.0f * 0.75f, 0.01f);
    EXPECT_EQ(glass_shards_in_use(), 25);
    // The object frame's physics over, the pane goes.
    gameplay_move_objects();
    EXPECT_EQ(pane->faces.first, nullptr);
}

TEST_F(Glass, APaneAlreadyBelowZeroBreaksUnderAnyBlastThatReachesItsBox) {
    g_room *pane = upright_pane(1, 1);
    pane->life = -1.0f;
    // The pane is 4.5 away and the radius is 2, so the blast itself takes no life. What breaks the
    // pane is its life being below zero already.
    const vector far_centre{0.5f, 1.5f, 1.5f};
    // Its centre lies beyond the radius; the blast's box still holds it.
    glass_explosion_hit(far_centre, {0, 0, 0}, {6, 6, 6}, 10.0f, 2.0f);
    EXPECT_EQ(glass_shards_in_use(), 25);
    // A box that misses it does nothing.
    TearDown();
    SetUp();
    pane = upright_pane(1, 1);
    pane->life = -1.0f;
    // This box ends at x = 1 while the pane stands at x = 5, so the pane is not considered at all.
    glass_explosion_hit(far_centre, {0, 0, 0}, {1, 1, 1}, 10.0f, 2.0f);
    EXPECT_EQ(glass_shards_in_use(), 0);
}

TEST_F(Glass, ALyingPaneWakesWhatRestsOnItAnUprightOneOnlyShots) {
    const int types[] = {OBJ_WEAPON, OBJ_ENTITY, OBJ_CORPSE, OBJ_DEBRIS, OBJ_ITEM};
    for (bool lying : {false, true}) {
        SCOPED_TRACE(lying ? "lying" : "upright");
        // Each pass needs its own level and object table. On the first pass this merely repeats
        // the fixture's own start.
        TearDown();
        SetUp();
        g_room *pane = lying ? lying_pane(2, 2) : upright_pane(2, 2);
        std::vector<object *> objects;
        for (int type : types) {
            obj_create_info info;
            info.pos = (pane->bbox_min + pane->bbox_max) * 0.5f;
            object *o = obj_create(type, 0, -1, info, 0, nullptr);
            ASSERT_NE(o, nullptr);
            o->physics_info.box_min = info.pos - vector{0.2f, 0.2f, 0.2f};
            o->physics_info.box_max = info.pos + vector{0.2f, 0.2f, 0.2f};
            // The objects are put to sleep and their placement flags cleared, so any of these
            // flags found set after the shot came from the breaking pane.
            o->physics_info.flags &= ~PF_ACTIVE;
            o->flags &= ~(OF_PLACED | OF_ROOM_CHECK);
            objects.push_back(o);
        }
        glass_weapon_hit(pane->faces.first, (pane->bbox_min + pane->bbox_max) * 0.5f, {0, -1, 0});
        for (size_t i = 0; i < objects.size(); i++) {
            // An upright pane wakes the weapon alone, a lying one all but the item.
            const bool woken = types[i] == OBJ_WEAPON || (lying && types[i] != OBJ_ITEM);
            EXPECT_EQ((objects[i]->physics_info.flags & PF_ACTIVE) != 0, woken) << types[i];
            EXPECT_EQ((objects[i]->flags & (OF_PLACED | OF_ROOM_CHECK)) != 0, woken) << types[i];
        }
    }
}

TEST_F(Glass, ACraterClearsLooseShardsAndLeavesThoseLyingOnGlass) {
    g_room *pane = upright_pane(1, 1);
    glass_shard *loose = glass_shard_alloc(nullptr), *on_glass = glass_shard_alloc(nullptr),
                *far = glass_shard_alloc(nullptr);
    for (glass_shard *s : {loose, on_glass, far}) {
        s->room = room;
        s->bounces = 0;
        s->resting_room = nullptr;
        s->pos = {3, 0.01f, 3};
        ASSERT_TRUE(glass_shard_add_to_room(s));
    }
    // This shard lies at the same spot as the loose one, so the resting room is the only thing
    // that can spare it.
    on_glass->resting_room = pane;
    // About 7 units from the crater's centre, well outside its radius of 2.
    far->pos = {8, 0.01f, 8};
    // Footsteps hear the shards under a body.
    obj_create_info info;
    info.pos = {3.1f, 0.01f, 3};
    info.radius = 0.5f;
    object *body = obj_create(OBJ_ENTITY, 0, -1, info, 0, nullptr);
    body->room = room;
    body->radius = 0.5f;
    EXPECT_TRUE(glass_shards_under(body));
    glass_remove_shards_near({3, 0, 3}, 2.0f);
    EXPECT_EQ(glass_shards_in_use(), 2);
    // A list of -1 means the shard is in no room's list any more.
    EXPECT_EQ(loose->list, -1);
    EXPECT_GE(on_glass->list, 0);
    EXPECT_GE(far->list, 0);
}

TEST_F(Glass, AFullPoolTakesOverTheOldestShards) {
    g_room *first = upright_pane(5, 5);
    shoot(first, {5, 3.5f, 3.5f});
    ASSERT_EQ(glass_shards_in_use(), 225);
    // Taken before the second shot, since the records are about to be reused and the old order
    // would be lost.
    const std::vector<glass_shard *> old = shards();
    // A second pane of the same room: 225 more, 66 of them taken over.
    g_room *second = g_room_new(solid, {7, 1, 1}, {7, 6, 6});
    g_room_set_detail(second, solid, true);
    second->unbreakable = 0;
    solid_builder b;
    // The builder merely borrows the level's solid to add a face, so sb_begin and sb_finish are
    // not called.
    b.solid = solid;
    const vector face[4] = {{7, 1, 6}, {7, 6, 6}, {7, 6, 1}, {7, 1, 1}};
    sb_add_face(b, second, face, 4);
    varray_add(room->detail_rooms, second);
    shoot(second, {7, 3.5f, 3.5f});
    EXPECT_EQ(glass_shards_in_use(), GLASS_SHARD_COUNT);
    const std::vector<glass_shard *> now = shards();
    ASSERT_EQ(now.size(), size_t(GLASS_SHARD_COUNT));
    // The oldest records went to the new pane's shards, which come last.
    const int taken = 2 * 225 - GLASS_SHARD_COUNT;
    EXPECT_EQ(now.front(), old[size_t(taken)]);
    EXPECT_EQ(now.back(), old[size_t(taken) - 1]);
}

} // namespace
