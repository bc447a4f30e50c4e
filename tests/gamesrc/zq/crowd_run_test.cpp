// The program started with "-level quarry01": standing in the hall's smoke
// and looking up its plume, the player sees through the sprites about the
// eye (those nearer than their radius are not drawn at all); and when more
// shots are fired at once than the shot pool holds, those beyond it are not
// made and the console says the pool is full. "quit" ends each run.
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/object.h"
#include "gamesrc/particle/level_emitters.h"
#include "gamesrc/particle/particle.h"
#include "gamesrc/particle/particle_emitter.h"
#include "gamesrc/entity/weapon_class.h"
#include "gamesrc/weapon/weapon_obj.h"
#include "tests/support/program_child.h"
#include "tools/levels/sample_level.h"
#include "ysdk/console/console.h"
#include "ysdk/gr/gr_3d.h"
#include "tests/support/particle_probes.h"

#include <string>

namespace {

using namespace program_child;

constexpr int W = 640, H = 480;

run_log run;

enum phase { START, WAITING, QUITTING };
phase at = START;
int game_frames = 0;
float started = 0.0f;

bool counting_frames(const char *step) {
    if (!run.frame_ended(step, 4000, at) || gameseq_get_state() != GS_GAMEPLAY) return false;
    game_frames++;
    return true;
}

// ---- the smoke

void smoke_trace(const char *step) {
    if (!counting_frames(step)) return;
    particle_emitter *smoke = level_find_particle_emitter(SAMPLE_UID_HALL_SMOKE);
    switch (at) {
    case START: {
        if (game_frames < 3) break;
        run.check(smoke != nullptr, "the hall's smoke is missing");
        if (!smoke) {
            quit(at);
            break;
        }
        // The other emitters stop, so that every sprite drawn is smoke.
        for (int uid : {SAMPLE_UID_WATER_DRIPS, SAMPLE_UID_YARD_STEAM})
            if (particle_emitter *e = level_find_particle_emitter(uid)) emitter_stop(e);
        // At the smoke's source, looking straight up its plume.
        hold_view(smoke->pos, matrix{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}});
        started = level.level_time;
        at = WAITING;
        break;
    }
    case WAITING: {
        // Only smoke is left once the others' last drops have gone.
        if (level.level_time - started < 3.5f) break;
        vector eye;
        gr_get_view(&eye, nullptr);
        int live = 0, near = 0;
        for (particle *p = smoke->particles.next; p != &smoke->particles; p = p->next) {
            live++;
            near += vector_distance(p->pos, eye) < p->radius;
        }
        if (near == 0 || live < 6) break;
        const int drawn = particle_drawn_count();
        run.check(drawn >= 1, "no smoke drawn at all");
        run.check(drawn + near <= live, "smoke about the eye was drawn: " + std::to_string(drawn) +
                                            " drawn of " + std::to_string(live) + ", " +
                                            std::to_string(near) + " about the eye");
        run.check(particle_live_count(PARTICLE_POOL_DIRECT) == 0, "sprites other than the smoke");
        quit(at);
        break;
    }
    case QUITTING:
        break;
    }
}

// ---- the shots

void shots_trace(const char *step) {
    if (!counting_frames(step)) return;
    switch (at) {
    case START: {
        if (game_frames < 3) break;
        const int rifle = weapon_lookup("Assault Rifle");
        run.check(rifle >= 0, "no rifle in the tables");
        const int refused = obj_pool_refused(OBJ_WEAPON);
        const int room = OBJ_WEAPON_POOL_SIZE - obj_pool_used(OBJ_WEAPON);
        // Sixty shots at once, up into the hall's ceiling.
        const matrix up{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}};
        int made = 0;
        for (int i = 0; i < 60; i++)
            made +=
                weapon_create(rifle, -1, {3.0f + 0.1f * float(i), 2, 5}, up, false, 0) != nullptr;
        run.check(made == room,
                  "shots made: " + std::to_string(made) + " with room for " + std::to_string(room));
        run.check(obj_pool_refused(OBJ_WEAPON) - refused == 60 - made, "refused shots not counted");
        at = WAITING;
        break;
    }
    case WAITING: {
        bool said = false;
        for (int age = 0; age < 32; age++)
            if (const char *line = console_ring_line(age, nullptr))
                said =
                    said || std::string(line).find("Weapon pool is full (50)") != std::string::npos;
        run.check(said, "the console did not say the shot pool was full");
        quit(at);
        break;
    }
    case QUITTING:
        break;
    }
}

} // namespace

TEST(CrowdRun, StandingInTheHallSmokeTheSpritesAboutTheEyeAreNotDrawn) {
    expect_sample_level_played("cindrath_smoke_run", W, H, smoke_trace, at, run.why);
}

TEST(CrowdRun, ShotsBeyondThePoolAreNotMadeAndTheConsoleSaysSo) {
    expect_sample_level_played("cindrath_shots_run", W, H, shots_trace, at, run.why);
}
