// The program played on the sample level with keys and the mouse: the
// settings file in the root is read at start (forward is bound to I there),
// the level's start gives the player a body with the default weapon, held
// keys walk and turn it, Space makes it jump, the mouse looks, the fire
// button shoots a projectile and throws out a casing, R reloads, the wheel
// opens the weapon-cycle display at the top right and the right button
// closes it; at the end the settings are written back.
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_names.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/player/control_input.h"
#include "gamesrc/effects/debris.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_controls.h"
#include "gamesrc/player/player_fpgun.h"
#include "gamesrc/player/player_settings.h"
#include "gamesrc/entity/weapon_class.h"
#include "tests/support/program_child.h"
#include "tools/file_writer.h"
#include "tools/players_cfg_writer.h"
#include "ysdk/console/console.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

namespace {

using namespace program_child;

constexpr int W = 640, H = 480;
// Scan codes of the bindings the run uses.
constexpr int KEY_I = 23, KEY_R = 19, KEY_SPACE = 57, KEY_PAD_6 = 77;

run_log run;

enum phase {
    START,
    WALK,
    STOP,
    TURN,
    TURNED,
    JUMP,
    LOOK,
    LOOKED,
    FIRE,
    SHOT,
    RELOAD,
    FIRED,
    CYCLE,
    CLOSE,
    QUITTING
};
phase at = START;
int game_frames = 0, phase_frames = 0;
float last_yaw = 0.0f;
vector start_pos{0, 0, 0};
float start_heading = 0.0f, highest = 0.0f;
int clip_before = 0, debris_before = 0;

void wheel(int notches) {
    SDL_Event ev{};
    ev.type = SDL_MOUSEWHEEL;
    ev.wheel.y = notches;
    SDL_PushEvent(&ev);
}

// The mouse moved right, as a hand moves it: in play the pointer is held.
void look_right(int pixels) {
    plat_window_move_pointer(pixels, 0);
}

void go(phase next) {
    at = next;
    phase_frames = 0;
}

void trace(const char *step) {
    if (!run.frame_ended(step, 3000, at) || gameseq_get_state() != GS_GAMEPLAY) return;
    ++game_frames;
    ++phase_frames;
    entity *body = player_get_entity(local_player);
    if (at != START && !body) {
        run.check(false, "the body went away");
        quit(at);
        return;
    }
    switch (at) {
    case START:
        if (game_frames < 5) break;
        run.check(std::string(local_player->name) == "Tester", "the settings file was not read");
        run.check(body && body->uid == PLAYER_1_UID && (body->object::flags & OF_PLAYER),
                  "the level's start made no body for the player");
        if (!body) {
            quit(at);
            break;
        }
        run.check(body->ai.weapon == weapon_lookup("12mm handgun"),
                  "the body does not hold the default weapon");
        push_key(SDL_SCANCODE_W, true); // unbound by the file
        push_key(SDL_SCANCODE_I, true);
        start_pos = body->pos;
        go(WALK);
        break;
    case WALK: {
        if (phase_frames < 20) break;
        run.check(body->ai.move_input.z > 0.5f, "holding I does not move the body forward: " +
                                                    std::to_string(body->ai.move_input.z));
        const float dx = body->pos.x - start_pos.x, dz = body->pos.z - start_pos.z;
        run.check(dx * dx + dz * dz > 0.25f,
                  "the body did not walk: " + std::to_string(dx) + "," + std::to_string(dz));
        push_key(SDL_SCANCODE_I, false);
        go(STOP);
        break;
    }
    case STOP:
        if (phase_frames < 3) break;
        run.check(body->ai.move_input.z == 0.0f,
                  "W still moves the body, or I does after its release");
        push_key(SDL_SCANCODE_W, false);
        push_key(SDL_SCANCODE_KP_6, true);
        last_yaw = 0.0f;
        start_heading = body->motion.angles.heading;
        go(TURN);
        break;
    case TURN:
        // The keyboard turn ramps up frame by frame.
        run.check(body->ai.turn_input.y >= last_yaw && body->ai.turn_input.y <= 1.0f,
                  "the turn does not ramp: " + std::to_string(body->ai.turn_input.y));
        last_yaw = body->ai.turn_input.y;
        if (phase_frames < 6) break;
        run.check(last_yaw > 0.3f, "the turn key does not turn: " + std::to_string(last_yaw));
        push_key(SDL_SCANCODE_KP_6, false);
        go(TURNED);
        break;
    case TURNED:
        if (phase_frames < 3) break;
        run.check(body->ai.turn_input.y == 0.0f, "the turn goes on after the key's release");
        run.check(std::fabs(body->motion.angles.heading - start_heading) > 0.05f,
                  "the body did not turn");
        start_pos = body->pos;
        highest = body->pos.y;
        push_key(SDL_SCANCODE_SPACE, true);
        go(JUMP);
        break;
    case JUMP:
        highest = std::max(highest, body->pos.y);
        if (phase_frames == 3) push_key(SDL_SCANCODE_SPACE, false);
        if (highest < start_pos.y + 0.8f && phase_frames < 60) break;
        run.check(highest >= start_pos.y + 0.8f,
                  "Space does not make the body jump: " + std::to_string(highest - start_pos.y));
        look_right(40);
        go(LOOK);
        break;
    case LOOK:
        // The player's body looks with the mouse directly.
        run.check(body->ai.mouse_x > 0.0f && body->ai.mouse_y == 0.0f,
                  "the mouse does not look: " + std::to_string(body->ai.mouse_x));
        go(LOOKED);
        break;
    case LOOKED:
        run.check(body->ai.mouse_x == 0.0f, "the look goes on without the mouse moving");
        body->ai.flags &= ~0x80000u;
        clip_before = body->ai.clip[body->ai.weapon];
        debris_before = debris_count();
        push_button(SDL_BUTTON_LEFT, true);
        push_button(SDL_BUTTON_LEFT, false);
        go(FIRE);
        break;
    case FIRE:
        if (!(body->ai.flags & 0x80000u) && phase_frames < 10) break;
        run.check(body->ai.flags & 0x80000u, "the fire button fires nothing");
        // The shot flew as a projectile, which cost a round; R reloads.
        run.check(body->ai.clip[body->ai.weapon] < clip_before,
                  "the shot made no projectile: " + std::to_string(body->ai.clip[body->ai.weapon]) +
                      " rounds left of " + std::to_string(clip_before));
        run.check(debris_count() > debris_before, "the shot threw out no casing");
        go(SHOT);
        break;
    case SHOT:
        // A reload waits for the first-person fire action to end, however
        // long a busy machine's frames make it.
        if (phase_frames < 15 || (fpgun_is_busy_firing(body->player) && phase_frames < 600)) break;
        tap(SDL_SCANCODE_R);
        go(RELOAD);
        break;
    case RELOAD:
        // A long frame may see the reload begun and done.
        if (!(body->flags & EF_RELOADING) && body->ai.clip[body->ai.weapon] < clip_before &&
            phase_frames < 10)
            break;
        run.check((body->flags & EF_RELOADING) || body->ai.clip[body->ai.weapon] >= clip_before,
                  "R does not reload the weapon");
        wheel(-1);
        go(FIRED);
        break;
    case FIRED:
        if (!player_weapon_cycle_is_open() && phase_frames < 10) break;
        run.check(player_weapon_cycle_is_open(),
                  "the wheel does not open the weapon-cycle display");
        go(CYCLE);
        break;
    case CYCLE: {
        // The handgun's category, semi-auto, is outlined in yellow.
        const rgb c = pixel_at(W - 120 + 23 + 5, 127);
        run.check(near(c, {239, 213, 52}), "the display is not drawn: " + describe(c));
        push_button(SDL_BUTTON_RIGHT, true);
        push_button(SDL_BUTTON_RIGHT, false);
        go(CLOSE);
        break;
    }
    case CLOSE:
        if (player_weapon_cycle_is_open() && phase_frames < 10) break;
        run.check(!player_weapon_cycle_is_open(), "the right button does not close the display");
        quit(at);
        break;
    case QUITTING:
        break;
    }
}

void write_settings(const std::string &root) {
    players_cfg_fields f;
    f.header_name = f.name = "Tester";
    f.num_controls = 28;
    const int16_t bindings[][4] = {
        {CONTROL_PRIMARY_FIRE, -1, -1, 0},       {CONTROL_SECONDARY_FIRE, -1, -1, 1},
        {CONTROL_JUMP, KEY_SPACE, -1, -1},       {CONTROL_NEXT_WEAPON, -1, -1, 4},
        {CONTROL_PREV_WEAPON, -1, -1, 3},        {CONTROL_FORWARD, KEY_I, -1, -1},
        {CONTROL_TURN_RIGHT, KEY_PAD_6, -1, -1}, {CONTROL_RELOAD, KEY_R, -1, -1},
    };
    for (const auto &b : bindings)
        for (int k = 0; k < 3; ++k)
            f.bindings[b[0]][k] = b[k + 1];
    const std::vector<uint8_t> bytes = players_cfg_build(f);
    file_write(root + "/" + PLAYERS_CFG_NAME, bytes.data(), bytes.size());
}

int start_run(const std::string &root) {
    write_settings(root);
    const int result = run_sample_level(root, W, H, trace);
    const std::string settings = root + "/" + PLAYERS_CFG_NAME;
    run.check(std::filesystem::exists(settings) &&
                  std::filesystem::file_size(settings) == size_t(PLAYERS_CFG_SIZE),
              "the settings were not written back at the end");
    return result;
}

} // namespace

TEST(PlayerRun, KeysAndTheMouseDriveThePlayersBody) {
    SKIP_UNLESS(sample_level_built(), "the runnable root is not built");
    expect_played("cindrath_player_run", start_run, at, run.why);
}
