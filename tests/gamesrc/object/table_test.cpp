/*
 * Checks the object table and what is asked of it: handles, uids, lists, life limits, players, use
 * types, tag points, and the sound and reverb tied to an object. A handle joins a slot with a
 * sequence number, which is how one left over from a deleted object is told from the slot's new
 * holder. Many tests therefore delete objects or flag them dead and compare what the lookups
 * return. The last two also bring up sound on a loopback output, and use local guard structs whose
 * destructors shut it down however the test ends.
 */
#include "object_fixture.h"

#include "gamesrc/camera/camera.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/entity_head.h"
#include "gamesrc/object/event_head.h"
#include "gamesrc/object/obj_frame.h"
#include "tests/support/owned_solid.h"
#include "tests/support/sound_root.h"
#include "tests/support/table_pack.h"
#include "tests/support/temp_dir.h"
#include "tools/pack_writer.h"
#include "tools/solid_builder/solid_builder.h"
#include "tools/wave_writer.h"
#include "ysdk/sound/ds.h"
#include "ysdk/sound/eax.h"
#include "ysdk/sound/snd.h"
#include "ysdk/yfile/yfile.h"

#include <cstring>

namespace {

using ObjectTable = Objects;

// The low 16 bits of a handle are the slot: 0x00010000 is slot 0 with sequence 1.
int slot_of(const object *o) {
    return o->handle & 0xFFFF;
}
// Shifted as unsigned, so a handle with its top bit set does not smear its sign into the sequence.
int seq_of(const object *o) {
    return int(uint32_t(o->handle) >> 16);
}

} // namespace

TEST_F(ObjectTable, SequenceComesRoundAfter29998AndOnlyThenMatchesAnOldHandle) {
    // Every slot but 0 stays taken, so slot 0 alone cycles.
    std::vector<object *> kept;
    for (int i = 0; i < OBJ_MAX_OBJECTS; i++)
        kept.push_back(make(OBJ_CLUTTER));
    ASSERT_EQ(slot_of(kept[0]), 0);
    ASSERT_EQ(seq_of(kept[0]), 1);
    const obj_handle first = kept[0]->handle;
    obj_delete(kept[0]);
    ASSERT_EQ(obj_from_handle(first), nullptr);

    object *o = nullptr;
    // The sequence is counted for the whole table, not per slot: slot 0 last had 1, yet its next
    // object gets OBJ_MAX_OBJECTS + 1. Deleting each object at once leaves slot 0 as the only free
    // one for the next round.
    for (int seq = OBJ_MAX_OBJECTS + 1; seq <= 29998; seq++) {
        o = make(OBJ_CLUTTER);
        ASSERT_EQ(slot_of(o), 0);
        ASSERT_EQ(seq_of(o), seq);
        EXPECT_EQ(obj_from_handle(first), nullptr);
        obj_delete(o);
    }
    // After 29998 the count returns to 1, not 0. Slot 0 with sequence 1 is the very handle held
    // since the start, so it now names the new object.
    o = make(OBJ_CLUTTER);
    EXPECT_EQ(seq_of(o), 1);
    EXPECT_EQ(o->handle, first);
    EXPECT_EQ(obj_from_handle(first), o);
}

TEST_F(ObjectTable, OnlyTheExactLiveHandleResolves) {
    object *a = make(OBJ_ITEM);
    object *b = make(OBJ_ITEM);
    const obj_handle stale = b->handle;
    obj_delete(b);
    object *c = make(OBJ_ITEM);
    // Keeps a's sequence without its slot, to be joined with slots that are out of range: from
    // 0x00010000, adding 1024 gives 0x00010400. The last case does the reverse, the right slot
    // with the next sequence.
    const int32_t seq_part = a->handle & ~0xFFFF;
    struct {
        obj_handle h;
        object *want;
    } cases[] = {
        {a->handle, a},
        {c->handle, c},
        {-1, nullptr},
        {stale, nullptr},
        // The slot value modulo 1024 holds a, but 1024 and up is no slot.
        {seq_part | (slot_of(a) + OBJ_MAX_OBJECTS), nullptr},
        {seq_part | 0xFFFF, nullptr},
        {(a->handle & 0xFFFF) | ((seq_of(a) + 1) << 16), nullptr},
    };
    for (const auto &t : cases) {
        EXPECT_EQ(obj_from_handle(t.h), t.want) << std::hex << t.h;
        EXPECT_EQ(obj_handle_to_uid(t.h), t.want ? t.want->uid : -1);
    }
}

TEST_F(ObjectTable, FreedSlotsAreReusedInTheOrderTheyWereFreed) {
    std::vector<object *> all;
    for (int i = 0; i < OBJ_MAX_OBJECTS; i++)
        all.push_back(make(OBJ_TRIGGER));
    EXPECT_EQ(make(OBJ_TRIGGER), nullptr);
    EXPECT_EQ(obj_live_count(), OBJ_MAX_OBJECTS);
    // Freed out of numeric order, so taking the lowest slot first (3, 5, 9) or the last freed
    // first (9, 3, 5) would both fail below.
    for (int s : {5, 3, 9})
        obj_delete(all[size_t(s)]);
    EXPECT_EQ(slot_of(make(OBJ_TRIGGER)), 5);
    EXPECT_EQ(slot_of(make(OBJ_TRIGGER)), 3);
    EXPECT_EQ(slot_of(make(OBJ_TRIGGER)), 9);
    EXPECT_EQ(make(OBJ_TRIGGER), nullptr);
}

TEST_F(ObjectTable, RuntimeUidsCountDownAndRestartAtLevelInit) {
    EXPECT_EQ(make(OBJ_EVENT)->uid, 0x7FFFFFFF);
    EXPECT_EQ(make(OBJ_EVENT)->uid, 0x7FFFFFFE);
    EXPECT_EQ(obj_peak_count(), 2);
    // Deleting everything restarts both the peak count and the uids.
    obj_delete_all();
    EXPECT_EQ(obj_peak_count(), 0);
    EXPECT_EQ(make(OBJ_EVENT)->uid, 0x7FFFFFFF);
}

TEST_F(ObjectTable, FindByUidTakesTheFirstAndPassesOverADeadPlayerBody) {
    object *dead_player = make(OBJ_ENTITY);
    object *live_player = make(OBJ_ENTITY);
    dead_player->uid = live_player->uid = UID_LOCAL_PLAYER;
    obj_flag_dead(dead_player);
    object *dead = make(OBJ_CLUTTER);
    object *twin = make(OBJ_CLUTTER);
    dead->uid = twin->uid = 42; // two level objects that share a uid
    // Flagged dead but not deleted, so it is still in the table. An ordinary uid finds the first
    // object made, even a dead one; the player's uid passes over dead bodies, so a later live body
    // with the same uid is found.
    obj_flag_dead(dead);

    EXPECT_EQ(obj_find_by_uid(UID_LOCAL_PLAYER), live_player);
    EXPECT_EQ(obj_find_by_uid(42), dead);
    EXPECT_EQ(obj_find_by_uid(-1), nullptr);
    EXPECT_EQ(obj_find_by_uid(7), nullptr);
    obj_flag_dead(live_player);
    EXPECT_EQ(obj_find_by_uid(UID_LOCAL_PLAYER), nullptr);
}

TEST_F(ObjectTable, ListsKeepCreationOrderPerType) {
    object *e1 = make(OBJ_ENTITY);
    object *i1 = make(OBJ_ITEM);
    object *e2 = make(OBJ_ENTITY);
    std::vector<object *> all, entities;
    for (object *o = obj_first(); o; o = obj_next(o))
        all.push_back(o);
    for (object *o = obj_type_first(OBJ_ENTITY); o; o = obj_type_next(o))
        entities.push_back(o);
    EXPECT_EQ(all, (std::vector<object *>{e1, i1, e2}));
    EXPECT_EQ(entities, (std::vector<object *>{e1, e2}));
    // e1 heads both the list of all objects and that of its type, so both heads have to move on.
    obj_delete(e1);
    EXPECT_EQ(obj_type_first(OBJ_ENTITY), e2);
    EXPECT_EQ(obj_first(), i1);
    EXPECT_EQ(obj_type_first(OBJ_GLARE), nullptr);
}

TEST_F(ObjectTable, AddedLifeStopsAtTheClassMaximumOnlyWhereThereIsOne) {
    obj_type_table[OBJ_ENTITY].max_life = [](object *) { return 150.0f; };
    obj_type_table[OBJ_CLUTTER].max_life = [](object *) { return 40.0f; };
    // A maximum of nothing is a maximum; only a negative one is none.
    obj_type_table[OBJ_CORPSE].max_life = [](object *) { return 0.0f; };
    // Life already above the maximum is cut down to it: 170 + 5 ends at 150. OBJ_ITEM has no
    // maximum here and takes the full 180, while the corpse, with a maximum of 0, gains nothing.
    struct {
        int type;
        float start, add, want;
    } cases[] = {
        {OBJ_ENTITY, 100, 20, 120}, {OBJ_ENTITY, 100, 80, 150}, {OBJ_ENTITY, 170, 5, 150},
        {OBJ_CLUTTER, 30, 20, 40},  {OBJ_ITEM, 100, 80, 180},   {OBJ_CORPSE, 0, 5, 0},
    };
    for (const auto &t : cases) {
        object *o = make(t.type);
        o->life = t.start;
        obj_add_life(o, t.add);
        EXPECT_EQ(o->life, t.want) << t.type << " " << t.start << "+" << t.add;
    }
}

TEST_F(ObjectTable, PlayersUseTheirBodiesAndWhatTheyRide) {
    static object *body, *other_body, *jeep, *crate;
    body = make(OBJ_ENTITY, {}, OF_PLAYER);
    // Made without OF_PLAYER, unlike body. Being the entity of a listed player is not enough to
    // count as a player object below.
    other_body = make(OBJ_ENTITY);
    jeep = make(OBJ_ENTITY);
    crate = make(OBJ_CLUTTER);
    body->host_handle = jeep->handle;
    // Player 0 is local with body; player 1 is remote with other_body riding the crate.
    other_body->host_handle = crate->handle;
    player_head players[2];
    players[0].entity_handle = body->handle;
    players[1].entity_handle = other_body->handle;
    tests_set_player_list({&players[0], &players[1]});
    tests_set_local_players({as_player(players[0])});
    // The jeep and the crate count as player objects through their riders. Being used by a player
    // is narrower: the crate, whose rider is not in the local list, fails it.
    EXPECT_TRUE(obj_is_player(body));
    EXPECT_TRUE(obj_is_player(jeep));
    EXPECT_TRUE(obj_is_player(crate));
    EXPECT_FALSE(obj_is_player(other_body));
    EXPECT_TRUE(obj_is_used_by_player(body));
    EXPECT_TRUE(obj_is_used_by_player(jeep));
    EXPECT_FALSE(obj_is_used_by_player(crate));
    EXPECT_EQ(obj_get_using_player(jeep), as_player(players[0]));
    EXPECT_TRUE(obj_handle_is_player_obj(body->handle));
    EXPECT_FALSE(obj_handle_is_player_obj(jeep->handle));
    EXPECT_FALSE(obj_is_player(nullptr));
}

TEST_F(ObjectTable, UseTypesComeFromTheTypeOrItsClass) {
    obj_type_table[OBJ_CLUTTER].use_type = [](object *, float *) { return int(USE_SWITCH); };
    EXPECT_EQ(obj_get_use_type(make(OBJ_WEAPON)), USE_WEAPON);
    EXPECT_EQ(obj_get_use_type(make(OBJ_TRIGGER)), USE_TRIGGER);
    EXPECT_EQ(obj_get_use_type(make(OBJ_CLUTTER)), USE_SWITCH);
    EXPECT_EQ(obj_get_use_type(make(OBJ_ENTITY)), USE_NONE);
    EXPECT_EQ(obj_get_use_type(make(OBJ_CORPSE)), USE_NONE);
}

TEST_F(ObjectTable, OnlyAnEventHasAnEventType) {
    object *e = make(OBJ_EVENT);
    // The cast holds only because this object was made as OBJ_EVENT. A trigger has no such field,
    // so the lookup must go by the object's type and answer -1.
    static_cast<event_head *>(e)->type = 3;
    EXPECT_EQ(obj_event_type_of(e->handle), 3);
    EXPECT_EQ(obj_event_type_of(make(OBJ_TRIGGER)->handle), -1);
    EXPECT_EQ(obj_event_type_of(-1), -1);
}

TEST_F(ObjectTable, ARandomSoundIsAnyOfItsListAndTheOnlyOneOfAListOfOne) {
    object *o = make(OBJ_CLUTTER);
    const int two[] = {7, 9}, one[] = {4};
    bool heard[2] = {};
    // With even odds, 40 draws would miss one of the two sounds about once in 2^39 runs, so the
    // check that both were heard does not fail by chance in practice.
    for (int i = 0; i < 40; i++) {
        const int s = obj_play_random_sound(o, o->pos, two, 2, 1.0f, 0.0f);
        ASSERT_TRUE(s == 7 || s == 9) << s;
        heard[s == 9] = true;
        EXPECT_EQ(obj_play_random_sound(o, o->pos, one, 1, 1.0f, 0.0f), 4);
    }
    EXPECT_TRUE(heard[0] && heard[1]);
    EXPECT_EQ(obj_play_random_sound(o, o->pos, one, 0, 1.0f, 0.0f), -1);
}

TEST_F(ObjectTable, TagPointIsTheRootBoneInTheWorld) {
    install_meshes();
    mesh_template.root_bone = 3;
    mesh_template.bone_pos = {0, 1, 2};
    object *o = make_with_mesh(OBJ_CORPSE, "body.y3c", MESH_KIND_CHARACTER, {10, 0, 0});
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->root_bone, 3);
    // Turned this way, the bone's local z of 2 points along world x: 10 + 2 = 12, while its height
    // of 1 stays on y.
    matrix_from_angles(o->orient, 0.0f, 0.0f, 1.5707964f); // facing +x
    vector p;
    EXPECT_TRUE(obj_get_tag_pos(o, p));
    EXPECT_NEAR(p.x, 12.0f, 1e-5f);
    EXPECT_NEAR(p.y, 1.0f, 1e-5f);
    EXPECT_NEAR(p.z, 0.0f, 1e-5f);
    // The first bone may be the root.
    mesh_template.root_bone = 0;
    object *first = make_with_mesh(OBJ_CORPSE, "body.y3c", MESH_KIND_CHARACTER, {10, 0, 0});
    EXPECT_TRUE(obj_get_tag_pos(first, p));
    EXPECT_NEAR(p.z, 2.0f, 1e-5f);
    object *plain = make(OBJ_ITEM, {1, 2, 3});
    // Without a root bone the answer is false, but p is still set, to the object's own position.
    EXPECT_FALSE(obj_get_tag_pos(plain, p));
    EXPECT_TRUE(vec3_equal(p, plain->pos));
}

TEST_F(ObjectTable, TheReverbIsTheRoomTheLocalPlayersBodyMovesInto) {
    OwnedSolid owned(sb_make_sample_level(1));
    ::level.solid = owned;
    // Declared after owned, so it is destroyed first: level.solid is cleared before the solid is
    // freed, even when an ASSERT leaves the test early.
    struct level_gone {
        ~level_gone() {
            ::level.solid = nullptr;
            ds_close();
        }
    } gone;
    // The reverb follows the room's name, so the rooms are given names of environments.
    std::strcpy(owned->rooms.data[SB_HALL]->name, "stoneroom");
    std::strcpy(owned->rooms.data[SB_CORRIDOR]->name, "hallway");
    std::strcpy(owned->rooms.data[SB_POOL]->name, "cave");
    ds_set_output(PLAT_AUDIO_LOOPBACK, 44100);
    ASSERT_EQ(ds_init(nullptr, 22050, 16, 2, true, false, true), 0);
    ASSERT_TRUE(ds_eax_set_environment("generic"));

    object *body = make(OBJ_ENTITY, {8, 4, 8});
    object *monster = make(OBJ_ENTITY, {8, 4, 8});
    player_head me;
    me.entity_handle = body->handle;
    tests_set_local_players({as_player(me)});
    // Each move is taken up by the frame's pass over the rooms.
    struct {
        object *who;
        vector to;
        const char *heard;
    } moves[] = {
        {monster, {8, 3, 20}, "generic"}, // another body's rooms are not heard
        {body, {8, 3, 20}, "hallway"},    // into the corridor
        {body, {8, 3, 26}, "hallway"},    // along it
        {body, {8, 3, 8}, "stoneroom"},   // back into the hall
        {body, {24, 1, 8}, "underwater"}, // under the pool's surface
        {monster, {8, 3, 8}, "underwater"},
    };
    // The pool's room is named cave, yet below the water surface the underwater reverb wins over
    // the name. Moving the monster must change nothing, wherever it goes.
    for (const auto &m : moves) {
        obj_set_pos(m.who, m.to);
        obj_move_rooms();
        EXPECT_STREQ(sound_eax_environment_names[eax_current_environment()], m.heard)
            << m.to.x << " " << m.to.z;
    }
    EXPECT_EQ(monster->room, owned->rooms.data[SB_HALL]);
    // Closes the objects while the solid whose rooms they are in still exists.
    obj_close();
}

TEST_F(ObjectTable, APlayerHearsItsOwnBodyUnplacedOnlyWhileLookingOutOfIt) {
    temp_dir root;
    ASSERT_TRUE(write_sound_project(root.path()));
    ASSERT_TRUE(pack_write(
        root.path() + "/audio.ypp",
        {table_pack_item("foley.tbl", minimal_foley_table),
         {"tick.wav", wave_build(wave_tone(11025, 300, 0.05, 0.5), 1, 11025, WAVE_CODEC_PCM8)}}));
    yfile_shutdown();
    yfile_init(root.path().c_str(), true);
    yfile_add_path_type("", ".ypp .bty .tbl", true);
    ds_set_output(PLAT_AUDIO_LOOPBACK, 44100);
    ASSERT_EQ(snd_game_init(nullptr, 22050, 16, 2, false, false, false, false), 0);
    // Sound is closed before the file system it loads from, and both before root, which was
    // declared earlier and so is destroyed later.
    struct sound_gone {
        ~sound_gone() {
            snd_game_close();
            yfile_shutdown();
        }
    } gone;
    const int tick = snd_load("tick.wav", 1.0f, 1.0f, 1.0f);
    ASSERT_GE(tick, 0);

    object *body = make(OBJ_ENTITY, {5, 0, 0});
    object *monster = make(OBJ_ENTITY, {5, 0, 0});
    player_head me;
    // The monster stands on the same spot but gets no player, so position alone cannot explain a
    // difference in the results.
    obj_entity_head_of(body)->player = as_player(me);
    camera eyes, behind;
    eyes.mode = CAMERA_FIRST_PERSON;
    behind.mode = CAMERA_ATTACHED;
    struct {
        object *who;
        camera *view; // none: first person
        bool placed;
    } cases[] = {
        {body, &eyes, false},     {body, nullptr, false}, {body, &behind, true},
        {monster, nullptr, true}, {monster, &eyes, true},
    };
    for (const auto &c : cases) {
        me.camera = c.view;
        const snd_handle h = obj_play_sound(c.who, c.who->pos, tick, 1.0f, 0.0f);
        ASSERT_NE(h, -1);
        // The low byte of a sound handle is the index of its instance.
        const snd_instance *in = snd_get_instance(h & 0xFF);
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(in->is_3d, c.placed) << (c.who == body) << " " << (c.view != nullptr);
        snd_stop(h);
    }
    // The cameras are declared after me and so are destroyed before it; this keeps me from
    // pointing at one that is gone.
    me.camera = nullptr;
}
