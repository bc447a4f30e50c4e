// The program on the sample level: the player cuts a crater and presses the
// quick-save key, which shows the saving notice and writes
// savegame/quicksav.svl; a second crater is cut, and the quick-load key
// loads the level again from the file, with exactly the first crater.
#include "g_solid/delvecut.h"
#include "g_solid/face.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/level/level.h"
#include "gamesrc/save_restore/save_restore.h"
#include "tests/support/program_child.h"
#include "tests/support/g_solid_check.h"
#include "ysdk/console/console.h"

#include <cmath>
#include <filesystem>
#include <string>

namespace {

using namespace program_child;

run_log run;

enum phase { START, FIRST_CUT, SAVING, SECOND_CUT, LOADING, QUITTING };
phase at = START;
int game_frames = 0;
// Needed because play goes on for a moment after the key is tapped: without it the checks in
// LOADING could pass on the old level.
bool reloaded = false; // the level-load state ran after the quick-load key
double first_volume = 0;
uint16_t first_pos[3];

// A crater on the floor of the n-th room that has one.
bool cut_on_floor(int n) {
    for (g_face *f = level.solid->faces.first; f; f = f->solid_next) {
        // A normal.y of 0.9 allows a tilt of about 26 degrees from level; steeper faces, and those
        // of sky or detail rooms, are passed over without using up n.
        if (f->pl.normal.y < 0.9f || !f->room || f->room->sky || f->room->detail) continue;
        // n counts the faces that pass the filter, from zero: with n = 3 the tests see 3, 2, 1 and
        // then 0, so the fourth such face is cut.
        if (n-- > 0) continue;
        vector c = g_face_get_centroid(f);
        return delvecut_create_crater(2.0f, -1, f->room, &c, &f->pl.normal, 0, 0);
    }
    return false;
}

bool cutting() {
    // A crater may still be waiting in the queue while nothing is being cut, so both must be clear
    // before the solid is measured.
    return delvecut_is_busy() || delvecut_get_num_queued() > 0;
}

bool playing() {
    return gameseq_get_state() == GS_GAMEPLAY && level_is_loaded();
}

bool quick_save_written() {
    return std::filesystem::exists(run_root + "/savegame/quicksav.svl");
}

// A state machine that moves on by at most one phase per ended frame; a phase whose condition is
// not met yet breaks and is tried again at the next one.
void trace(const char *step) {
    const bool frame_ended = run.frame_ended(step, 4000, at);
    // Stands before the early return so that steps inside a frame are looked at too, not just its
    // end.
    if (at == LOADING && gameseq_get_state() == GS_LOAD_LEVEL) reloaded = true;
    if (!frame_ended) return;
    if (playing()) game_frames++;
    switch (at) {
    case START:
        if (game_frames < 5) break;
        run.check(cut_on_floor(0), "the first crater was not accepted");
        at = FIRST_CUT;
        break;
    case FIRST_CUT:
        if (cutting()) break;
        // Volume and position are taken before the save is asked for, as the reference the
        // reloaded level is compared with.
        first_volume = solid_region_volume(level.solid);
        std::copy(delvecut_craters[0].pos, delvecut_craters[0].pos + 3, first_pos);
        tap(SDL_SCANCODE_F6);
        at = SAVING;
        break;
    case SAVING:
        // The second cut waits for the file, so that the save cannot contain it.
        if (!quick_save_written()) break;
        run.check(cut_on_floor(3), "the second crater was not accepted");
        at = SECOND_CUT;
        break;
    case SECOND_CUT:
        if (cutting()) break;
        run.check(delvecut_num_craters == 2, "two craters were not cut");
        run.check(solid_region_volume(level.solid) > first_volume + 0.5,
                  "the second crater made no room");
        tap(SDL_SCANCODE_F9);
        // The count is already 5 or more from the earlier play and would meet the three-frame wait
        // below at once.
        game_frames = 0;
        at = LOADING;
        break;
    case LOADING:
        if (!reloaded || game_frames < 3) break;
        {
            run.check(delvecut_num_craters == 1, "the level came back with " +
                                                     std::to_string(delvecut_num_craters) +
                                                     " craters");
            run.check(std::equal(first_pos, first_pos + 3, delvecut_craters[0].pos),
                      "the crater that came back is not the first");
            double v = solid_region_volume(level.solid);
            // The tolerance is relative: a volume of 2000 may differ by less than 2.
            run.check(std::abs(v - first_volume) < 1e-3 * first_volume,
                      "the level's volume is " + std::to_string(v) + ", with the first crater " +
                          std::to_string(first_volume));
            solid_check_report r = solid_check(level.solid);
            run.check(r.errors.empty(), "level solid after the quick load: " + r.errors);
        }
        quit(at);
        break;
    case QUITTING:
        break;
    }
}

} // namespace

TEST(QuickSaveRun, QuickLoadBringsBackTheLevelAsItWasSaved) {
    expect_sample_level_played("cindrath_quicksave_run", 640, 480, trace, at, run.why);
}
