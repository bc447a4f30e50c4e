// Emitters: emitters.tbl as read (substring flag words, defaults, table
// errors), spawn timing, the on/off cycle, spread, parents, the pool, and
// the particles an emitter leaves behind.
#include "tests/gamesrc/particle/particle_fixture.h"

#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/object.h"
#include "tests/support/neutral_materials.h"
#include "tests/support/particle_probes.h"

namespace {

using Emitters = ParticleRoot;

TEST_F(Emitters, TableFlagWordsCountAnywhereAndOptionalKeysTakeTheirDefaults) {
    load_emitters(
        {emitter_entry("Sparks", {{"$dir:", "<0, 0, 2>"},
                                  {"$emitter_flags:", "\"Continuous, DIRDEPEND and more\""},
                                  {"$particle color:", "{1, 2, 3}"},
                                  {"$particle flags:", "\"collide_liquid collide_and_die glowing "
                                                       "sparkle fire_damage\""},
                                  {"$bounciness:", "17"},
                                  {"$damage_factor:", "5"}}),
         emitter_entry("steam", {{"$min_spawn_delay:", "0.2"},
                                 {"$max_spawn_delay:", "0.5"},
                                 {"$emitter_flags:", "\"immediate dont_move_with_parent\""},
                                 {"$initially_on:", "true"},
                                 {"$alternate_states:", "true"},
                                 {"$on_time:", "2"},
                                 {"$on_time_variance:", "0.5"},
                                 {"$off_time:", "1"},
                                 {"$off_time_variance:", "0.25"},
                                 {"$particle color dest:", "{5, 6, 7, 8}"},
                                 {"$age_pct_to_finish_ybm:", "0.5"}}),
         emitter_entry("SPARKS")});
    // The third name repeats the first in capitals, yet it still takes an entry of its own; lookup
    // ignores case and stops at index 0.
    ASSERT_EQ(emitter_num_types, 3);
    EXPECT_EQ(emitter_find_type("sparks"), 0) << "the first of two names that differ in case";
    EXPECT_EQ(emitter_find_type("none"), -1);

    const emitter_info &a = *emitter_types[0];
    EXPECT_EQ(a.dir.z, 1.0f) << "the direction is normalised";
    EXPECT_EQ(a.flags, EF_CONTINUOUS | EF_DIRDEPEND);
    // "collide" is inside both collide words; unknown words count for nothing.
    EXPECT_EQ(a.pflags, PTF_COLLIDE | PTF_COLLIDE_LIQUID | PTF_COLLIDE_AND_DIE | PTF_GLOW |
                            1u << PTF_BOUNCE_SHIFT);
    // The damage factor 5 shares this word with the flag bits, moved up by PTF2_DAMAGE_SHIFT.
    EXPECT_EQ(a.pflags2, PTF2_FIRE_DAMAGE | 5u << PTF2_DAMAGE_SHIFT);
    EXPECT_EQ(a.start_color.a, 0) << "an alpha left out is 0";
    EXPECT_EQ(a.end_color.r, a.start_color.r) << "no destination: the start colour";
    EXPECT_EQ(a.end_color.b, a.start_color.b);
    EXPECT_EQ(a.min_spawn_delay, 0.0f);
    EXPECT_EQ(a.max_spawn_delay, 0.0f);
    EXPECT_EQ(a.on_time, 1.0f);
    EXPECT_EQ(a.off_time, 1.0f);
    EXPECT_EQ(a.anim_end, 1.0f);
    EXPECT_EQ(a.frames, 1);
    EXPECT_GE(a.bitmap, 0);

    const emitter_info &b = *emitter_types[1];
    // Two of these bits come from the flag words and two from the separate keys "$initially_on:"
    // and "$alternate_states:"; all four end up in one field.
    EXPECT_EQ(b.flags, EF_IMMEDIATE | EF_DONT_MOVE_WITH_PARENT | EF_INITIALLY_ON | EF_ALTERNATE);
    EXPECT_EQ(b.min_spawn_delay, 0.2f);
    EXPECT_EQ(b.max_spawn_delay, 0.5f);
    EXPECT_EQ(b.on_variance, 0.5f);
    EXPECT_EQ(b.off_variance, 0.25f);
    EXPECT_EQ(b.end_color.a, 8);
    EXPECT_EQ(b.anim_end, 0.5f);

    // With "clr_change" and no destination the colour stays.
    load_emitters({emitter_entry("fade", {{"$emitter_flags:", "\"immediate\""},
                                          {"$initially_on:", "true"},
                                          {"$particle flags:", "\"clr_change\""}})});
    // The emitter is off, but "immediate" with "initially on" still gives it one particle at
    // creation. The five steps that follow give the colour time to drift if it were going to.
    particle_emitter *e = emitter_create(-1, emitter_types[0], nullptr, nullptr, false);
    step_frames(5);
    const particle *p = e->particles.next;
    // The list is a ring whose head is the emitter's own member, so an empty list points back at
    // that head and never at null.
    ASSERT_NE(p, &e->particles);
    EXPECT_EQ(p->color.r, 10);
    EXPECT_EQ(p->color.a, 40);
}

// EXPECT_DEATH runs its statement in a child process, so a fatal exit leaves this one running and
// the next table can be tried. The first check relies on no table having been written yet.
TEST_F(Emitters, TableErrorsEndTheProgram) {
    EXPECT_DEATH(emitter_init(), "Unable to open emitters.tbl");
    std::vector<std::string> many;
    // The "<=" is deliberate: it makes 65 entries, one more than the limit of 64.
    for (int i = 0; i <= EMITTER_MAX_TYPES; i++)
        many.push_back(emitter_entry("t" + std::to_string(i)));
    write_table("emitters.tbl", emitters_table(many));
    EXPECT_DEATH(emitter_init(), "more than 64 emitter types");
    write_table("emitters.tbl", emitters_table({"$name: \"x\"\n$pos: <0, 0, 0>\n"}));
    EXPECT_DEATH(emitter_init(), "\\$dir:");
}

TEST_F(Emitters, SpawnTiming) {
    // Each case makes one emitter and steps it three times, 100 ms apart. With both delays at 0.15
    // the first spawn falls on the step at 0.2 s, which arms the next for 0.35 s, so the step at
    // 0.3 s adds nothing and the count is 1. The last case has delays of 0 as well, but without
    // "initially on" its timer is never started.
    struct {
        const char *what;
        std::map<std::string, std::string> keys;
        bool on;
        int at_creation, after_three;
    } cases[] = {
        {"continuous spawns every step",
         {{"$emitter_flags:", "\"continuous\""},
          {"$min_spawn_delay:", "5"},
          {"$max_spawn_delay:", "5"}},
         true,
         0,
         3},
        {"delays of 0 spawn at most one a step", {{"$initially_on:", "true"}}, true, 0, 3},
        {"immediate and initially on spawns at creation even when off",
         {{"$emitter_flags:", "\"immediate\""}, {"$initially_on:", "true"}},
         false,
         1,
         1},
        {"initially on arms the first delay",
         {{"$initially_on:", "true"}, {"$min_spawn_delay:", "0.15"}, {"$max_spawn_delay:", "0.15"}},
         true,
         0,
         1},
        {"a timer never armed never runs out", {}, true, 0, 0},
    };
    for (const auto &c : cases) {
        load_emitters({emitter_entry("e", c.keys)});
        particle_emitter *e = emitter_create(-1, emitter_types[0], nullptr, nullptr, c.on);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(live(1), c.at_creation) << c.what;
        for (int i = 0; i < 3; i++) {
            // The clock moves before the step because the spawn timers are compared with it;
            // without this a delay of 0.15 would never pass.
            timestamp_advance_clocks(100);
            emitter_do_frame(e);
        }
        EXPECT_EQ(live(1), c.after_three) << c.what;
        // Deleting an emitter lets its particles fly on, and the next case counts from 0, so this
        // clean-up must come before the next table is loaded.
        emitter_delete(e);
        emitter_release_all();
    }
}

TEST_F(Emitters, OnAndOffStatesLastAtLeastATenthOfASecond) {
    load_emitters({emitter_entry("blink", {{"$emitter_flags:", "\"continuous\""},
                                           {"$alternate_states:", "true"},
                                           {"$on_time:", "0.05"},
                                           {"$on_time_variance:", "0"},
                                           {"$off_time:", "0.3"},
                                           {"$off_time_variance:", "0"}})});
    particle_emitter *e = emitter_create(-1, emitter_types[0], nullptr, nullptr, true);
    EXPECT_FLOAT_EQ(e->state_time, 0.1f);
    // With steps of 0.04 s the on state passes 0.1 s at the third step (0.12), and the off state
    // passes 0.3 s eight steps later (0.32), at the eleventh. That gives two 1s, eight 0s and two
    // 1s. The spawn clock can stand still, as "continuous" ignores the delays.
    frametime = 0.04f;
    std::string states;
    for (int i = 0; i < 12; i++) {
        emitter_do_frame(e);
        states += e->on ? '1' : '0';
    }
    // On for 0.1 s rather than 0.05, then off for 0.3 s, then on again.
    EXPECT_EQ(states, "110000000011");
    // One particle for each of the four steps that ended in the on state.
    EXPECT_EQ(live(1), 4);
}

// "$dir_rand:" is the cosine of the widest angle from the direction: -1 allows every direction, 0
// a half sphere, and leaving it out here gives no spread at all, so the first emitter can be
// checked for exact values.
TEST_F(Emitters, SpreadConeAndSpawnRadius) {
    load_emitters({emitter_entry("along", {{"$dir:", "<1, 0, 0>"},
                                           {"$spawn_radius:", "0.5"},
                                           {"$emitter_flags:", "\"continuous\""}}),
                   emitter_entry("all", {{"$dir:", "<1, 0, 0>"},
                                         {"$dir_rand:", "-1.0"},
                                         {"$emitter_flags:", "\"continuous\""}}),
                   emitter_entry("depend", {{"$dir:", "<1, 0, 0>"},
                                            {"$dir_rand:", "0"},
                                            {"$emitter_flags:", "\"continuous dirdepend\""}})});
    particle_emitter *along = emitter_create(-1, emitter_types[0], nullptr, nullptr, true);
    emitter_do_frame(along);
    const particle *p = along->particles.next;
    EXPECT_EQ(p->velocity.x, 1.0f);
    EXPECT_EQ(p->velocity.y, 0.0f);
    EXPECT_EQ(p->pos.x, 0.5f) << "it starts at the spawn radius";

    particle_emitter *all = emitter_create(-1, emitter_types[1], nullptr, nullptr, true);
    particle_emitter *depend = emitter_create(-1, emitter_types[2], nullptr, nullptr, true);
    int backwards = 0, slower = 0;
    for (int i = 0; i < 200; i++) {
        emitter_do_frame(all);
        // The particle just added sits at the "prev" end of the ring, so each round looks at a
        // fresh one; about half should fly backwards.
        backwards += all->particles.prev->velocity.x < 0.0f;
        // "dirdepend" scales the speed by how far it strays.
        emitter_do_frame(depend);
        slower += vector_length(depend->particles.prev->velocity) < 0.99f;
    }
    // The bounds are loose because the directions are random: they must tell a real spread from
    // none without failing on an unlucky run.
    EXPECT_GT(backwards, 50);
    EXPECT_GT(slower, 150);
}

TEST_F(Emitters, TheNinetySeventhIsRefusedAndCounted) {
    load_emitters({emitter_entry("e")});
    std::vector<particle_emitter *> made;
    for (int i = 0; i < EMITTER_POOL_SIZE; i++)
        made.push_back(emitter_create(-1, emitter_types[0], nullptr, nullptr, false));
    // No null among the 96 means the pool could be filled to its last place, so the refusal below
    // is due to the size alone.
    EXPECT_EQ(std::count(made.begin(), made.end(), nullptr), 0);
    EXPECT_EQ(emitter_create(-1, emitter_types[0], nullptr, nullptr, false), nullptr);
    EXPECT_EQ(emitter_refused_count(), 1);
    // Freeing a place in the middle is enough; the pool need not be emptied in order.
    emitter_delete(made[5]);
    EXPECT_NE(emitter_create(-1, emitter_types[0], nullptr, nullptr, false), nullptr);
}

TEST_F(Emitters, ADeletedEmittersParticlesFlyOnUntilTheyDie) {
    load_emitters({emitter_entry("e", {{"$emitter_flags:", "\"continuous\""},
                                       {"$min_life_secs:", "0.35"},
                                       {"$max_life_secs:", "0.35"}})});
    particle_emitter *e = emitter_create(-1, emitter_types[0], nullptr, nullptr, true);
    // Both steps run before any particle moves, so the two particles have the same age and place
    // and it does not matter which one is read below.
    emitter_do_frame(e);
    emitter_do_frame(e);
    emitter_delete(e);
    EXPECT_EQ(live(1), 2);
    // Deleting the emitter moves its particles to the shared released list and clears their
    // pointer to it, which would otherwise dangle.
    const particle *p = particle_released_list.next;
    ASSERT_NE(p, &particle_released_list);
    EXPECT_EQ(p->emitter, nullptr);
    step_frames(2);
    EXPECT_NEAR(p->pos.y, 0.2f, 1e-5f) << "still moving";
    // Four steps of 0.1 s make an age of 0.4, past the life of 0.35. The pointer p must not be
    // read after this, as its particle has been given back.
    step_frames(2);
    EXPECT_EQ(live(1), 0);

    // Level close gives every particle back, emitters' and released ones.
    particle_emitter *f = emitter_create(-1, emitter_types[0], nullptr, nullptr, true);
    emitter_do_frame(f);
    emitter_do_frame(f);
    particle_emitter *g = emitter_create(-1, emitter_types[0], nullptr, nullptr, true);
    emitter_do_frame(g);
    emitter_delete(g);
    particle_level_close();
    EXPECT_EQ(live(1), 0);
    // Level close empties the emitter's list but leaves the emitter itself in place, so f may
    // still be read here.
    EXPECT_TRUE(particle_list_empty(&f->particles));
}

class AttachedEmitters : public ParticleRoot {
  protected:
    // The object system is closed and its services emptied before particle_install and obj_init,
    // so each test starts from the same state. Clearing obj_services any later would wipe whatever
    // had been put into it.
    void SetUp() override {
        ParticleRoot::SetUp();
        obj_close();
        obj_services = {};
        material_values_stand_in(&neutral_materials);
        particle_install();
        obj_init();
    }
    // Objects close first, while the particle system is still up, because deleting an object also
    // deletes the emitters attached to it.
    void TearDown() override {
        obj_close();
        obj_services = {};
        material_values_stand_in(&neutral_materials);
        ParticleRoot::TearDown();
    }
};

TEST_F(AttachedEmitters, FollowTheirObjectAreSteppedByItsFrameAndGoWithIt) {
    load_emitters({emitter_entry("trail", {{"$pos:", "<0, 0, 1>"},
                                           {"$dir:", "<0, 0, 1>"},
                                           {"$emitter_flags:", "\"continuous\""},
                                           {"$max_pradius:", "0.25"}}),
                   emitter_entry("fixed", {{"$pos:", "<0, 0, 1>"},
                                           {"$emitter_flags:", "\"dont_move_with_parent\""}})});
    g_room *room = box_room();
    obj_create_info info;
    info.pos = {4, 2, 4};
    // Turned to face +x: its forward axis is the world's +x.
    info.orient = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
    object *o = obj_create(OBJ_ITEM, 0, -1, info, 0, room);
    ASSERT_NE(o, nullptr);
    particle_emitter *e = emitter_create(o->handle, emitter_types[0], room, nullptr, true);
    particle_emitter *fixed = emitter_create(o->handle, emitter_types[1], room, nullptr, true);
    // Creating an emitter with the object's handle only names its parent. Attaching puts it on the
    // object's chain, and that chain decides which emitters go when the object is deleted.
    emitter_attach(o, e);
    emitter_attach(o, fixed);

    // The trail's offset of 1 along its own z turns into the object's forward axis: {4, 2, 4} plus
    // {1, 0, 0} gives x = 5. The fixed emitter takes its position as world coordinates, so z stays
    // 1 and is not added to the object's 4.
    vector at, dir;
    EXPECT_EQ(emitter_get_world_pos(e, &at, &dir), o);
    EXPECT_NEAR(at.x, 5.0f, 1e-5f);
    EXPECT_NEAR(dir.x, 1.0f, 1e-5f);
    EXPECT_EQ(emitter_get_world_pos(fixed, &at, nullptr), o) << "the parent all the same";
    EXPECT_EQ(at.z, 1.0f);

    // Only the trail adds particles here; the fixed emitter is neither continuous nor initially
    // on, so its timer never runs out.
    obj_move_all();
    obj_move_all();
    EXPECT_EQ(live(1), 2) << "the object's frame stepped its trail twice";
    particle_do_frame(frametime);
    emitter_update_bounds_all();
    // The farther particle went 0.1 past the first spawn point 1 in front.
    EXPECT_NEAR(e->draw_radius, 0.25f + 0.1f, 1e-4f);

    // Detach comes before delete, or the object's chain would keep a pointer to an emitter that is
    // gone.
    emitter_detach(o, fixed);
    emitter_delete(fixed);
    // Every emitter still on the chain goes with the object.
    emitter_attach(o, emitter_create(o->handle, emitter_types[1], room, nullptr, false));
    // The trail and the new fixed one; the detached emitter has already left the count.
    EXPECT_EQ(emitter_active_count(), 2);
    obj_delete(o);
    EXPECT_EQ(emitter_active_count(), 0);
    EXPECT_EQ(live(1), 2) << "its particles live on";
}

} // namespace
