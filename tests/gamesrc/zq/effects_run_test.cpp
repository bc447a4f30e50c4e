// The program started with "-level quarry01": an explosion clip set off in
// the hall in front of the view lights the middle of the frame with fire,
// and a second later, the fire gone, its smoke still hangs there; a crater
// asked for in the hall smokes while it waits; the level's own emitters
// spray their particles. "quit" ends it with exit code 0.
#include "g_solid/delvecut.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/level/level.h"
#include "gamesrc/particle/explosion.h"
#include "gamesrc/particle/level_emitters.h"
#include "gamesrc/particle/particle.h"
#include "gamesrc/particle/particle_emitter.h"
#include "gamesrc/yclip/yclip.h"
#include "tests/support/program_child.h"
#include "tools/levels/sample_level.h"
#include "ysdk/console/console.h"
#include "tests/support/particle_probes.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace program_child;

constexpr int W = 640, H = 480;

run_log run;

enum phase { START, BASELINE, FIRE, SMOKE, CRATER, QUITTING };
phase at = START;
int game_frames = 0;
float boom_time = 0.0f;
int most_fire = 0, most_drawn = 0;
std::vector<rgb> baseline;

// The middle third of the frame on a grid of 16 pixels.
std::vector<rgb> middle() {
    std::vector<rgb> out;
    for (int y = H / 3; y < 2 * H / 3; y += 16)
        for (int x = W / 3; x < 2 * W / 3; x += 16)
            out.push_back(pixel_at(x, y));
    return out;
}

// Fire: bright and far redder than blue.
int fire_pixels(const std::vector<rgb> &px) {
    int n = 0;
    for (const rgb &c : px)
        n += c.r >= 200 && c.r - c.b >= 80;
    return n;
}

int changed_pixels(const std::vector<rgb> &px) {
    int n = 0;
    for (size_t i = 0; i < px.size() && i < baseline.size(); i++)
        n += std::abs(px[i].r - baseline[i].r) + std::abs(px[i].g - baseline[i].g) +
                 std::abs(px[i].b - baseline[i].b) >
             30;
    return n;
}

void trace(const char *step) {
    if (!run.frame_ended(step, 3000, at)) return;
    if (gameseq_get_state() == GS_GAMEPLAY) game_frames++;
    const vector blast{12, 3, 6};
    switch (at) {
    case START:
        if (game_frames < 3) break;
        // In the hall, looking along +z past the pillar.
        hold_view({12, 3, 2}, matrix{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
        at = BASELINE;
        break;
    case BASELINE: {
        if (game_frames < 6) break;
        baseline = middle();
        run.check(fire_pixels(baseline) == 0, "fire before the explosion");
        const vector back{0, 0, -1};
        run.check(yclip_create(yclip_lookup("explosion"), level_get_camera().room, nullptr, &blast,
                               1.0f, -1, &back, true) == 0,
                  "the explosion clip did not start");
        run.check(explosion_running_count() == 1, "the clip started no explosion");
        boom_time = level.level_time;
        at = FIRE;
        break;
    }
    case FIRE:
        most_fire = std::max(most_fire, fire_pixels(middle()));
        most_drawn = std::max(most_drawn, particle_drawn_count());
        if (level.level_time - boom_time < 0.35f) break;
        run.check(most_fire > 20,
                  "the explosion's fire was not seen: " + std::to_string(most_fire));
        run.check(most_drawn > 20, "few particles drawn: " + std::to_string(most_drawn));
        at = SMOKE;
        break;
    case SMOKE: {
        if (level.level_time - boom_time < 1.2f) break;
        std::vector<rgb> px = middle();
        int fire = fire_pixels(px), smoke = changed_pixels(px);
        run.check(fire < 5, "the fire is still burning: " + std::to_string(fire));
        run.check(smoke > 20, "no smoke where the explosion was: " + std::to_string(smoke));
        run.check(explosion_running_count() == 1, "the explosion ended before its play time");
        // A crater waiting in the hall smokes until it is cut.
        const vector floor{4, 0, 12}, up{0, 1, 0};
        const int emitters = emitter_active_count();
        run.check(delvecut_create_crater(1.5f, -1, level_get_camera().room, &floor, &up, 0, 0),
                  "the crater was refused");
        run.check(emitter_active_count() == emitters + DELVECUT_SMOKE_PER_CRATER,
                  "the waiting crater has no smoke: " + std::to_string(emitter_active_count()));
        at = CRATER;
        break;
    }
    case CRATER:
        if (delvecut_is_busy() || delvecut_get_num_queued()) break;
        // The level's own emitters have been spraying all along.
        run.check(particle_live_count(PARTICLE_POOL_EMITTERS) > 0, "no emitter particles");
        run.check(level_find_particle_emitter(SAMPLE_UID_YARD_STEAM) != nullptr,
                  "the level's steam vent is missing");
        quit(at);
        break;
    case QUITTING:
        break;
    }
}

} // namespace

TEST(EffectsRun, AnExplosionBurnsThenSmokesInFrontOfTheView) {
    expect_sample_level_played("cindrath_effects_run", W, H, trace, at, run.why);
}
