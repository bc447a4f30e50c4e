// The program started with "-level quarry01" on the sample content: it loads
// the level, enters the game with the player's body at its player start and
// draws the level from the body's eye; a PrintScreen after
// "dump_tga" writes a targa shot into the root; craters requested at three
// places are cut one stage a frame, under a pause, and leave the level closed
// with more air and their new faces mapped by the crater texture's size;
// "quit" ends it with exit code 0.
#include "g_solid/delvecut.h"
#include "g_solid/face.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/level/level.h"
#include "gamesrc/player/player.h"
#include "gamesrc/zq/zq.h"
#include "tests/support/program_child.h"
#include "tests/support/g_solid_check.h"
#include "tools/levels/sample_level.h"
#include "ysdk/console/console.h"
#include "ysdk/input/key.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace program_child;

constexpr int W = 640, H = 480;

run_log run;

enum phase { START, SHOT, CRATERS, CUTTING, QUITTING };
phase at = START;
int game_frames = 0;
double volume_before = 0;

// Pixels of a coarse grid that are not black.
int lit_pixels() {
    int n = 0;
    for (int y = 8; y < H; y += 16)
        for (int x = 8; x < W; x += 16) {
            rgb c = pixel_at(x, y);
            if (c.r + c.g + c.b > 30) ++n;
        }
    return n;
}

bool shot_written() {
    for (const auto &e : std::filesystem::directory_iterator(run_root))
        if (e.path().extension() == ".tga" &&
            e.path().filename().string().find("_screen000") != std::string::npos)
            return true;
    return false;
}

// Faces in the level's crater texture whose corners all sit at (0,0): the
// default mapping scales by the texture's size, and without it maps none.
int unmapped_crater_faces(int *crater_faces) {
    int unmapped = 0;
    *crater_faces = 0;
    for (g_face *f = level.solid->faces.first; f; f = f->solid_next) {
        if (f->attr.texture < 0 || f->attr.texture != level.crater_texture) continue;
        ++*crater_faces;
        bool mapped = false;
        FOR_CORNERS(f, c) {
            if (c->u != 0.0f || c->v != 0.0f) mapped = true;
        }
        if (!mapped) unmapped++;
    }
    return unmapped;
}

// Floor faces of three different rooms.
int request_craters() {
    std::vector<g_room *> used;
    int made = 0;
    for (g_face *f = level.solid->faces.first; f && made < 3; f = f->solid_next) {
        if (f->pl.normal.y < 0.9f || !f->room || f->room->sky || f->room->detail) continue;
        if (std::find(used.begin(), used.end(), f->room) != used.end()) continue;
        vector c = g_face_get_centroid(f);
        if (delvecut_create_crater(2.0f, -1, f->room, &c, &f->pl.normal, 0, 0)) {
            used.push_back(f->room);
            made++;
        }
    }
    return made;
}

void trace(const char *step) {
    if (!run.frame_ended(step, 3000, at)) return;
    if (gameseq_get_state() == GS_GAMEPLAY) game_frames++;
    switch (at) {
    case START:
        if (game_frames < 5) break;
        run.check(level_is_loaded(), "no level loaded");
        run.check(lit_pixels() > 100, "the level is not drawn: " + std::to_string(lit_pixels()));
        {
            // The view looks out of the player's body, made where the level
            // file puts the player.
            const gameplay_camera &cam = level_get_camera();
            vector facing = SAMPLE_PLAYER_FACING;
            vector_normalize(facing);
            const entity *body = player_get_entity(local_player);
            run.check(body && std::fabs(body->pos.x - SAMPLE_PLAYER_START.x) < 0.01f &&
                          std::fabs(body->pos.z - SAMPLE_PLAYER_START.z) < 0.01f,
                      "the player has no body at the level's player start");
            run.check(std::fabs(cam.pos.x - SAMPLE_PLAYER_START.x) < 0.01f &&
                          std::fabs(cam.pos.z - SAMPLE_PLAYER_START.z) < 0.01f &&
                          vector_nearly_equal(cam.orient.fvec, facing) && cam.room,
                      "the view does not look out of the player's body");
        }
        console_execute("dump_tga");
        tap(SDL_SCANCODE_PRINTSCREEN);
        at = SHOT;
        break;
    case SHOT:
        if (!shot_written()) break;
        volume_before = solid_region_volume(level.solid);
        run.check(request_craters() == 3, "three craters were not accepted");
        at = CRATERS;
        break;
    case CRATERS:
        run.check(delvecut_get_num_queued() + delvecut_is_busy() > 0, "no crater waits");
        // The cut goes on under a pause and must come out whole.
        gameplay_handle_menu_key(KEY_PAUSE);
        run.check(game_is_paused(), "the pause key did not pause");
        at = CUTTING;
        break;
    case CUTTING:
        if (delvecut_is_busy() || delvecut_get_num_queued()) break;
        {
            solid_check_report r = solid_check(level.solid);
            run.check(r.errors.empty(), "level solid after the craters: " + r.errors);
            double after = solid_region_volume(level.solid);
            run.check(after > volume_before + 1.0,
                      "the rooms did not grow: " + std::to_string(volume_before) + " -> " +
                          std::to_string(after));
            int crater_faces = 0;
            int unmapped = unmapped_crater_faces(&crater_faces);
            run.check(crater_faces > 0 && unmapped == 0,
                      std::to_string(unmapped) + " of " + std::to_string(crater_faces) +
                          " crater-textured faces have no texture coordinates");
        }
        gameplay_handle_menu_key(KEY_PAUSE);
        run.check(!game_is_paused(), "the pause key did not unpause");
        quit(at);
        break;
    case QUITTING:
        break;
    }
}

} // namespace

TEST(LevelRun, LevelDrawsShotCratersThenQuit) {
    expect_sample_level_played("cindrath_level_run", W, H, trace, at, run.why);
}
