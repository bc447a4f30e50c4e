// The level's particle emitters (chunk 0xA00): the record of every layout,
// what each field becomes in the emitter, lookup by uid, a full pool, and
// the emitters of the sample level and their going at level close.
#include <cmath>

#include "gamesrc/particle/level_emitters.h"
#include "gamesrc/particle/particle.h"
#include "gamesrc/particle/particle_emitter.h"
#include "gamesrc/gameplay/level_file.h"
#include "tests/gamesrc/level/level_fixture.h"
#include "tools/levels/sample_level.h"
#include "ysdk/yfile/yfile_record.h"
#include "ysdk/yfile/yfile_stream.h"
#include "tests/support/particle_probes.h"

namespace {

class LevelEmitters : public LevelRoot {
  protected:
    // Level close removes the emitters the level knows of; the loop then deletes whatever is left
    // in the pool, so the next test starts with it empty.
    void TearDown() override {
        level_close();
        while (particle_emitter *e = emitter_first())
            emitter_delete(e);
        LevelRoot::TearDown();
    }
    // Writes the emitters in the layout of the given version and reads them back from memory. The
    // stream must carry the same version, as the reader picks its layout by it. Success also
    // requires the last byte to be used up: a field read at the wrong width would otherwise go
    // unnoticed. The bytes stay in body, which has to live as long as the stream.
    bool read(const std::vector<zql_emitter> &emitters, int version) {
        zql_bytes body = zql_emitters_body(emitters, version);
        yfile_stream s;
        yfile_stream_init_memory(s, body.data(), (int)body.size(), "test");
        yfile_stream_set_version(s, version);
        return level_read_emitters(s) && s.position == s.size;
    }
};

// The values are chosen so that each derived one can be told apart. A value and its variance
// become a range: speed 4 and 1 give 3 to 5, life 2 and 0.5 starts at 1.5. The delay's variance is
// larger than the delay, which would give -2, and the spread of 60 degrees has the cosine 0.5.
zql_emitter vent() {
    zql_emitter e;
    e.uid = 77;
    e.pos = {1, 2, 3};
    // Tipped over: its up row, the direction, points along +x.
    e.orient = matrix{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
    e.spawn_radius = 0.25f;
    e.bitmap = "smoke01.tga";
    e.delay = 1, e.delay_variance = 3;
    e.speed = 4, e.speed_variance = 1;
    e.acceleration = 0.5f;
    e.life = 2, e.life_variance = 0.5f;
    e.radius = 0.3f, e.radius_variance = 0.1f;
    e.growth = 0.2f;
    e.gravity_scale = -0.1f;
    e.spread_degrees = 60;
    e.dest_color[0] = 9;
    e.emitter_flags = 0x4;
    e.particle_flags = 0x10;
    e.off_time = 2;
    e.level_value = 5;
    return e;
}

// Every version is given the same emitter, and the table lists what changes with the layout: the
// destination colour is kept only at 180, the level value at 180 and 157, alternation from 135 up.
// A field the older layout lacks reads as 0.
TEST_F(LevelEmitters, RecordsOfEveryLayoutFillTheirEmitter) {
    const struct {
        int version;
        bool alternate, initially_on;
        uint8_t dest_red;
        float level_value;
    } cases[] = {
        {180, true, false, 9, 5}, {157, true, false, 0, 5},
        {135, true, false, 0, 0}, {118, false, false, 0, 0}, // no on/off times: no alternation
        {100, false, true, 0, 0}, // the on byte sets "initially on" in old files
        {66, false, true, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        // Clears the previous version's emitter, so that the count of 1 and the lookup by uid see
        // only this one.
        level_close();
        ASSERT_TRUE(read({vent()}, c.version)) << gameplay_level_load_error();
        ASSERT_EQ(level.particle_emitters.count, 1);
        const particle_emitter *e = level.particle_emitters[0];
        EXPECT_EQ(level_find_particle_emitter(77), e);
        EXPECT_EQ(level_find_particle_emitter(78), nullptr);
        EXPECT_EQ(e->parent, 0) << "level emitters carry the parent 0";
        EXPECT_EQ(e->pos.z, 3.0f);
        EXPECT_NEAR(e->dir.x, 1.0f, 1e-6f);
        EXPECT_EQ(e->spawn_radius, 0.25f);
        EXPECT_EQ(e->min_spawn_delay, 0.0f) << "1 less 3, kept at 0";
        EXPECT_EQ(e->max_spawn_delay, 4.0f);
        EXPECT_EQ(e->min_speed, 3.0f);
        EXPECT_EQ(e->max_speed, 5.0f);
        EXPECT_EQ(e->min_life, 1.5f);
        EXPECT_NEAR(e->max_radius, 0.4f, 1e-6f);
        EXPECT_NEAR(e->dir_rand, 0.5f, 1e-6f) << "the spread's cosine";
        EXPECT_EQ(e->next_particle.acceleration, 0.5f);
        EXPECT_EQ(e->next_particle.gravity_scale, -0.1f);
        EXPECT_EQ(e->next_particle.flags, 0x10u);
        EXPECT_EQ(e->next_particle.flags2, 0);
        EXPECT_EQ(e->next_particle.end_color.r, c.dest_red);
        EXPECT_GE(e->next_particle.bitmap, 0);
        EXPECT_EQ((e->flags & EF_ALTERNATE) != 0, c.alternate);
        EXPECT_EQ((e->flags & EF_INITIALLY_ON) != 0, c.initially_on);
        EXPECT_TRUE(e->flags & EF_CONTINUOUS);
        EXPECT_EQ(e->on, 1);
        EXPECT_EQ(e->level_value, c.level_value);
    }
}

TEST_F(LevelEmitters, AFullPoolDropsTheRestAndABadBitmapFailsTheRecord) {
    std::vector<zql_emitter> many(EMITTER_POOL_SIZE + 3, vent());
    // Three records are more than the pool can hold, yet the read succeeds, which includes
    // reaching the end of the data: dropped records are still read through, so whatever follows
    // them stays in step.
    ASSERT_TRUE(read(many, 180));
    EXPECT_EQ(level.particle_emitters.count, EMITTER_POOL_SIZE);
    level_close();
    EXPECT_EQ(emitter_active_count(), 0);

    zql_emitter bad = vent();
    bad.bitmap = "smoke.bmp";
    // A bad bitmap name is treated more strictly than a full pool: the read fails, and the error
    // names the file.
    EXPECT_FALSE(read({bad}, 180));
    EXPECT_NE(std::string(yrec_error()).find("smoke.bmp"), std::string::npos) << yrec_error();
}

TEST_F(LevelEmitters, TheSampleLevelsEmittersStandInTheirRoomsAndGoWithTheLevel) {
    write_level(SAMPLE_LEVEL_NAME, sample_level_describe());
    ASSERT_EQ(level_load(SAMPLE_LEVEL_NAME, ""), 0) << gameplay_level_load_error();
    ASSERT_EQ(level.particle_emitters.count, 3);
    for (int uid : {SAMPLE_UID_HALL_SMOKE, SAMPLE_UID_WATER_DRIPS, SAMPLE_UID_YARD_STEAM}) {
        const particle_emitter *e = level_find_particle_emitter(uid);
        ASSERT_NE(e, nullptr) << uid;
        // The room is found at load time; an emitter lying outside every room would fail here.
        EXPECT_NE(e->room, nullptr) << uid;
    }
    // The hall's smoke rises far from where the player starts, out of the
    // first view's foreground.
    const particle_emitter *smoke = level_find_particle_emitter(SAMPLE_UID_HALL_SMOKE);
    EXPECT_GT(vector_distance(smoke->pos, SAMPLE_PLAYER_START), 10.0f);
    EXPECT_GT(smoke->dir.y, 0.9f);
    EXPECT_EQ(particle_get_level_solid(), level.solid);
    // The pointers e and smoke are dead after this call, so only counts and globals are checked
    // below.
    level_close();
    EXPECT_EQ(level.particle_emitters.count, 0);
    EXPECT_EQ(emitter_active_count(), 0);
    // Particles keep their own pointer to the level's solid, and it has to be cleared along with
    // the level or it would point at freed memory.
    EXPECT_EQ(particle_get_level_solid(), nullptr);
}

} // namespace
