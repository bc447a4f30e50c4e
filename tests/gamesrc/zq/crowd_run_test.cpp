// The program started with "-level quarry01": standing in the hall's smoke
// and looking up its plume, the player sees through the sprites about the
// eye (those nearer than their radius are not drawn at all); and when more
// shots are fired at once than the shot pool holds, those beyond it are not
// made and the console says the pool is full. "quit" ends each run.
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/object.h"
#include "gamesrc/particle/particle.h"
#include "gamesrc/particle/particle_emitter.h"
#include "gamesrc/weapon/weapon_class.h"
#include "gamesrc/weapon/weapon_obj.h"
#include "tests/support/program_child.h"
#include "tools/levels/sample_level.h"
#include "ysdk/console/console.h"
#include "ysdk/gr/gr_3d.h"

#include <string>

namespace {

using namespace program_child;

constexpr int W = 640, H = 480;

std::string why;

void check(bool ok, const std::string &what) {
    if (!ok) why += what + "\n";
}

enum phase { START, WAITING, QUITTING };
phase at = START;
int frames = 0, game_frames = 0;
float started = 0.0f;

bool counting_frames(const char *step) {
    const std::string s = step;
    if (s == "game_constants_read") game_give_focus();
    if (s == "frametime_do_frame" && ++frames > 4000) {
        check(false, "gave up in phase " + std::to_string(at));
        gameseq_set_state(GS_QUIT, true);
    }
    if (s != "game_end_frame" || gameseq_get_state() != GS_GAMEPLAY) return false;
    game_frames++;
    return true;
}

void quit() {
    console_execute("quit");
    at = QUITTING;
}

// ---- the smoke

void smoke_trace(const char *step) {
    if (!counting_frames(step)) return;
    particle_emitter *smoke = level_find_particle_emitter(SAMPLE_UID_HALL_SMOKE);
    switch (at) {
    case START: {
        if (game_frames < 3) break;
        check(smoke != nullptr, "the hall's smoke is missing");
        if (!smoke) {
            quit();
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
        check(drawn >= 1, "no smoke drawn at all");
        check(drawn + near <= live, "smoke about the eye was drawn: " + std::to_string(drawn) +
                                        " drawn of " + std::to_string(live) + ", " +
                                        std::to_string(near) + " about the eye");
        check(particle_live_count(PARTICLE_POOL_DIRECT) == 0, "sprites other than the smoke");
        quit();
        break;
    }
    case QUITTING:
        break;
    }
}

[[noreturn]] void run_smoke(const std::string &root) {
    const int result = run_sample_level(root, W, H, smoke_trace);
    end_played_child(result, at == QUITTING, at, why);
}

// ---- the shots

void shots_trace(const char *step) {
    if (!counting_frames(step)) return;
    switch (at) {
    case START: {
        if (game_frames < 3) break;
        const int rifle = weapon_lookup("Assault Rifle");
        check(rifle >= 0, "no rifle in the tables");
        const int refused = obj_pool_refused(OBJ_WEAPON);
        const int room = OBJ_WEAPON_POOL_SIZE - obj_pool_used(OBJ_WEAPON);
        // Sixty shots at once, up into the hall's ceiling.
        const matrix up{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}};
        int made = 0;
        for (int i = 0; i < 60; i++)
            made +=
                weapon_create(rifle, -1, {3.0f + 0.1f * float(i), 2, 5}, up, false, 0) != nullptr;
        check(made == room,
              "shots made: " + std::to_string(made) + " with room for " + std::to_string(room));
        check(obj_pool_refused(OBJ_WEAPON) - refused == 60 - made, "refused shots not counted");
        at = WAITING;
        break;
    }
    case WAITING: {
        bool said = false;
        for (int age = 0; age < 32; age++)
            if (const char *line = console_ring_line(age, nullptr))
                said =
                    said || std::string(line).find("Weapon pool is full (50)") != std::string::npos;
        check(said, "the console did not say the shot pool was full");
        quit();
        break;
    }
    case QUITTING:
        break;
    }
}

[[noreturn]] void run_shots(const std::string &root) {
    const int result = run_sample_level(root, W, H, shots_trace);
    end_played_child(result, at == QUITTING, at, why);
}

} // namespace

TEST(CrowdRun, StandingInTheHallSmokeTheSpritesAboutTheEyeAreNotDrawn) {
    if (!sample_level_built()) GTEST_SKIP() << "the runnable root is not built";
    expect_child_passes("cindrath_smoke_run", run_smoke);
}

TEST(CrowdRun, ShotsBeyondThePoolAreNotMadeAndTheConsoleSaysSo) {
    if (!sample_level_built()) GTEST_SKIP() << "the runnable root is not built";
    expect_child_passes("cindrath_shots_run", run_shots);
}
