// Clips: particles per unit of size, the sprite and what keeps it away, the
// no-z rule for the player's own clips, rooms, lookups, effect instances
// and their cap, and the explosion a clip starts, under water too.
#include "tests/gamesrc/particle/particle_fixture.h"

#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/object.h"
#include "tests/support/local_players.h"
#include "tests/support/player_heads.h"
#include "tests/support/neutral_materials.h"
#include "tools/effects/sample_effects.h"
#include "tools/images/image_writers.h"
#include "ysdk/geom/anim_fx.h"
#include "ysdk/geom/anim_fx_handle.h"
#include "ysdk/geom/ymesh.h"
#include "tests/support/particle_probes.h"
#include "tests/support/yclip_probes.h"

namespace {

// Runs clips against a boxed room and reads back what each one leaves behind. Tests feed clip
// tables in as text through load_clips, find a clip's index by name, start it with yclip_create,
// and then look at the shared particle list, the running explosions or the live effect instances.
// Those lists outlive a single call, so made_by notes where the particle list ended before it
// starts a clip. The derived fixture adds effect playback, which has to be set up after this one
// and torn down before it.
class Clips : public ParticleRoot {
  protected:
    g_room *room = nullptr;

    void SetUp() override {
        ParticleRoot::SetUp();
        room = box_room();
    }
    // The particles a clip made in pool 0, in creation order.
    std::vector<particle *> made_by(int type, float size, const vector &pos = {4, 4, 4},
                                    int32_t owner = -1) {
        // The list is a ring closed by its head, and new particles join at the tail. Remembering
        // the tail first means only this call's particles are returned; on an empty list the tail
        // is the head itself, and last->next is then the first new particle.
        particle *head = particle_direct_list();
        particle *last = head->prev;
        // A clip that makes no particles still has to return 0, so an empty result means nothing
        // was made and not that the creation was refused.
        EXPECT_EQ(yclip_create(type, room, nullptr, &pos, size, owner, nullptr, false), 0);
        std::vector<particle *> out;
        for (particle *p = last->next; p != head; p = p->next)
            out.push_back(p);
        return out;
    }
};

// Minimum and maximum radius are equal, which leaves no random spread, so tests can compare a
// particle's radius with an exact number.
std::string burst(int count, const std::string &flags = "( )") {
    return "$Flags: " + flags + "\n$particle count: " + std::to_string(count) + "\n" +
           emitter_keys({{"$min_pradius:", "0.1"}, {"$max_pradius:", "0.1"}});
}

TEST_F(Clips, ParticlesScaleWithTheSize) {
    load_clips("$Name: \"ten\"\n" + burst(10) + "$Name: \"two\"\n" + burst(2) +
               "$Name: \"none\"\n$Name: \"wide\"\n" + burst(1, "( \"radius_in_multiples\" )"));
    // The count is multiplied by the size: 10 * 0.5 = 5 and 2 * 2.5 = 5. Size 0 gives none, and so
    // does a clip without a particle count at any size.
    struct {
        const char *clip;
        float size;
        size_t particles;
    } cases[] = {{"ten", 0.5f, 5}, {"ten", 0.0f, 0}, {"two", 2.5f, 5}, {"none", 4.0f, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(made_by(yclip_lookup(c.clip), c.size).size(), c.particles)
            << c.clip << " " << c.size;
    EXPECT_EQ(yclip_get_particle_count(yclip_lookup("ten")), 10);
    // YCLIP_MAX_TYPES is one past the last valid index, and it reads as a count of 0.
    EXPECT_EQ(yclip_get_particle_count(YCLIP_MAX_TYPES), 0);

    std::vector<particle *> plain = made_by(yclip_lookup("ten"), 1.0f);
    // A size other than 1 is needed to show the flag: one particle * 3 makes three, each with
    // radius 0.1 * 3 = 0.3.
    std::vector<particle *> wide = made_by(yclip_lookup("wide"), 3.0f);
    ASSERT_EQ(wide.size(), 3u);
    EXPECT_FLOAT_EQ(plain[0]->radius, 0.1f);
    EXPECT_FLOAT_EQ(wide[0]->radius, 0.3f) << "radii in multiples of the size";
}

TEST_F(Clips, TheSpriteNeedsABitmapAndNoLiquidSurfaceAndTheOwnersClipsSkipTheDepthTest) {
    ybm_fixture f;
    f.width = f.height = 4;
    f.fps = 8;
    f.frames.assign(4, std::vector<uint16_t>(16, 0xFFFF));
    const std::vector<uint8_t> bytes = ybm_fixture_bytes(f);
    ASSERT_TRUE(file_write(root.path() + "/blast.ybm", bytes.data(), bytes.size()));
    load_clips("$Name: \"blast\"\n$Flags: ( \"no_z_check\" )\n$YBM Filename: \"blast.ybm\"\n"
               "$YBM Glow: true\n"
               "$Name: \"surface\"\n$Flags: ( \"liquid_surface\" )\n$YBM Filename: \"blast.ybm\"\n"
               "$Name: \"plain\"\n");
    std::vector<particle *> sprite = made_by(yclip_lookup("blast"), 1.5f);
    ASSERT_EQ(sprite.size(), 1u);
    const particle &s = *sprite[0];
    // The sprite's radius is twice the size: 1.5 * 2 = 3.
    EXPECT_FLOAT_EQ(s.radius, 3.0f);
    EXPECT_FLOAT_EQ(s.lifetime, 0.5f) << "4 frames at 8 a second";
    EXPECT_EQ(s.frames, 4);
    // The clip asks for no_z_check, yet the flag is absent here because made_by passed owner -1.
    // Only the live bit is masked out, so any other unexpected flag fails the comparison.
    EXPECT_EQ(s.flags & ~PTF_LIVE, PTF_RANDOM_ORIENT | PTF_GLOW);
    EXPECT_EQ(s.velocity.x, 0.0f);
    // This clip has the same bitmap, so liquid_surface alone holds the sprite back; "plain" has no
    // bitmap to show.
    EXPECT_TRUE(made_by(yclip_lookup("surface"), 1.0f).empty());
    EXPECT_TRUE(made_by(yclip_lookup("plain"), 1.0f).empty());

    // The player's own entity starting it: drawn over everything.
    obj_close();
    obj_services = {};
    material_values_stand_in(&neutral_materials);
    obj_init();
    obj_create_info info;
    info.pos = {4, 4, 4};
    player_head me;
    // The handle given to the local player is the one passed as the clip's owner below; that match
    // is what turns the depth test off.
    me.entity_handle = obj_create(OBJ_ENTITY, 0, -1, info, 0, room)->handle;
    tests_set_local_players({as_player(me)});
    std::vector<particle *> own = made_by(yclip_lookup("blast"), 1.0f, {4, 4, 4}, me.entity_handle);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_TRUE(own[0]->flags & PTF_NO_Z_CHECK);
    tests_clear_local_players();
    obj_close();
    obj_services = {};
    material_values_stand_in(&neutral_materials);
}

TEST_F(Clips, RoomsLookupsAndTypesOutOfRange) {
    // The nameless clip takes index 0, so "Hit" is index 1, the type used below. Its lookup
    // ignores case.
    load_clips("$Name: \"\"\n$Name: \"Hit\"\n" + burst(1));
    EXPECT_EQ(yclip_lookup(""), -1) << "even with a clip of no name";
    EXPECT_EQ(yclip_lookup("hit"), 1);
    const vector inside{4, 4, 4}, outside{40, 4, 4};
    // With no room given, the room is found from the position: x = 4 lies in the box, while x = 40
    // lies in no room and the clip is refused.
    EXPECT_EQ(yclip_create(1, nullptr, nullptr, &inside, 1.0f, -1, nullptr, false), 0);
    EXPECT_EQ(yclip_create(1, nullptr, nullptr, &outside, 1.0f, -1, nullptr, false), -1);
    EXPECT_EQ(yclip_create(1, room, nullptr, &outside, 1.0f, -1, nullptr, false), 0)
        << "a room hint is taken as it is";
    EXPECT_EQ(yclip_create(YCLIP_MAX_TYPES, room, nullptr, &inside, 1.0f, -1, nullptr, false), -1);
    EXPECT_EQ(yclip_create(-1, room, nullptr, &inside, 1.0f, -1, nullptr, false), -1);
    // The refused calls after the hinted one add nothing, so the tail is still the hinted clip's
    // particle, which carries the hint although it lies outside that room.
    EXPECT_EQ(particle_direct_list()->prev->room, room);
}

class ClipEffects : public Clips {
  protected:
    void SetUp() override {
        Clips::SetUp();
        // The effect file has to be on disk before mount() runs, and the effect module is emptied
        // before it is initialised.
        const std::vector<uint8_t> bytes = yfx_build(sample_effect_set().at("sparks.yfx"));
        ASSERT_TRUE(file_write(root.path() + "/sparks.yfx", bytes.data(), bytes.size()));
        mount();
        anim_fx_free_all();
        anim_fx_module_init();
        anim_fx_use_ymesh();
    }
    void TearDown() override {
        // Clips go first, while the effects they play are still loaded; the base fixture is torn
        // down last.
        yclip_kill_all();
        ymesh_fx = {};
        anim_fx_free_all();
        Clips::TearDown();
    }
};

TEST_F(ClipEffects, The129thEffectIsRefusedAndEffectsEndWithTheirAction) {
    load_clips("$Name: \"sparks\"\n$YFX Filename: \"sparks.yfx\"\n$YFX Radius: 3\n");
    const int t = yclip_lookup("sparks");
    const vector at{4, 4, 4}, up{0, 2, 0};
    // No frame runs inside this loop, so no instance can end and the next creation meets a full
    // table.
    for (int i = 0; i < YCLIP_MAX_INSTANCES; i++)
        ASSERT_EQ(yclip_create(t, room, nullptr, &at, 1.0f, -1, &up, false), 0) << i;
    EXPECT_EQ(yclip_create(t, room, nullptr, &at, 1.0f, -1, &up, false), -1);
    EXPECT_EQ(yclip_live_instances(), YCLIP_MAX_INSTANCES);
    int frames = 0;
    // The limit of 200 frames keeps an effect that never ends from hanging the test; the count
    // check after the loop then fails instead.
    while (yclip_live_instances() > 0 && frames < 200) {
        yclip_do_frame();
        frames++;
    }
    EXPECT_EQ(yclip_live_instances(), 0);
    EXPECT_GT(frames, 2) << "they played for a while first";
    // An ended effect gives its place back, so creation works again; the level start then drops
    // this instance while it is still playing.
    EXPECT_EQ(yclip_create(t, room, nullptr, &at, 1.0f, -1, &up, false), 0);
    yclip_level_init();
    EXPECT_EQ(yclip_live_instances(), 0);
}

TEST_F(Clips, CodeExplodeStartsItsExplosionWithoutTrailsUnderWater) {
    load_emitters({emitter_entry("head")});
    load_explosions("$Name: \"boom\"\n$Flags: ( )\n$Explosion_play_time: 1\n"
                    "$Trail_Head_Emitter: \"head\"\n+time_to_emit_head_parts: 0.25\n");
    load_clips("$Name: \"blast\"\n$Flags: ( \"code_explode\" )\n$Explosion Name: \"boom\"\n"
               "$Name: \"silent\"\n$Explosion Name: \"boom\"\n");
    room->has_liquid = 1;
    // With a liquid depth of 3, the clips started at y = 5 are above the water and the one at y =
    // 1 is under it.
    room->liquid_depth = 3.0f;
    made_by(yclip_lookup("silent"), 8.0f, {4, 5, 4});
    EXPECT_EQ(explosion_running_count(), 0) << "only with code_explode";
    made_by(yclip_lookup("blast"), 8.0f, {4, 5, 4});
    ASSERT_EQ(explosion_running_count(), 1);
    // The number of trail pieces follows the clip's size, 8 here; the same clip and size under
    // water gives 0.
    EXPECT_EQ(explosion_first()->pieces, 8);
    EXPECT_EQ(explosion_first()->dir.y, 1.0f) << "no direction: up";
    made_by(yclip_lookup("blast"), 8.0f, {4, 1, 4});
    ASSERT_EQ(explosion_running_count(), 2);
    // No frame has run, so the first explosion is still in the list and the underwater one follows
    // it.
    EXPECT_EQ(explosion_next(explosion_first())->pieces, 0) << "under water";
}

} // namespace
