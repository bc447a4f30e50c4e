// The program started with "-level quarry01": the window pane across the
// corridor, shot through from the hall's side, shatters into shards that are
// drawn where it stood, leaves the level after the frame's physics and
// tinkles as its shards land; a crater cut in the hall's floor throws
// rubble that is drawn in front of the view; under the flooded room's water
// the motes glow around the view. "quit" ends it with exit code 0.
#include "g_solid/delvecut.h"
#include "gamesrc/effects/delvecut_debris.h"
#include "gamesrc/effects/glass.h"
#include "gamesrc/effects/glowball.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/level/level.h"
#include "tests/support/program_child.h"
#include "tools/levels/sample_level.h"
#include "ysdk/console/console.h"
#include "tests/support/effects_probes.h"

#include <string>
#include <vector>

namespace {

using namespace program_child;

constexpr int W = 640, H = 480;

run_log run;

enum phase { START, PANE, BROKEN, SETTLED, RUBBLE, WATER, QUITTING };
phase at = START;
int game_frames = 0, phase_frames = 0;
float since = 0.0f;
int most_shards_drawn = 0, most_rubble_drawn = 0, most_motes_drawn = 0;
g_room *pane = nullptr;
std::vector<rgb> with_glass;

// Where the pane's upper half shows from inside the corridor.
std::vector<rgb> pane_area() {
    std::vector<rgb> out;
    for (int y = 110; y < 220; y += 12)
        for (int x = 220; x < 420; x += 12)
            out.push_back(pixel_at(x, y));
    return out;
}

int changed(const std::vector<rgb> &a, const std::vector<rgb> &b) {
    int n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); i++)
        n += std::abs(a[i].r - b[i].r) + std::abs(a[i].g - b[i].g) + std::abs(a[i].b - b[i].b) > 24;
    return n;
}

void look(const vector &from, const vector &dir) {
    matrix m;
    matrix_from_fvec(m, dir);
    hold_view(from, m);
}

void next(phase p) {
    at = p;
    phase_frames = 0;
    since = level.level_time;
}

void trace(const char *step) {
    if (!run.frame_ended(step, 4000, at)) return;
    if (gameseq_get_state() != GS_GAMEPLAY) return;
    game_frames++;
    phase_frames++;
    switch (at) {
    case START:
        if (game_frames < 3) break;
        // In the corridor past its door, looking down it at the window.
        look({18.2f, 2, 8}, {1, 0, 0});
        next(PANE);
        break;
    case PANE:
        if (phase_frames < 3) break;
        run.check(glass_pane_count() == 1,
                  "the level has no pane: " + std::to_string(glass_pane_count()));
        pane = glass_pane_room(0);
        if (!pane || !pane->faces.first) {
            run.check(false, "the pane is missing");
            quit(at);
            break;
        }
        with_glass = pane_area();
        // A shot through its middle, as a weapon's hit gives it.
        glass_weapon_hit(pane->faces.first, {20, 2, 8}, {1, 0, 0});
        run.check(glass_shards_in_use() == 13 * 13,
                  "a 3 x 3 pane made " + std::to_string(glass_shards_in_use()) + " shards");
        next(BROKEN);
        break;
    case BROKEN:
        most_shards_drawn = std::max(most_shards_drawn, glass_drawn_count());
        if (level.level_time - since < 2.5f) break;
        run.check(pane->faces.first == nullptr, "the broken pane is still in the level");
        run.check(most_shards_drawn > 100,
                  "few shards drawn: " + std::to_string(most_shards_drawn));
        run.check(glass_drop_sounds_played() > 0, "the shards landed without a sound");
        run.check(glass_broken_count() == 1 && glass_broken_id(0) == pane->id,
                  "the pane is not recorded broken");
        next(SETTLED);
        break;
    case SETTLED: {
        // Where the glass tinted the corridor, it is clear now.
        const int clear = changed(with_glass, pane_area());
        run.check(clear > 40, "the window still shows: " + std::to_string(clear));
        // Looking at the hall's floor, where a crater is asked for.
        look({4, 3, 6}, {0, -0.5f, 1});
        const vector floor{4, 0, 11}, up{0, 1, 0};
        run.check(delvecut_create_crater(1.5f, -1, level_get_camera().room, &floor, &up, 0, 0),
                  "the crater was refused");
        run.check(delvecut_debris_in_use() > 0, "the crater threw no rubble");
        next(RUBBLE);
        break;
    }
    case RUBBLE:
        most_rubble_drawn = std::max(most_rubble_drawn, delvecut_debris_drawn_count());
        if (delvecut_is_busy() || delvecut_get_num_queued() || phase_frames < 30) break;
        run.check(most_rubble_drawn > 0, "no rubble was drawn");
        // Under the flooded room's water.
        look({8, 1.2f, 21}, {0, 0, 1});
        next(WATER);
        break;
    case WATER:
        // The motes come back around the view 6 units off, too far to show,
        // and show as the changing gusts carry them in.
        most_motes_drawn = std::max(most_motes_drawn, glowball_drawn_count());
        if (!most_motes_drawn && level.level_time - since < 20.0f) break;
        run.check(most_motes_drawn > 0, "no mote glows under water");
        quit(at);
        break;
    case QUITTING:
        break;
    }
}

} // namespace

TEST(GlassRun, AWindowShattersACraterThrowsRubbleAndMotesGlowUnderWater) {
    expect_sample_level_played("cindrath_glass_run", W, H, trace, at, run.why);
}
