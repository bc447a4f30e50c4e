// Particles: the pools and their refusals, the step's motion, colour and
// death, the bounce off the level and its restitution, splashes on liquid,
// the trace through portals, fragments, and damage to flesh.
#include "tests/gamesrc/particle/particle_fixture.h"

#include "g_solid/face.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/object/obj_damage.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/object.h"
#include "gamesrc/level/level_regions.h"
#include "gamesrc/particle/particle_hooks.h"
#include "tests/support/chunk_read.h"
#include "tests/support/neutral_materials.h"
#include "tests/support/particle_probes.h"
#include "tests/support/stand_ins.h"

#include <cmath>

namespace {

using Particles = ParticleRoot;

// Builds a spawn info that outlives a short test: ten seconds of life, a small radius of 0.1 and
// bitmap 1. Bounciness and stickiness are packed into the same flags word, so callers pass them
// shifted into place through flags. Anything else, such as growth or gravity_scale, is set on the
// returned value afterwards.
particle_spawn_info info_at(const vector &pos, const vector &velocity, uint32_t flags = 0) {
    particle_spawn_info s;
    s.pos = pos;
    s.velocity = velocity;
    s.radius = 0.1f;
    s.lifetime = 10.0f;
    s.bitmap = 1;
    s.flags = flags;
    return s;
}

TEST_F(Particles, TheDirectPoolRefusesThe301stAndCountsIt) {
    const particle_spawn_info s = info_at({0, 0, 0}, {0, 0, 0});
    for (int i = 0; i < PARTICLE_POOL0_SIZE; i++)
        ASSERT_NE(spawn(s, nullptr), nullptr) << i;
    // The pointer holds its own address, a value that is neither null nor a pool slot. If the
    // refused call wrote anything to out, even null, the comparison below would notice.
    particle *untouched = reinterpret_cast<particle *>(&untouched);
    particle *out = untouched;
    particle_create(PARTICLE_POOL_DIRECT, s, nullptr, nullptr, -1, &out, nullptr);
    EXPECT_EQ(out, untouched);
    EXPECT_EQ(live(0), PARTICLE_POOL0_SIZE);
    // Exactly one refusal also shows that filling the pool to its last slot refused nothing.
    EXPECT_EQ(particle_refused_count(0), 1);
    // Once they die there is room again.
    frametime = 0.25f;
    // 41 steps of 0.25 s make 10.25 s, just past the ten seconds of life that info_at gives.
    step_frames(41);
    EXPECT_EQ(live(0), 0);
    EXPECT_NE(spawn(s, nullptr), nullptr);
}

TEST_F(Particles, MoveGrowChangeColourAndDie) {
    struct {
        const char *what;
        particle_spawn_info info;
        int frames;
        vector pos, velocity;
        bool alive;
    } cases[] = {
        {"straight at a constant speed",
         info_at({1, 2, 3}, {1, 0, -2}),
         3,
         {1.3f, 2, 2.4f},
         {1, 0, -2},
         true},
        {"gravity",
         info_at({0, 0, 0}, {0, 0, 0}, PTF_GRAVITY),
         2,
         {0, -0.098f, 0},
         {0, -1.96f, 0},
         true},
        {"acceleration along the flight",
         info_at({0, 0, 0}, {0, 0, 1}, PTF_ACCELERATE),
         2,
         {0, 0, 0.22f},
         {0, 0, 1.4f},
         true},
    };
    // Both cases show that a step moves the particle by its old velocity and changes the velocity
    // afterwards. Under gravity the first step moves nothing and leaves -0.98, and the second
    // moves -0.098 and leaves -1.96. With acceleration 2 the speed goes 1, 1.2, 1.4, so the path
    // is 0.1 + 0.12 = 0.22.
    cases[1].info.gravity_scale = 1.0f;
    cases[2].info.acceleration = 2.0f;
    for (const auto &c : cases) {
        particle *p = spawn(c.info, nullptr);
        ASSERT_NE(p, nullptr);
        step_frames(c.frames);
        EXPECT_NEAR(p->pos.x, c.pos.x, 1e-4f) << c.what;
        EXPECT_NEAR(p->pos.y, c.pos.y, 1e-4f) << c.what;
        EXPECT_NEAR(p->pos.z, c.pos.z, 1e-4f) << c.what;
        EXPECT_NEAR(p->velocity.y, c.velocity.y, 1e-4f) << c.what;
        EXPECT_NEAR(p->velocity.z, c.velocity.z, 1e-4f) << c.what;
        // Freed by hand because these particles have ten seconds of life, and the live counts
        // further down expect the pool to hold nothing from this loop.
        particle_free(p);
    }

    // Colour goes with the square of the life's share.
    particle_spawn_info fade = info_at({0, 0, 0}, {0, 0, 0}, PTF_CLR_CHANGE);
    fade.lifetime = 1.0f;
    fade.start_color = {200, 100, 0, 255};
    fade.end_color = {0, 100, 200, 55};
    particle *p = spawn(fade, nullptr);
    // Half of the life has passed, so the share squared is 0.25: red is 200 - 50 = 150, blue 0 +
    // 50 = 50 and alpha 255 - 50 = 205. A linear fade would give 100, 100 and 155.
    step_frames(5);
    EXPECT_NEAR(p->color.r, 150, 1);
    EXPECT_NEAR(p->color.b, 50, 1);
    EXPECT_NEAR(p->color.a, 205, 1);

    // Life runs out, or a shrinking radius reaches 0 first.
    particle_spawn_info shrink = info_at({0, 0, 0}, {0, 0, 0});
    // The radius goes 0.25, 0.15, 0.05 and then below 0 on the third step, long before the ten
    // seconds of life are over.
    shrink.radius = 0.25f;
    shrink.growth = -1.0f;
    spawn(shrink, nullptr);
    // The fading particle is still alive beside the shrinking one. It is 0.5 s old here, 0.8 s
    // after the next three steps and 1.1 s after the three that follow.
    EXPECT_EQ(live(0), 2);
    step_frames(3);
    EXPECT_EQ(live(0), 1) << "the radius reached 0 after 0.3 s";
    step_frames(3);
    EXPECT_EQ(live(0), 0) << "one second of life";
}

TEST_F(Particles, BounceOffTheFloorWithRestitution) {
    g_room *room = box_room();
    struct {
        const char *what;
        float y;
        vector velocity;
        uint32_t bits;
        vector after;
    } cases[] = {
        // C = 10: the rebound is half of it.
        {"bounciness 8 from speed 10", 0.5f, {0, -10, 0}, 8u << PTF_BOUNCE_SHIFT, {0, 5, 0}},
        // C = 0.5: half of it is less than gravity adds in 0.1 s, so the
        // rebound is raised to 0.98.
        {"bounciness 8 from speed 0.5",
         0.02f,
         {0, -0.5f, 0},
         8u << PTF_BOUNCE_SHIFT,
         {0, 0.98f, 0}},
        {"no bounciness stops dead", 0.5f, {0, -10, 0}, 0, {0, 0, 0}},
        // Stickiness 8 takes a quarter of the slide.
        {"stickiness 8",
         0.5f,
         {3, -10, 0},
         8u << PTF_BOUNCE_SHIFT | 8u << PTF_STICK_SHIFT,
         {2.25f, 5, 0}},
    };
    for (const auto &c : cases) {
        // A step covers a tenth of the velocity, so the start heights are chosen to put the floor
        // within reach: speed 10 goes 1 down from 0.5, and speed 0.5 goes 0.05 down from 0.02.
        particle *p = spawn(info_at({4, c.y, 4}, c.velocity, PTF_COLLIDE | c.bits), room);
        ASSERT_NE(p, nullptr);
        step_frames(1);
        EXPECT_TRUE(p->flags & PTF_TOUCHED) << c.what;
        EXPECT_NEAR(p->velocity.x, c.after.x, 1e-4f) << c.what;
        EXPECT_NEAR(p->velocity.y, c.after.y, 1e-4f) << c.what;
        // It stays where it was but slides along the floor.
        EXPECT_NEAR(p->pos.y, c.y, 1e-5f) << c.what;
        // The slide uses the velocity from before the hit: with stickiness 8 the particle moves 3
        // x 0.1 to x = 4.3, and the reduced 2.25 takes effect from the next step.
        EXPECT_NEAR(p->pos.x, 4 + c.velocity.x * 0.1f, 1e-4f) << c.what;
        particle_free(p);
    }
}

TEST_F(Particles, ASplashStartsTheSmallClipBelowRadius08) {
    // The drops get no speed of their own, and the default ten seconds of life keeps them in the
    // pool to be counted after the step.
    const std::string drops = emitter_keys({{"$min_vel:", "0"}, {"$max_vel:", "0"}});
    load_clips("$Name: \"water_splash_small\"\n$Flags: ( \"liquid_surface\" )\n"
               "$particle count: 10\n" +
               drops +
               "$Name: \"water_splash_medium\"\n$Flags: ( \"liquid_surface\" )\n"
               "$particle count: 20\n" +
               drops);
    yclip_install();
    g_room *room = box_room();
    // The floor is at y = 0, so a depth of 3 puts the surface at y = 3. Both fields are set before
    // the surface is made for the room.
    room->has_liquid = 1;
    room->liquid_depth = 3.0f;
    g_room_make_liquid_surface(room, solid);
    struct {
        float radius;
        int clip_particles;
    } cases[] = {{0.79f, 8}, {0.8f, 16}};
    // The two radii lie on either side of the limit, and 0.8 itself already takes the medium clip.
    // The counts tell the clips apart: 8 particles come from the clip that lists 10, and 16 from
    // the one that lists 20.
    for (const auto &c : cases) {
        particle_spawn_info s =
            info_at({4, 3.5f, 4}, {0, -10, 0}, PTF_COLLIDE | PTF_COLLIDE_LIQUID);
        s.radius = c.radius;
        particle *p = spawn(s, room);
        step_frames(1);
        // The 1 is the falling particle, which survives its own splash.
        EXPECT_EQ(live(0), 1 + c.clip_particles) << c.radius;
        EXPECT_FALSE(p->flags & PTF_COLLIDE_LIQUID) << "one splash only";
        EXPECT_NEAR(p->pos.y, 3.0f, 1e-4f) << "it sits on the surface";
        // Closing and reopening the particle level empties the pool, so the next radius counts
        // from zero, and hands the solid back for tracing.
        particle_level_close();
        particle_level_init(solid);
    }
    // Without "collide_liquid" it falls through the surface to the floor.
    particle *p = spawn(info_at({4, 3.5f, 4}, {0, -10, 0}, PTF_COLLIDE), room);
    // One step falls from 3.5 to 2.5, past the surface at 3 and still well above the floor. A live
    // count of 1 means that no clip was started.
    step_frames(1);
    EXPECT_EQ(live(0), 1);
    EXPECT_NEAR(p->pos.y, 2.5f, 1e-4f);
}

TEST_F(Particles, ATraceCrossesAPortalIntoTheNextRoom) {
    // The boxes share the plane x = 8, which is where the portal between the two rooms lies.
    const sb_box boxes[] = {{{0, 0, 0}, {8, 8, 8}, 0}, {{8, 0, 0}, {16, 8, 8}, 1}};
    use_solid(sb_make_rooms(boxes, 2));
    g_room *first = solid->normal_rooms.data[0], *second = solid->normal_rooms.data[1];
    particle *p =
        spawn(info_at({7, 4, 4}, {20, 0, 0}, PTF_COLLIDE | 8u << PTF_BOUNCE_SHIFT), first);
    // The particle goes from x = 7 to 9 and crosses the portal at 8. Its room pointer has to
    // follow, and a portal must not count as a touched surface, which is why PTF_TOUCHED stays
    // clear.
    step_frames(1);
    EXPECT_EQ(p->room, second);
    EXPECT_NEAR(p->pos.x, 9.0f, 1e-4f);
    EXPECT_FALSE(p->flags & PTF_TOUCHED);
    // It meets the far wall of the second room and bounces back.
    p->velocity = {80, 0, 0};
    // From x = 9 the step would reach 17, past the far wall at 16. Bounciness 8 returns half the
    // speed, so 80 becomes -40.
    step_frames(1);
    EXPECT_TRUE(p->flags & PTF_TOUCHED);
    EXPECT_FLOAT_EQ(p->velocity.x, -40.0f);
    EXPECT_EQ(p->room, second);
    // Freed so that the count below sees just the particle sent through the broken portal.
    particle_free(p);

    // A portal that leads nowhere frees the particle rather than keep it in
    // no room.
    for (g_face *f = solid->faces.first; f; f = f->solid_next)
        if (g_face_is_portal(f)) f->attr.portal = 2 + 99;
    particle *lost = spawn(info_at({7, 4, 4}, {20, 0, 0}, PTF_COLLIDE), first);
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(live(0), 1);
    step_frames(1);
    EXPECT_EQ(live(0), 0);
    // A freed slot reads as flags 0. This one was spawned with PTF_COLLIDE, so zero can't be
    // mistaken for a live particle.
    EXPECT_EQ(lost->flags, 0u);
}

TEST_F(Particles, CollideAndDieEndsAtTheFirstHitButAnExplodingOneBouncesAndBreaksFirst) {
    g_room *room = box_room();
    struct {
        const char *what;
        uint32_t flags;
        float radius;
        int after_hit, after_next;
    } cases[] = {
        {"collide_and_die", PTF_COLLIDE_AND_DIE, 0.5f, 1, 0},
        {"collide_and_die explode", PTF_COLLIDE_AND_DIE | PTF_EXPLODE, 0.5f, 3, 0},
        {"explode too small", PTF_EXPLODE, 0.1f, 1, 1},
    };
    // after_hit is the live count once the floor is hit, or the least count where the particle
    // breaks up. after_next only says whether the original particle still exists one step later;
    // its fragments are not counted there.
    for (const auto &c : cases) {
        // Reseeding for each case keeps the number of fragments the same whatever order the cases
        // run in.
        crt_srand(7);
        particle_spawn_info s =
            info_at({4, 0.5f, 4}, {0, -10, 0}, PTF_COLLIDE | c.flags | 8u << PTF_BOUNCE_SHIFT);
        s.radius = c.radius;
        particle *p = spawn(s, room);
        // The step would drop 1 from a height of 0.5, so the floor is hit here. A collide_and_die
        // particle still occupies its slot after this step and is gone after the next one.
        step_frames(1);
        // Fragments are the particle's copies at 0.75 of its new radius.
        EXPECT_GE(live(0), c.after_hit) << c.what;
        if (c.after_hit > 1) {
            // The particle itself is in the count, so a range of 3 to 5 means two to four
            // fragments.
            EXPECT_LE(live(0), 5) << c.what;
            EXPECT_FLOAT_EQ(p->radius, c.radius * 0.75f) << c.what;
        } else {
            EXPECT_EQ(live(0), c.after_hit) << c.what;
        }
        // At radius 0.1 the particle doesn't break up. The hit takes the explode flag away
        // instead, and the particle lives on as an ordinary bouncing one.
        if (c.radius <= 0.1f) {
            EXPECT_FALSE(p->flags & PTF_EXPLODE) << c.what;
        }
        step_frames(1);
        EXPECT_EQ(p->flags == 0, c.after_next == 0) << c.what << ": ends at the next step";
        particle_level_close();
        particle_level_init(solid);
    }
}

TEST_F(Particles, WindPushesAlongItsDirectionAndSurfaceRegionsOnlyTouchedOnes) {
    static particle_region region;
    STAND_IN_SET(particle_region_at, [](const vector &, particle_region *out) {
        *out = region;
        return true;
    });
    region.direction = {1, 0, 0};
    region.strength = 5.0f;
    particle *p = spawn(info_at({0, 0, 0}, {0, 0, 0}, PTF_WIND), nullptr);
    particle *calm = spawn(info_at({0, 0, 0}, {0, 0, 0}), nullptr);
    step_frames(1);
    // Strength 5 over 0.1 s adds 0.5 along x. The calm particle sits in the same region but lacks
    // PTF_WIND, so it gains nothing.
    EXPECT_NEAR(p->velocity.x, 0.5f, 1e-5f);
    EXPECT_EQ(calm->velocity.x, 0.0f);
    region.flags = PARTICLE_REGION_SURFACE;
    // A second push would have brought the speed to 1.0. The particle has no room and has hit
    // nothing, so a surface region leaves it at 0.5.
    step_frames(1);
    EXPECT_NEAR(p->velocity.x, 0.5f, 1e-5f) << "it did not touch anything";
}

// The level's region turns its wind at random inside the cone its spread
// gives: 1 - (15/64)^2 for the widest.
TEST_F(Particles, ASpreadingRegionTurnsItsWindInsideItsCone) {
    zql_region wind;
    wind.pos = {0, 0, 0};
    wind.radius = 5;
    wind.strength = 5;
    // The spread sits in the flags from bit 16 up, and 15 is the widest value.
    wind.flags = 15u << 16;
    ASSERT_TRUE(read_chunk(level_read_regions, zql_regions_body({wind}, 180), 180));
    std::vector<particle *> blown;
    for (int i = 0; i < 20; i++)
        blown.push_back(spawn(info_at({0, 0, 0}, {0, 0, 0}, PTF_WIND), nullptr));
    step_frames(1);
    // The limit is a cosine: 15/64 squared is about 0.055, so dir.z may not fall below about
    // 0.945, some 19 degrees off the z axis.
    const float cone = 1.0f - (15.0f / 64.0f) * (15.0f / 64.0f);
    float least = 1.0f;
    for (particle *p : blown) {
        vector dir;
        // The particles started at rest, so after one step their velocity points exactly where the
        // wind blew and needs just normalizing.
        vector_normalized_safe(dir, p->velocity);
        EXPECT_GE(dir.z, cone - 1e-4f);
        least = std::min(least, dir.z);
    }
    // Without this check a region that ignored its spread would pass, since an unturned wind lies
    // inside the cone too. At least one of the twenty must be turned by more than about 2.6
    // degrees.
    EXPECT_LT(least, 0.999f) << "the spread turned none of them";
    // The fixture's TearDown does not unload level regions, so the test does it.
    level_regions_level_close();
}

// Swaps obj_apply_damage for a recorder, so a test sees the amount and type of each hurt that gets
// as far as the body, while the object itself loses nothing.
class ParticleDamage : public ParticleRoot {
  protected:
    // Static so that the recorder, which captures nothing, can write to them. They outlive a
    // single test for that reason, and SetUp clears them.
    static inline std::vector<float> hits;
    static inline std::vector<int> types;
    void SetUp() override {
        ParticleRoot::SetUp();
        obj_close();
        obj_services = {};
        material_values_stand_in(&neutral_materials);
        obj_init();
        hits.clear();
        types.clear();
        STAND_IN_SET(obj_apply_damage, [](obj_handle, float damage, obj_handle, int type,
                                          const collide_info *, int, bool) {
            hits.push_back(damage);
            types.push_back(type);
            return 0.0f;
        });
    }
    void TearDown() override {
        obj_close();
        STAND_IN_SET(obj_apply_damage, nullptr);
        ParticleRoot::TearDown();
    }
    // Makes an entity of radius 1 that particles can hurt. Material 3 is what counts as flesh
    // here; the tests switch it to 1 for a body that is not.
    object *flesh(g_room *room, const vector &pos) {
        obj_create_info info;
        info.pos = pos;
        info.radius = 1.0f;
        object *e = obj_create(OBJ_ENTITY, 0, -1, info, 0, room);
        e->material = 3;
        return e;
    }
};

TEST_F(ParticleDamage, HurtsFleshOncePerParticleAndTestsOneInSixteenAFrame) {
    g_room *room = box_room();
    room->visible = 1;
    object *e = flesh(room, {4, 1, 4});
    particle_spawn_info s = info_at({4, 1, 4}, {0, 0, 0});
    // The 4 packed at PTF2_DAMAGE_SHIFT comes out as 2.0 points of damage at full strength.
    s.flags2 = PTF2_DAMAGES | PTF2_FIRE_DAMAGE | 4u << PTF2_DAMAGE_SHIFT;
    for (int i = 0; i < 17; i++)
        spawn(s, room);
    step_frames(1);
    // Particles 0 and 16 of the list were tested; each hurt, at 2 x (1 - 0.5 x 0.01).
    ASSERT_EQ(hits.size(), 2u);
    // The hurt weakens with age and loses half over a whole life. After one step the particle is
    // 0.1 s into its 10 s, a share of 0.01, so the damage is 1.99.
    EXPECT_FLOAT_EQ(hits[0], 2.0f * (1.0f - 0.5f * 0.01f));
    // This 4 is the damage type handed to obj_apply_damage, not the amount packed into flags2
    // above.
    EXPECT_EQ(types[0], 4);
    step_frames(1);
    // The second frame starts one place further along and tests particle 1. Its partner would be
    // 17, which doesn't exist, so a single hit is added.
    EXPECT_EQ(hits.size(), 3u) << "the next frame tests the next ones in line";

    // Not flesh, out of sight or out of reach: no harm.
    hits.clear();
    // Clears out the seventeen particles from above, so that none of them can hurt anyone in the
    // steps below.
    particle_level_close();
    particle_level_init(solid);
    s.flags2 = PTF2_DAMAGES | 4u << PTF2_DAMAGE_SHIFT;
    e->material = 1;
    spawn(s, room);
    step_frames(1);
    e->material = 3;
    room->visible = 0;
    step_frames(1);
    room->visible = 1;
    e->pos = {4, 5, 4};
    step_frames(1);
    EXPECT_TRUE(hits.empty());
}

TEST_F(ParticleDamage, ANanoShieldTakesTheHurtOnItsArmorUntilItBreaks) {
    static int breaks;
    // A static keeps its value if the test is repeated in one process, hence the reset.
    breaks = 0;
    particle_hook.nano_shield_break = [](object *) { ++breaks; };
    g_room *room = box_room();
    room->visible = 1;
    auto *e = static_cast<entity_head *>(flesh(room, {4, 1, 4}));
    nano_shield shield;
    e->nano_shield = &shield;
    e->armor = 3.0f;
    particle_spawn_info s = info_at({4, 1, 4}, {0, 0, 0});
    s.flags2 = PTF2_DAMAGES | 4u << PTF2_DAMAGE_SHIFT;
    spawn(s, room);
    step_frames(1);
    EXPECT_TRUE(hits.empty()) << "the shield takes it";
    // One hurt of 1.99 leaves 1.01 of the armor.
    EXPECT_FLOAT_EQ(e->armor, 3.0f - 2.0f * (1.0f - 0.5f * 0.01f));
    EXPECT_EQ(breaks, 0);
    // A particle hurts once, so a fresh one is spawned before each further step. Its 1.99 is more
    // than the 1.01 left, which brings the armor below zero.
    spawn(s, room);
    step_frames(1);
    EXPECT_LE(e->armor, 0.0f);
    EXPECT_EQ(breaks, 1) << "spent armor breaks it";
    // The part of the hurt that the armor could not cover is not passed on to the body.
    EXPECT_TRUE(hits.empty());

    // Switched off, the shield lets the hurt through to the body.
    e->armor = 3.0f;
    // The armor is full again and the shield is still attached, so the flag alone decides that the
    // body takes this hurt.
    e->flags2 |= EF2_SHIELD_OFF;
    spawn(s, room);
    step_frames(1);
    EXPECT_EQ(hits.size(), 1u);
    // The shield is a local of this test, while the entity lives until TearDown closes the
    // objects. Unhooking it first leaves no pointer to a dead local.
    e->nano_shield = nullptr;
    particle_hook = {};
}

} // namespace
