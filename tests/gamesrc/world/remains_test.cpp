// Debris impact sounds, corpses (the limit of removable bodies, hard
// landings, the 532-byte record) and blob shadows (the cap of eight a frame
// and the faces that take one).
#include "world_fixture.h"

#include "g_solid/face.h"
#include "g_solid/solid.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/material.h"
#include "gamesrc/entity/shadow.h"
#include "tools/solid_builder/solid_builder.h"
#include "tests/support/entity_probes.h"

#include <cstring>

namespace {

// Builds the body that the corpse tests start from: two spheres of radius 0.4 and world collision
// turned on. The pair matters beyond this helper, since the record test expects a restored corpse
// to have two spheres again.
entity *make_entity(const vector &pos) {
    obj_create_info info;
    info.pos = pos;
    info.radius = 0.5f;
    physics_sphere s;
    s.radius = 0.4f;
    varray_push(info.spheres, s);
    // The same local is pushed twice, so the second sphere differs from the first only in its
    // centre.
    s.centre = {0, 1, 0};
    varray_push(info.spheres, s);
    info.physics_flags = PF_WORLD_COLLIDE;
    return static_cast<entity *>(obj_create(OBJ_ENTITY, 0, -1, info, 0, nullptr));
}

// Moves the level clock on before creating anything, so successive corpses get distinct ages and
// "oldest" has one answer. The step also shows in birth times: a test that sets the clock to 12
// gets a corpse born at 13. Returns null if the entity could not be made.
corpse *kill(const vector &pos, bool placed = false) {
    level.level_time += 1.0f; // each one dies later than the last
    entity *e = make_entity(pos);
    return e ? corpse_create(e, "death_chest_forward", pos, identity_matrix, placed, false)
             : nullptr;
}

} // namespace

TEST_F(World, DebrisPicksItsImpactSound) {
    // The three results fit the square root of speed / 20, capped at 1: a speed of 5 gives
    // sqrt(0.25) = 0.5, and 40 stays at 1. The 0.2236068 used further down is sqrt(1 / 20), the
    // same curve at a speed of 1.
    EXPECT_FLOAT_EQ(debris_impact_strength(20.0f), 1.0f);
    EXPECT_FLOAT_EQ(debris_impact_strength(40.0f), 1.0f);
    EXPECT_FLOAT_EQ(debris_impact_strength(5.0f), 0.5f);

    debris_create_info info;
    info.life_ms = -1;
    debris *d = debris_create(-1, nullptr, 1.0f, info, 0, 1.0f);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->life_timer.value, -1) << "a negative life never runs out";

    foley_entry set{};
    set.counts[MATERIAL_METAL] = 1;
    set.sounds[MATERIAL_METAL][0] = 71;
    set.counts[0] = 1;
    set.sounds[0][0] = 70;
    d->impact = &set;
    EXPECT_EQ(debris_pick_impact_sound(d, MATERIAL_METAL), 71) << "the hit material's list";
    set.all = 1;
    EXPECT_EQ(debris_pick_impact_sound(d, MATERIAL_METAL), 70) << "one list for all";
    set.all = 0;
    set.counts[MATERIAL_ROCK] = 0;
    // An empty list falls back to the material pair, which has no sounds
    // without the tables.
    EXPECT_EQ(debris_pick_impact_sound(d, MATERIAL_ROCK),
              material_hit_sound(d->material, MATERIAL_ROCK, 0.2236068f));
}

TEST_F(World, ASeventhCorpseFadesTheTwoOldestRemovableOnes) {
    level.level_time = 0.0f;
    std::vector<corpse *> lying;
    for (int i = 0; i < 6; i++) {
        // Created as level-placed so that filling the list does not set off the limit early. The
        // index in the list is then also the order of age.
        corpse *c = kill({float(i), 0, 0}, true);
        ASSERT_NE(c, nullptr);
        lying.push_back(c);
    }
    // Placed by the level they stay; now they become ordinary bodies.
    for (corpse *c : lying) {
        EXPECT_FALSE(corpse_is_fading(c));
        c->cflags &= ~uint32_t(CF_LEVEL_PLACED);
    }
    // Leaves 0, 1, 3, 4 and 5 removable, so the seventh makes six and only the oldest, index 0,
    // has to go.
    lying[2]->cflags |= CF_KEEP; // kept: never counted, never faded
    corpse *seventh = kill({7, 0, 0});
    ASSERT_NE(seventh, nullptr);
    // Six removable now: one above the limit.
    EXPECT_TRUE(corpse_is_fading(lying[0]));
    EXPECT_FALSE(corpse_is_fading(lying[1]));
    lying[2]->cflags &= ~uint32_t(CF_KEEP);
    corpse_fade_out(nullptr);
    corpse *eighth = kill({8, 0, 0});
    ASSERT_NE(eighth, nullptr);
    // lying[1..5], the seventh and the eighth: seven removable, two fade.
    EXPECT_TRUE(corpse_is_fading(lying[1]));
    EXPECT_TRUE(corpse_is_fading(lying[2]));
    EXPECT_FALSE(corpse_is_fading(lying[3]));
    EXPECT_FALSE(corpse_is_fading(eighth));

    // A fading corpse is gone after a second.
    for (int i = 0; i < 21; i++)
        corpse_move(lying[1]);
    // Death here is a flag on an object that can still be read, which is why the pointer is used
    // after the last move.
    EXPECT_TRUE(lying[1]->flags & OF_DEAD);
}

// The cases bracket the bursting speed between 19 and 20.5. The velocity points straight against
// the contact normal, so the full speed counts as impact.
TEST_F(World, AHardLandingBurstsTheCorpse) {
    struct case_t {
        float speed;
        bool bursts;
    } cases[] = {{25.0f, true}, {20.5f, true}, {19.0f, false}};
    for (const case_t &k : cases) {
        SCOPED_TRACE(k.speed);
        corpse *c = kill({0, 0, 0});
        ASSERT_NE(c, nullptr);
        c->physics_info.velocity = {0, -k.speed, 0};
        c->physics_info.contact.normal = {0, 1, 0};
        // Set by hand so that finding it cleared after the slow landing proves the contact did it.
        c->physics_info.flags |= PF_ACTIVE;
        EXPECT_EQ(corpse_contact(c), HIT_WORLD_STOP);
        EXPECT_EQ((c->flags & OF_DEAD) != 0, k.bursts);
        if (!k.bursts) {
            EXPECT_FALSE(c->physics_info.flags & PF_ACTIVE) << "it comes to rest";
            EXPECT_EQ(vector_length(c->physics_info.velocity), 0.0f);
        }
        obj_delete(c);
    }
}

TEST_F(World, CorpseOnAMoverBrushFades) {
    corpse *c = kill({0, 0, 0});
    object *b = make_mover({{0, 0, 0}, {0, 1, 0}}, 1);
    c->physics_info.contact.hit_handle = b->handle;
    c->physics_info.contact.inv_mass = 0.0f;
    corpse_contact(c);
    EXPECT_TRUE(corpse_is_fading(c));
}

TEST_F(World, CorpseRecordComesBackWhole) {
    level.level_time = 12.0f;
    corpse *c = kill({0, 0, 0});
    ASSERT_NE(c, nullptr);
    c->uid = 555;
    c->class_index = -1;
    c->fade = 0.5f;
    c->cflags |= CF_FADING;
    c->temperature = 36.5f;
    c->death_action = 4;
    c->drop_action = 7;
    c->carry_action = -1;
    c->hit_side = 1;
    timestamp_set(c->emitter_timer, 2000);
    // Filled with a non-zero pattern so the zero bytes checked below must have been written by the
    // save, not left over. There is room for two records, yet the save must report the one corpse
    // that exists.
    std::vector<uint8_t> block(CORPSE_SAVE_RECORD_SIZE * 2, 0xEE);
    ASSERT_EQ(corpse_save(block.data(), 2), 1);
    uint32_t flags;
    std::memcpy(&flags, &block[436], 4);
    // The test never sets this bit on the corpse itself; it is looked for in the saved flags.
    EXPECT_EQ(flags & CF_POSE_AGAIN, uint32_t(CF_POSE_AGAIN));
    for (int i = 396; i < 436; i++)
        EXPECT_EQ(block[i], 0) << "offset " << i;

    // A restore into a level without the corpse makes it again.
    obj_delete(c);
    corpse_restore(block.data(), 1);
    corpse *back = nullptr;
    for (object *o = obj_type_first(OBJ_CORPSE); o; o = obj_type_next(o))
        if (o->uid == 555) back = static_cast<corpse *>(o);
    ASSERT_NE(back, nullptr);
    EXPECT_FLOAT_EQ(back->birth_time, 13.0f);
    EXPECT_FLOAT_EQ(back->fade, 0.5f);
    EXPECT_FLOAT_EQ(back->temperature, 36.5f);
    EXPECT_EQ(back->death_action, 4);
    EXPECT_EQ(back->drop_action, 7);
    EXPECT_EQ(back->carry_action, -1);
    EXPECT_EQ(back->hit_side, 1);
    EXPECT_EQ(back->physics_info.spheres.count, 2);
    EXPECT_NEAR(timestamp_time_left(back->emitter_timer), 2000, 1);
    EXPECT_TRUE(back->cflags & CF_FADING);

    // A record list without it: the corpse goes.
    corpse_restore(block.data(), 0);
    // With a count of zero no record can match, so the corpse just restored is marked dead.
    EXPECT_TRUE(back->flags & OF_DEAD);
}

TEST_F(World, AtMostEightShadowsAFrame) {
    g_solid *s = sb_make_box_room({-10, 0, -10}, {10, 6, 10});
    g_room *room = s->rooms.data[0];
    shadow_caster caster;
    ymesh *fake = reinterpret_cast<ymesh *>(&caster); // never looked into: no prop point
    caster.mesh = fake;
    caster.radius = 0.5f;
    caster.pos = {0, 1, 0};
    shadow_do_frame();
    // Nine casts against a cap of eight: the last must be dropped without raising the count.
    for (int i = 0; i < 9; i++)
        shadow_cast(room, caster, 1.0f, false);
    EXPECT_EQ(shadow_count(), SHADOW_MAX_PER_FRAME);
    // Starting a frame empties the count; the earlier call does the same for anything left by
    // previous tests.
    shadow_do_frame();
    EXPECT_EQ(shadow_count(), 0);
    g_solid_delete(s, 1);

    EXPECT_EQ(shadow_alpha(1.0f), 255) << "clamped, not wrapped";
    EXPECT_EQ(shadow_alpha(0.0f), 0);
    float strength = 0.0f;
    bool far = false;
    object *o = make_entity({0, 0, 5});
    ASSERT_TRUE(shadow_fade(o, &strength, &far));
    EXPECT_FLOAT_EQ(strength, 1.0f);
    // Full strength at z = 5 and refusal at z = 13 put the cut-off somewhere between the two.
    obj_set_pos(o, {0, 0, 13});
    EXPECT_FALSE(shadow_fade(o, &strength, &far));
}

// Takes each upward face, which must accept a shadow as built, and gives it one disqualifying
// property at a time.
TEST_F(World, OnlyUpwardSolidFacesTakeShadows) {
    g_solid *s = sb_make_box_room({-1, 0, -1}, {1, 2, 1});
    int floors = 0, walls = 0;
    for (g_face *f = s->faces.first; f; f = f->solid_next) {
        bool takes = shadow_face_takes(f);
        if (f->pl.normal.y > 0.5f) {
            EXPECT_TRUE(takes);
            floors++;
            f->attr.flags |= GF_LIQUID_SURFACE;
            EXPECT_FALSE(shadow_face_takes(f)) << "water";
            // Clears the liquid bit in the same step as it sets the next one, so the refusal can
            // only come from see-through.
            f->attr.flags = (f->attr.flags & ~GF_LIQUID_SURFACE) | GF_SEE_THROUGH;
            EXPECT_FALSE(shadow_face_takes(f)) << "see-through";
            f->attr.flags &= ~GF_SEE_THROUGH;
            f->attr.portal = 2;
            EXPECT_FALSE(shadow_face_takes(f)) << "portal";
            f->attr.portal = 0;
        } else {
            EXPECT_FALSE(takes);
            // Counts every face that does not point up, so a downward-facing one lands here too.
            walls++;
        }
    }
    // Without these two checks an empty face list would pass, as the loop would test nothing.
    EXPECT_GT(floors, 0);
    EXPECT_GT(walls, 0);
    g_solid_delete(s, 1);
}
