/*
 * Turns bound keys and mouse movement into a control input, and applies a frame's controls to the
 * player and its entity. player_read_control_input builds movement from key values, passes the
 * look and turn keys through two ramps shared by the whole file, then lets the mouse add to the
 * turn or fill the analog pair. control_input_of and control_input_store carry the same values out
 * of and into the entity's AI record. player_process_controls then marks activity, follows the
 * crouch key, dispatches actions and ends fire whose button is up.
 */
#include "gamesrc/player/control_input.h"

#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_move.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/gamewide/chat_line.h"
#include "gamesrc/gamewide/game.h"
#include "gamesrc/gamewide/net_player_head.h"
#include "gamesrc/level/level.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_controls.h"
#include "gamesrc/player/player_hooks.h"
#include "ysdk/console/console.h"
#include "ysdk/input/key.h"
#include "ysdk/input/mouse.h"
#include "ysdk/timer/frametime.h"

#include <algorithm>

namespace {

// Added per call, not scaled by frame time: a fully held key reaches full turn after eight calls,
// 8 x 0.125 = 1.
constexpr float RAMP_STEP = 0.125f;
constexpr float RAMP_PITCH_SHARE = 0.5f;
// The mouse's part of the turn: sensitivity x this / frame time / 65536.
constexpr float MOUSE_TURN_SCALE = 100.0f;
constexpr float MOUSE_STEPS = 65536.0f;
constexpr float DIRECT_MOUSE_SCALE = 0.01f;
constexpr float SCANNER_MOUSE_SHARE = 0.25f;
constexpr float ZOOM_MAX = 12.0f;

float pitch_ramp = 0.0f, yaw_ramp = 0.0f;

// The ramp follows a held turn key step by step and drops at once when
// the key is let go or the other one is pressed.
void ramp(float &r, float input) {
    // A negative product means the new direction opposes the ramp: with r at 0.5 and input -1 this
    // call gives 0, and the next starts from -0.125.
    if (input == 0.0f || input * r < 0.0f)
        r = 0.0f;
    else
        r = std::clamp(r + input * RAMP_STEP, -1.0f, 1.0f);
}

float value(control_config &c, int control) {
    return control_get_value(c, control);
}

void read_mouse(player *p, control_input *in) {
    control_config &c = p->settings.controls;
    int axes[CONTROL_MOUSE_AXES];
    control_get_mouse_axes(c, axes);
    const float dx = static_cast<float>(axes[0]), dy = static_cast<float>(axes[1]);
    const float s = c.mouse_sensitivity;
    if (in->direct_mouse) {
        float k = s * DIRECT_MOUSE_SCALE;
        const bool zoom_on = p->fp_zoomed || p->fp_zooming_out;
        // Zoom wins over the scanner, so the two slowdowns are never combined.
        if (zoom_on && p->fp_zoom > 1.0f) {
            // Zoomed in, the view turns as much slower as it is magnified.
            const float e = (p->fp_zoom - 1.0f) * (1.0f / (ZOOM_MAX - 1.0f)) * 30.0f;
            // At zoom 12 e is 30, but at 1.2 it is about 0.55, and dividing by less than 1 would
            // speed the mouse up. Slight zoom therefore leaves k unchanged.
            if (e > 1.0f) k /= e;
        } else if (p->fp_scanner_on) {
            k *= SCANNER_MOUSE_SHARE;
        }
        in->analog_x = dx * k;
        in->analog_y = -dy * k;
        return;
    }
    // Clears what an earlier direct-mouse frame left, so the same movement is not applied along
    // both paths.
    in->analog_x = in->analog_y = 0.0f;
    // Guards the division below; a frame without length adds no mouse turn.
    if (!(frametime > 0.0f)) return;
    const float k = s * MOUSE_TURN_SCALE / frametime;
    // Dividing by frame time makes a speed of the movement. With sensitivity 0.2 and a frame of
    // 0.02 s, k is 1000, so 10 units of mouse add 10000 / 65536, about 0.15.
    in->rot.y += std::clamp(dx * k / MOUSE_STEPS, -1.0f, 1.0f);
    in->rot.x += std::clamp(-dy * k / MOUSE_STEPS * RAMP_PITCH_SHARE, -1.0f, 1.0f);
}

bool key_held(int key) {
    return key >= 0 && key_is_down(key);
}

} // namespace

// Leaves direct_mouse alone: the mouse mode outlives a clear.
void control_input_clear(control_input &in) {
    in.rot = in.move = {0, 0, 0};
    in.analog_x = in.analog_y = 0.0f;
}

control_input control_input_of(const entity *e) {
    control_input in;
    if (!e) return in;
    in.rot = e->ai.turn_input;
    in.move = e->ai.move_input;
    in.direct_mouse = e->ai.mouselook;
    in.analog_x = e->ai.mouse_x;
    in.analog_y = e->ai.mouse_y;
    return in;
}

// The counterpart of control_input_of; a field added to one must be added to the other or it is
// lost on the way through the entity.
void control_input_store(entity *e, const control_input &in) {
    if (!e) return;
    e->ai.turn_input = in.rot;
    e->ai.move_input = in.move;
    e->ai.mouselook = in.direct_mouse;
    e->ai.mouse_x = in.analog_x;
    e->ai.mouse_y = in.analog_y;
}

void controls_reset_ramps() {
    pitch_ramp = yaw_ramp = 0.0f;
}

void player_read_control_input(player *p, control_input *in) {
    // On these returns the caller's input is left as it was, not zeroed, and the ramps and the
    // wheel movement keep their last values.
    if (!p || !in || game_is_paused() || game_client_waiting()) return;
    control_config &c = p->settings.controls;
    in->move.x = value(c, CONTROL_SLIDE_RIGHT) - value(c, CONTROL_SLIDE_LEFT);
    in->move.y = value(c, CONTROL_SLIDE_UP) - value(c, CONTROL_SLIDE_DOWN);
    in->move.z = value(c, CONTROL_FORWARD) - value(c, CONTROL_BACKWARD);
    // Jump and crouch feed vertical movement only when bound as held controls. By default that is
    // true of crouch and not of jump.
    if (c.controls[CONTROL_JUMP].held) in->move.y += value(c, CONTROL_JUMP);
    if (c.controls[CONTROL_CROUCH].held) in->move.y -= value(c, CONTROL_CROUCH);
    ramp(pitch_ramp, value(c, CONTROL_LOOK_DOWN) - value(c, CONTROL_LOOK_UP));
    ramp(yaw_ramp, value(c, CONTROL_TURN_RIGHT) - value(c, CONTROL_TURN_LEFT));
    // Must come before read_mouse, which adds its turn to this one.
    in->rot = {pitch_ramp * RAMP_PITCH_SHARE, yaw_ramp, 0.0f};
    read_mouse(p, in);
}

// Looks only at what is down now and leaves press counts alone, so asking here takes no press from
// control_is_down. The console or chat line silences both keys, but not the mouse button.
bool player_control_is_down(const control_config &c, int control) {
    if (control < 0 || control >= std::min(c.num_controls, CONTROL_MAX)) return false;
    const control_binding &b = c.controls[control];
    const bool chatting = chat_input_is_open();
    if (!console_is_active() && !chatting && (key_held(b.key1) || key_held(b.key2))) return true;
    if (b.mouse_button == CONTROL_WHEEL_UP) return c.mouse_wheel_delta > 0;
    if (b.mouse_button == CONTROL_WHEEL_DOWN) return c.mouse_wheel_delta < 0;
    return b.mouse_button >= 0 && mouse_button_down(b.mouse_button);
}

void player_process_controls(player *p, const control_input &in) {
    if (!p) return;
    control_config &c = p->settings.controls;
    entity *e = player_get_entity(p);
    if (e) {
        if (!vector_is_zero(in.move)) e->ai.last_move_time = level.level_time;
        if (!vector_is_zero(in.rot) || in.analog_x > 0.0f || in.analog_y > 0.0f)
            e->ai.last_turn_time = level.level_time;
        const bool climbing = entity_climb_controls(e);
        const bool chatting = chat_input_is_open();
        // Crouching while the key is held; the toggle is the crouch action's.
        if (!climbing && !chatting && !p->options[PLAYER_OPT_CROUCH_TOGGLES] &&
            (entity_is_running(e) || entity_is_walking(e) || entity_is_falling(e))) {
            const bool held = player_control_is_down(c, CONTROL_CROUCH);
            // Comparing the key with crouch_toggled acts on changes only. If crouching is refused,
            // the flag should still be clear and the next frame tries again.
            if (held && !p->crouch_toggled && player_can_crouch(p))
                player_crouch(p, e);
            else if (!held && p->crouch_toggled)
                player_stand_up(p, e);
        }
    }
    if (!game_is_paused()) {
        // The list may hold fewer than 60 controls; control_is_down answers false for numbers past
        // its end.
        for (int i = 0; i < CONTROL_ACTED_ON; ++i) {
            bool went_down = false;
            if (control_is_down(c, i, &went_down)) player_do_control_action(p, i, went_down);
        }
    }
    // Looked up again because the actions have run since the first lookup. From here on the code
    // also runs while paused, so releasing the trigger then still ends the fire.
    e = player_get_entity(p);
    if (!e) return;
    const int w = e->ai.weapon;
    // The range test protects the index into weapon_on.
    const bool firing = w >= 0 && w < MAX_WEAPON_TYPES && e->ai.weapon_on[w];
    const bool alt_mode = p->flags & PLAYER_FLAG_ALT_SHOT;
    if (!player_control_is_down(c, CONTROL_PRIMARY_FIRE)) {
        entity *host = entity_from_handle(e->host_handle);
        // In a vehicle, releasing primary fire stops the host's weapon too, whether or not the
        // entity's own is firing.
        if (host && entity_in_vehicle(e) && host->ai.weapon >= 0)
            entity_weapon_off(host->handle, host->ai.weapon);
        if (firing && !alt_mode) entity_weapon_off(e->handle, w);
    }
    // The alt-shot flag decides which control ends the fire: primary for normal fire, secondary
    // for alternate.
    if (!player_control_is_down(c, CONTROL_SECONDARY_FIRE) && firing && alt_mode)
        entity_weapon_off(e->handle, w);
}
