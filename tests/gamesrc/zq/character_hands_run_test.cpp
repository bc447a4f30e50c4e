// The program on the sample content hosts a netgame from its menus, as a
// player would: Multiplayer, Create Game, a level chosen in the server
// options, Start. The player wears the default character, the suited
// Corwin, whose own first-person hands hold every weapon: the hand in view
// is the suit's orange glove, not the weapons' own hand.
#include "gamesrc/entity/entity.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_game/multi_entity.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_fpgun_internal.h"
#include "gamesrc/entity/weapon_class.h"
#include "tests/support/program_child.h"
#include "tests/support/free_port.h"
#include "ysdk/console/console.h"
#include "ysdk/gr/gr_3d.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace program_child;

constexpr int W = 320, H = 240;
run_log run;

enum phase { START, MENU, MULTI, CREATE, HOSTING, QUITTING };
phase at = START;
int phase_frames = 0;
std::vector<SDL_Scancode> keys; // still to press, one every other frame

void go(phase next) {
    at = next;
    phase_frames = 0;
}

// The screen rectangle the sample hand covers: the root bone's box of the
// first-person mesh, projected as the weapon's own view projects it (its
// top shows at the bottom of the screen).
struct rect {
    int x0, y0, x1, y1;
};
rect hand_on_screen(const entity *e, int weapon) {
    gr_start_frame_3d(&e->eye_orient, &e->eye_pos, entity_weapon_class_get(weapon)->fp_fov, false,
                      true);
    rect r{W, H, 0, 0};
    for (int corner = 0; corner < 8; ++corner) {
        const vector local{corner & 1 ? 0.04f : -0.04f, corner & 2 ? -0.04f : -0.12f,
                           corner & 4 ? 0.04f : -0.08f};
        vector turned;
        vector_unrotate(turned, local, fpgun_view.orient);
        const vector world = fpgun_view.pos + turned;
        float sx = 0, sy = 0;
        if (!gr_point_to_screen(&world, &sx, &sy)) continue;
        r.x0 = std::min(r.x0, int(sx));
        r.y0 = std::min(r.y0, int(sy));
        r.x1 = std::max(r.x1, int(sx));
        r.y1 = std::max(r.y1, int(sy));
    }
    // The hand's lower part is below the screen: down to its edge.
    r.x0 = std::max(r.x0, 0), r.y0 = std::max(r.y0, 0);
    r.x1 = std::min(r.x1, W - 1), r.y1 = H - 1;
    return r;
}

// The suit's glove: orange, whatever light falls on it.
bool gloved(rgb c) {
    return c.r > 50 && c.r > c.g + c.g / 5 && c.g > 2 * c.b;
}

int gloved_pixels(const rect &r) {
    int n = 0;
    for (int y = r.y0; y <= r.y1; ++y)
        for (int x = r.x0; x <= r.x1; ++x)
            n += gloved(pixel_at(x, y));
    return n;
}

void trace(const char *step) {
    if (!run.frame_ended(step, 4000, at)) return;
    ++phase_frames;
    const int state = gameseq_get_state();
    // Keys go one every other frame, each meeting what the one before did.
    if (!keys.empty()) {
        if (phase_frames % 2 == 0) {
            tap(keys.front());
            keys.erase(keys.begin());
        }
        return;
    }
    switch (at) {
    case START:
        if (state == GS_MAIN_MENU && phase_frames > 30) {
            keys = {SDL_SCANCODE_M};
            go(MENU);
        }
        break;
    case MENU:
        if (state == GS_MULTI_MENU) {
            keys = {SDL_SCANCODE_C};
            go(MULTI);
        } else if (popup_is_open() && phase_frames > 10) {
            // Without an address on the open internet the menu asks first.
            keys = {SDL_SCANCODE_UP, SDL_SCANCODE_RETURN};
        }
        break;
    case MULTI:
        if (state == GS_MULTI_CREATE_GAME && phase_frames > 10) {
            // The server options, the first level of the list chosen, out,
            // Start.
            keys = {SDL_SCANCODE_O,   SDL_SCANCODE_TAB,    SDL_SCANCODE_TAB,    SDL_SCANCODE_TAB,
                    SDL_SCANCODE_TAB, SDL_SCANCODE_RETURN, SDL_SCANCODE_ESCAPE, SDL_SCANCODE_S};
            go(CREATE);
        }
        break;
    case CREATE:
        if (state == GS_GAMEPLAY) go(HOSTING);
        break;
    case HOSTING: {
        entity *e = player_get_entity(local_player);
        // The weapon drawn and settled.
        if (!e || phase_frames < 60) break;
        run.check(game_in_netgame(), "no netgame runs");
        run.check(local_player->multi_character == multi_character_find("enviro_corwin"),
                  "the player does not wear the suited Corwin");
        const int weapon = e->ai.weapon;
        run.check(weapon == weapon_lookup("12mm handgun"), "the body holds no handgun");
        if (weapon >= 0) {
            const rect hand = hand_on_screen(e, weapon);
            const int n = gloved_pixels(hand);
            run.check(n >= 20,
                      "the hand in view is not the suit's glove: " + std::to_string(n) +
                          " orange pixels in " + std::to_string(hand.x0) + "," +
                          std::to_string(hand.y0) + " .. " + std::to_string(hand.x1) + "," +
                          std::to_string(hand.y1) + ", its middle " +
                          describe(pixel_at((hand.x0 + hand.x1) / 2, (hand.y0 + hand.y1) / 2)));
        }
        quit(at);
        break;
    }
    case QUITTING:
        break;
    }
}

int start_run(const std::string &root) {
    // A port of its own, and no word to the tracker.
    std::string line = "-port " + free_udp_port() + " -notracker";
    cmdline_parse(line.data(), false);
    return run_program(root, W, H, trace);
}

} // namespace

TEST(CharacterHandsRun, AHostWearingTheSuitHoldsItsWeaponInTheSuitsGlove) {
    SKIP_UNLESS(sample_root_built(), "the runnable root is not built");
    expect_played("cindrath_hands_run", start_run, at, run.why);
}
