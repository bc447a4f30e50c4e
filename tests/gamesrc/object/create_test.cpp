/*
 * Checks the life of game objects from creation to deletion: record pools, placement in a room,
 * what a new object takes from its info and parent, meshes, level close and the frame loop. The
 * tests mostly create through the fixture's make or make_with_mesh and then read counts, handles
 * and flags back. Where order matters, lambdas put into shared tables append lines to the
 * fixture's log, which is compared as a list. The tables, the game state and the level's solid are
 * globals, so what a test changes there can reach the next one.
 */
#include "object_fixture.h"

#include "gamesrc/level/level.h"
#include "gamesrc/object/clutter_head.h"
#include "gamesrc/object/item_head.h"
#include "gamesrc/object/phys_hooks.h"
#include "gamesrc/object/weapon_head.h"

#include "tests/support/owned_solid.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/zq/zq.h"
#include "tests/support/stand_ins.h"
#include "tools/solid_builder/solid_builder.h"
#include "ysdk/console/console.h"
#include "ysdk/os/error.h"

#include <algorithm>
#include <stdexcept>

namespace {

using ObjectCreate = Objects;

// Records that the tests can tell apart: a typed debris record with a tag.
struct tagged_debris : object {
    int tag = 7;
};

gameseq_state_handlers no_handlers[GAMESEQ_NUM_STATES] = {};

// Puts the game sequence into a known state without running game code: the empty table goes in
// before the reset, and a state other than 0 is set and then processed so that gameseq_get_state
// reports it.
void enter_state(int state) {
    gameseq_use_table(no_handlers);
    gameseq_reset();
    if (state) {
        gameseq_set_state(state, false);
        gameseq_process();
    }
}

} // namespace

TEST_F(ObjectCreate, AFullPoolRefusesAndTheFreedRecordIsTakenNext) {
    static_assert(sizeof(tagged_debris) <= OBJ_POOL_RECORD_SIZE);
    // The pool owns the memory and hands it to make, so the record is built with placement new and
    // unmake runs just the destructor. A delete there would free storage that was not allocated
    // for the record alone.
    obj_type_table[OBJ_DEBRIS].make = [](void *mem, int) -> object * {
        return new (mem) tagged_debris();
    };
    obj_type_table[OBJ_DEBRIS].unmake = [](object *o) {
        static_cast<tagged_debris *>(o)->~tagged_debris();
    };
    std::vector<object *> debris;
    for (int i = 0; i < OBJ_DEBRIS_POOL_SIZE; i++)
        debris.push_back(make(OBJ_DEBRIS));
    EXPECT_EQ(obj_pool_used(OBJ_DEBRIS), 50);
    const int live = obj_live_count();
    EXPECT_EQ(make(OBJ_DEBRIS), nullptr);
    EXPECT_EQ(obj_live_count(), live);
    // Other types are not held back by the debris pool.
    EXPECT_NE(make(OBJ_ITEM), nullptr);

    // With all 50 records in use, this deletion leaves a single free one, so the next make has to
    // return the same address, wherever in the pool it lies.
    object *freed = debris[17];
    obj_delete(freed);
    object *again = make(OBJ_DEBRIS);
    EXPECT_EQ(again, freed);
    EXPECT_EQ(static_cast<tagged_debris *>(again)->tag, 7);
    EXPECT_EQ(obj_pool_used(OBJ_DEBRIS), 50);
}

TEST_F(ObjectCreate, APooledRecordNoModuleMakesComesBackWithAFreshHead) {
    // A wide, fast projectile and an item no one may pick up go; the
    // records taken next are a plain shot of speed 1 and a plain item.
    object *shot = make(OBJ_WEAPON);
    // Both values differ from those of a fresh head, 0 and 1.0. If reuse skipped setting up the
    // head, they would show through in the object made from this record.
    obj_weapon_head_of(shot)->class_marks = PROJECTILE_WIDE;
    obj_weapon_head_of(shot)->speed = 100.0f;
    object *item = make(OBJ_ITEM);
    static_cast<item_head *>(item)->item_flags = ITEM_NO_PICKUP;
    obj_delete(shot);
    obj_delete(item);
    object *again = make(OBJ_WEAPON);
    ASSERT_EQ(again, shot);
    EXPECT_EQ(obj_weapon_head_of(again)->class_marks, 0u);
    EXPECT_EQ(obj_weapon_head_of(again)->speed, 1.0f);
    object *item_again = make(OBJ_ITEM);
    ASSERT_EQ(item_again, item);
    EXPECT_EQ(obj_item_flags_of(item_again), 0u);
}

TEST_F(ObjectCreate, PoolLimitsPerType) {
    struct {
        int type, limit;
    } pools[] = {{OBJ_ITEM, 200}, {OBJ_WEAPON, 50}, {OBJ_CORPSE, 30}};
    for (const auto &p : pools) {
        for (int i = 0; i < p.limit; i++)
            ASSERT_NE(make(p.type), nullptr) << p.type;
        EXPECT_EQ(make(p.type), nullptr) << p.type;
    }
}

TEST_F(ObjectCreate, AFullPoolCountsWhatItRefusesAndSaysSoOnceALevel) {
    auto newest_says_full = [] {
        const char *line = console_ring_line(0, nullptr);
        return line && std::string(line).find("Weapon pool is full (50)") != std::string::npos;
    };
    console_init(false);
    console_set_dedicated(false); // the player's console, not standard output
    obj_delete_all();             // a level begins
    // Refusals and lines are compared with these starting values, since the refusal count isn't
    // reset when a level begins: it stands at before + 3 after the first level and before + 4
    // after the second.
    const int before = obj_pool_refused(OBJ_WEAPON), lines = console_lines_written();
    for (int i = 0; i < OBJ_WEAPON_POOL_SIZE; i++)
        ASSERT_NE(make(OBJ_WEAPON), nullptr);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(make(OBJ_WEAPON), nullptr);
    EXPECT_EQ(obj_pool_refused(OBJ_WEAPON), before + 3);
    EXPECT_EQ(console_lines_written(), lines + 1);
    EXPECT_TRUE(newest_says_full());
    // The next level's first refusal is said again.
    obj_delete_all();
    for (int i = 0; i <= OBJ_WEAPON_POOL_SIZE; i++)
        make(OBJ_WEAPON);
    EXPECT_EQ(obj_pool_refused(OBJ_WEAPON), before + 4);
    EXPECT_EQ(console_lines_written(), lines + 2);
    EXPECT_TRUE(newest_says_full());
    console_close();
}

TEST_F(ObjectCreate, OnlyEventsAndMoversMayLieOutsideTheLevel) {
    OwnedSolid owned(sb_make_box_room({0, 0, 0}, {10, 4, 10}));
    ::level.solid = owned;
    // Clears the global pointer even when an ASSERT returns early. Locals are destroyed in reverse
    // order, so gone, declared after owned, runs while the solid still exists.
    struct level_gone {
        ~level_gone() { ::level.solid = nullptr; }
    } gone;
    const vector inside{5, 2, 5}, outside{50, 2, 5};

    object *item = make(OBJ_ITEM, inside);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->room, owned->rooms.data[0]);
    EXPECT_TRUE(vec3_equal(item->room_check_pos, inside));
    const int live = obj_live_count();
    EXPECT_EQ(make(OBJ_ITEM, outside), nullptr);
    EXPECT_EQ(obj_live_count(), live);
    for (int type : {OBJ_EVENT, OBJ_MOVER}) {
        object *o = make(type, outside);
        ASSERT_NE(o, nullptr) << type;
        EXPECT_EQ(o->room, nullptr);
    }
    // A room given by the caller is taken without a look-up.
    obj_create_info info;
    info.pos = outside;
    object *placed = obj_create(OBJ_ITEM, 0, -1, info, 0, owned->rooms.data[0]);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->room, owned->rooms.data[0]);
    // The objects hold pointers to rooms of the solid, so they are deleted while it still exists,
    // before the locals above go out of scope.
    obj_close();
}

TEST_F(ObjectCreate, NewObjectsStartFromTheInfoAndTheirParent) {
    object *parent = make(OBJ_ENTITY);
    parent->team = 4;
    parent->aux_byte = 9;
    obj_create_info info;
    info.pos = {1, 2, 3};
    matrix_from_angles(info.orient, 0.1f, 0.2f, 0.3f);
    info.material = 6;
    info.radius = -1.0f;
    // PF_PAIRS goes in together with OF_NO_PAIRS below, and the check on physics_info.flags
    // expects it to be gone, with just PF_WORLD_COLLIDE left.
    info.physics_flags = PF_PAIRS | PF_WORLD_COLLIDE;
    object *o = obj_create(OBJ_WEAPON, 0, parent->handle, info, OF_HIDDEN | OF_NO_PAIRS, nullptr);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->type, OBJ_WEAPON);
    EXPECT_EQ(o->parent_handle, parent->handle);
    EXPECT_EQ(o->team, 4);
    EXPECT_EQ(o->aux_byte, 9);
    EXPECT_EQ(o->material, 6);
    EXPECT_EQ(o->life, 100.0f);
    EXPECT_EQ(o->armor, 0.0f);
    EXPECT_TRUE(vec3_equal(o->start_pos, info.pos));
    EXPECT_TRUE(vec3_equal(o->last_pos, info.pos));
    EXPECT_TRUE(vec3_equal(o->orient.fvec, info.orient.fvec));
    EXPECT_EQ(o->radius, 1.0f);
    EXPECT_EQ(info.radius, 1.0f); // a negative radius takes the object's
    // An exact match: the two flags the caller passed plus the four that creation adds to this
    // weapon. A new flag set during creation has to be added here too.
    EXPECT_EQ(o->flags, uint32_t(OF_HIDDEN | OF_NO_PAIRS | OF_PAIRS_PENDING | OF_PLACED |
                                 OF_ROOM_CHECK | OF_SOLID_BODY));
    EXPECT_EQ(o->physics_info.flags, uint32_t(PF_WORLD_COLLIDE));
    EXPECT_EQ(o->host_handle, -1);
    EXPECT_EQ(o->host_tag, -1);
    EXPECT_EQ(o->net_byte, 255);
    EXPECT_EQ(o->net_int, -1);
    EXPECT_TRUE(string_is_empty(o->name));

    // The handle 12345 names no live object, so there is nothing to inherit: team and aux_byte get
    // 1 and 0, not the parent's 4 and 9.
    object *orphan = make(OBJ_ITEM, {}, 0, 12345);
    EXPECT_EQ(orphan->team, 1);
    EXPECT_EQ(orphan->aux_byte, 0);
    // Without a mesh or a radius of its own it is one unit round.
    EXPECT_EQ(orphan->radius, 1.0f);
    // Only a negative radius takes the object's: a body made with none
    // reaches nowhere.
    obj_create_info none;
    none.physics_flags = PF_WORLD_COLLIDE;
    object *dot = obj_create(OBJ_ITEM, 0, -1, none, 0, nullptr);
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->radius, 1.0f);
    EXPECT_EQ(none.radius, 0.0f);
    EXPECT_EQ(dot->physics_info.reach, 0.0f);

    // A type past the table's makes nothing.
    for (int type : {-1, int(OBJ_NUM_TYPES)})
        EXPECT_EQ(make(type), nullptr) << type;

    // Only bodies that can be in a crater's way are solid.
    for (int type = 0; type < OBJ_NUM_TYPES; type++) {
        // Relies on the order of the type numbers: everything up to OBJ_CLUTTER, and OBJ_CORPSE
        // beyond it. A new type numbered below OBJ_CLUTTER would be expected to be solid.
        bool solid = type <= OBJ_CLUTTER || type == OBJ_CORPSE;
        EXPECT_EQ((make(type)->flags & OF_SOLID_BODY) != 0, solid) << type;
    }
}

TEST_F(ObjectCreate, MeshesLoadByKindAndGiveRadiusAndSpheres) {
    install_meshes();
    // A character mesh is asked for without its last extension, so guard.v2.y3c becomes guard.v2
    // and keeps its earlier dot. The other two kinds pass the file name unchanged. The started
    // field marks the row whose creation logs a weight line first.
    struct {
        const char *file;
        int kind;
        const char *loaded;
        bool started;
    } cases[] = {
        {"crate.y3m", MESH_KIND_STATIC, "crate.y3m", false},
        {"guard.v2.y3c", MESH_KIND_CHARACTER, "guard.v2", false},
        {"flame.yfx", MESH_KIND_ANIM_FX, "flame.yfx", true},
    };
    for (const auto &t : cases) {
        log.clear();
        object *o = make_with_mesh(OBJ_CLUTTER, t.file, t.kind);
        ASSERT_NE(o, nullptr) << t.file;
        EXPECT_EQ(o->mesh->name, t.loaded);
        EXPECT_EQ(!log.empty() && log[0] == "weight " + std::string(t.loaded) + " 0 1.000000",
                  t.started)
            << t.file;
    }
    // One collision sphere off the origin: the body is one sphere about its
    // origin; the radius reaches the far side of the bounding sphere.
    mesh_template.centre = {0, 3, 4};
    // The centre (0, 3, 4) lies 5 from the origin, so with a radius of 2 the far side is at 5 + 2
    // = 7, the object radius expected below.
    mesh_template.radius = 2.0f;
    mesh_template.cspheres = {{{0, 0.5f, 0}, 0.75f, 0, 0}};
    object *o = make_with_mesh(OBJ_CLUTTER, "barrel.y3m", MESH_KIND_STATIC);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->radius, 7.0f);
    ASSERT_EQ(o->physics_info.spheres.count, 1);
    EXPECT_TRUE(vec3_equal(o->physics_info.spheres[0].centre, vector{0, 0, 0}));
    EXPECT_EQ(o->physics_info.spheres[0].radius, 0.75f);
    EXPECT_EQ(o->physics_info.spheres[0].spring, -1.0f);
    // Several keep their centres.
    mesh_template.cspheres = {{{0, 1, 0}, 0.5f, 0, 0}, {{0, -1, 0}, 0.5f, 0, 0}};
    o = make_with_mesh(OBJ_CLUTTER, "dumbbell.y3m", MESH_KIND_STATIC);
    ASSERT_EQ(o->physics_info.spheres.count, 2);
    EXPECT_EQ(o->physics_info.spheres[1].centre.y, -1.0f);
    // Shown again, an effect starts over; nothing else does.
    object *flame = make_with_mesh(OBJ_CLUTTER, "flame.yfx", MESH_KIND_ANIM_FX);
    object *crate = make_with_mesh(OBJ_CLUTTER, "crate.y3m", MESH_KIND_STATIC);
    log.clear();
    obj_unhide(crate);
    obj_unhide(flame);
    EXPECT_EQ(log, std::vector<std::string>{"weight flame.yfx 0 1.000000"});
    // Spheres that cannot be read are none: the body is one about its origin.
    mesh_calls.ymesh_get_csphere = nullptr;
    o = make_with_mesh(OBJ_CLUTTER, "dumbbell.y3m", MESH_KIND_STATIC);
    // The template still has two spheres, so a count of 1 comes from the fallback and not from the
    // mesh.
    ASSERT_EQ(o->physics_info.spheres.count, 1);
    EXPECT_TRUE(vec3_equal(o->physics_info.spheres[0].centre, vector{0, 0, 0}));
}

TEST_F(ObjectCreate, AMeshThatDoesNotLoadLeavesNoTrace) {
    install_meshes();
    make(OBJ_CLUTTER);
    const int live = obj_live_count();
    EXPECT_EQ(make_with_mesh(OBJ_ITEM, "missing.y3m", MESH_KIND_STATIC), nullptr);
    EXPECT_EQ(make_with_mesh(OBJ_ITEM, "crate.y3m", 99), nullptr); // unknown kind
    EXPECT_EQ(obj_live_count(), live);
    // A failed load has to undo the whole creation. The live count, the pool slot and the type's
    // list are checked apart because each could keep a trace of its own.
    EXPECT_EQ(obj_pool_used(OBJ_ITEM), 0);
    EXPECT_EQ(obj_type_first(OBJ_ITEM), nullptr);
    EXPECT_NE(make(OBJ_ITEM), nullptr);
}

TEST_F(ObjectCreate, DeletionReleasesInOrderAndFreesTheSlotLast) {
    install_meshes();
    STAND_IN_SET(obj_interaction_remove, [](object *) { log.push_back("pairs"); });
    obj_type_table[OBJ_CLUTTER].remove = [](object *o) {
        log.push_back("clutter delete, spheres " + std::to_string(o->physics_info.spheres.count));
    };
    obj_type_table[OBJ_CLUTTER].unmake = [](object *o) {
        log.push_back("record, name '" + std::string(o->name.c_str() ? o->name.c_str() : "") +
                      "', spheres " + std::to_string(o->physics_info.spheres.count) + ", live " +
                      std::to_string(obj_live_count()));
        delete static_cast<clutter_head *>(o);
    };
    // The emitters it carries go back to the particle module, which walks
    // their chain; a stand-in for the chain's head.
    static int chain = 0;
    // The variable chain is static so that this lambda can name it without a capture. A question
    // mark is added if the pointer was changed before the call, which makes the comparison of the
    // log fail.
    obj_services.emitters_delete = [](object *o) {
        log.push_back(std::string("emitters of ") + o->name.c_str() +
                      (o->emitters == reinterpret_cast<particle_emitter *>(&chain) ? "" : "?"));
    };
    object *o = make_with_mesh(OBJ_CLUTTER, "lamp.y3m", MESH_KIND_STATIC);
    ASSERT_NE(o, nullptr);
    o->name = "lamp";
    o->emitters = reinterpret_cast<particle_emitter *>(&chain);
    const obj_handle h = o->handle;
    log.clear();
    obj_delete(o);
    // The order matters to the hooks: the remove hook still sees the body's sphere, the emitters
    // are handed back while the object has its name, and the live count is already down to 0 when
    // the record is unmade.
    EXPECT_EQ(log,
              (std::vector<std::string>{"pairs", "clutter delete, spheres 1", "free mesh lamp.y3m",
                                        "emitters of lamp", "record, name '', spheres 0, live 0"}));
    EXPECT_EQ(obj_from_handle(h), nullptr);

    // A kept mesh outlives its object; one with no emitters has none to
    // hand back.
    log.clear();
    obj_delete(make_with_mesh(OBJ_CLUTTER, "kept.y3m", MESH_KIND_STATIC, {}, OF_KEEP_MESH));
    EXPECT_EQ(log, (std::vector<std::string>{"pairs", "clutter delete, spheres 1",
                                             "record, name '', spheres 0, live 0"}));
}

TEST_F(ObjectCreate, LevelCloseKeepsPersistentAndDeadObjectsUnlessTheGameIsLeft) {
    install_meshes();
    obj_type_table[OBJ_ENTITY].level_close = [](object *o) {
        log.push_back("entity close " + std::string(o->name.c_str()));
    };
    // The flags decide two things apart: OF_PERSISTENT or OF_DEAD keeps the object through a level
    // close, and OF_KEEP_MESH keeps its mesh as well. OF_NO_DAMAGE saves nothing, so the last
    // entity goes.
    struct {
        uint32_t flags;
        int type;
        bool kept_in_game, mesh_kept;
    } cases[] = {
        {0, OBJ_CLUTTER, false, false},
        {OF_PERSISTENT, OBJ_CLUTTER, true, false},
        {OF_DEAD, OBJ_CLUTTER, true, false},
        {OF_PERSISTENT | OF_KEEP_MESH, OBJ_ITEM, true, true},
        {OF_PERSISTENT, OBJ_ENTITY, true, false},
        {OF_NO_DAMAGE, OBJ_ENTITY, false, false},
    };
    for (int state : {GS_GAMEPLAY, GS_LEVEL_TRANSITION, GS_LEAVE_GAME}) {
        enter_state(state);
        ASSERT_EQ(gameseq_get_state(), state);
        std::vector<obj_handle> handles;
        for (const auto &t : cases) {
            object *o = make_with_mesh(t.type, "m.y3m", MESH_KIND_STATIC, {}, t.flags);
            o->name = "e";
            handles.push_back(o->handle);
        }
        log.clear();
        obj_level_close();
        const bool leaving = state == GS_LEAVE_GAME;
        int closed_entities = 0;
        for (size_t i = 0; i < std::size(cases); i++) {
            object *o = obj_from_handle(handles[i]);
            const bool kept = cases[i].kept_in_game && !leaving;
            EXPECT_EQ(o != nullptr, kept) << "state " << state << " case " << i;
            if (!o) continue;
            EXPECT_EQ(o->mesh != nullptr, cases[i].mesh_kept) << "case " << i;
            if (o->type == OBJ_ENTITY) closed_entities++;
        }
        // The hook is expected once for each entity that stays, not for the deleted one: 1 in
        // gameplay and in level transition, 0 when the game is left.
        EXPECT_EQ(std::count(log.begin(), log.end(), "entity close e"), closed_entities);
        // Level init then clears all but the persistent.
        obj_delete_all();
        for (object *o = obj_first(); o; o = obj_next(o))
            EXPECT_TRUE(o->flags & OF_PERSISTENT);
        // Persistent objects survive obj_delete_all, so a full close and init is needed before the
        // next state's round.
        obj_close();
        obj_init();
    }
    enter_state(0);
}

TEST_F(ObjectCreate, CloseDeletesEverythingAndStopsCreation) {
    make(OBJ_ENTITY, {}, OF_PERSISTENT);
    make(OBJ_GLARE);
    obj_close();
    EXPECT_FALSE(obj_is_initialised());
    EXPECT_EQ(obj_live_count(), 0);
    EXPECT_EQ(make(OBJ_ITEM), nullptr);
    obj_init();
    EXPECT_NE(make(OBJ_ITEM), nullptr);
}

TEST_F(ObjectCreate, FrameDeletesTheDeadRightAfterTheirOwnUpdate) {
    // The first object's update kills the third; the second kills itself.
    static std::vector<object *> objs;
    objs.clear();
    obj_type_table[OBJ_WEAPON].move = [](object *o) {
        log.push_back("move " + std::to_string(o->uid));
        if (o == objs[0]) obj_flag_dead(objs[2]);
        if (o == objs[1]) obj_flag_dead(o);
    };
    obj_phys_types[OBJ_WEAPON].post_move = [](object *o) {
        log.push_back("post " + std::to_string(o->uid));
    };
    for (int i = 0; i < 4; i++) {
        objs.push_back(make(OBJ_WEAPON, {float(i), 0, 0}));
        objs.back()->uid = i;
        objs.back()->flags |= OF_DAMAGED;
    }
    const obj_handle h2 = objs[2]->handle;
    objs[3]->pos = {9, 9, 9};
    obj_move_all();
    obj_phys_types[OBJ_WEAPON] = {};
    // All moves come before the first post_move. Object 2 still gets its move although object 0
    // has already flagged it dead; objects 1 and 2 are then gone, so the second pass reaches just
    // 0 and 3.
    EXPECT_EQ(log, (std::vector<std::string>{"move 0", "move 1", "move 2", "move 3", "post 0",
                                             "post 3"}));
    EXPECT_EQ(obj_from_handle(h2), nullptr);
    EXPECT_EQ(obj_live_count(), 2);
    EXPECT_FALSE(objs[0]->flags & OF_DAMAGED);
    EXPECT_TRUE(vec3_equal(objs[3]->last_pos, vector{9, 9, 9}));
}

TEST_F(ObjectCreate, AnObjectOfATypePastTheTableIsAFatalErrorWhenDrawnOrDeleted) {
    error_set_fatal_hook([](const char *text) { throw std::runtime_error(text); });
    object *o = make(OBJ_CLUTTER);
    for (int bad : {-1, int(OBJ_NUM_TYPES)}) {
        // Creation refuses these types, so the number is written into an object already made. The
        // same object goes through four failing calls, so obj_delete has to raise the error before
        // it releases anything.
        o->type = obj_type(bad);
        for (auto [call, says] : {std::pair<void (*)(object *), const char *>{
                                      obj_render, "Unhandled obj type in obj_render"},
                                  {obj_delete, "Unhandled object type in obj_delete"}}) {
            try {
                call(o);
                ADD_FAILURE() << says << " " << bad;
            } catch (const std::runtime_error &e) {
                EXPECT_STREQ(e.what(), says);
            }
        }
    }
    // The real type goes back before the hook is removed, since deleting the object with a bad
    // type raises the fatal error.
    o->type = OBJ_CLUTTER;
    error_set_fatal_hook(nullptr);
}

TEST(ObjectMeshKind, NamesIgnoreCase) {
    EXPECT_EQ(obj_mesh_kind_from_name("Character"), MESH_KIND_CHARACTER);
    EXPECT_EQ(obj_mesh_kind_from_name("STATIC"), MESH_KIND_STATIC);
    EXPECT_EQ(obj_mesh_kind_from_name("anim"), MESH_KIND_ANIM_FX);
    // Whole names are compared: anim matches, but animated, which starts with it, doesn't.
    EXPECT_EQ(obj_mesh_kind_from_name("animated"), MESH_KIND_NONE);
}
