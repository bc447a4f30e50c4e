#pragma once

// The in-game frame's controls: bound keys and the mouse turned into the
// movement and rotation of a control input (with the keyboard-turn ramp and
// mouse look), and the per-frame dispatch of control actions to the player.
// An entity's control input is what its AI record hands the physics: its
// turn and move inputs, the mouselook byte and the mouse look.

#include "gamesrc/player/controlconfig.h"
#include "ysdk/math/vector.h"

#include <cstdint>

struct entity;
struct player;

struct control_input {
    vector rot{0, 0, 0};  // x pitch, y yaw, z 0; each -1..1
    vector move{0, 0, 0}; // x sideways, y vertical, z forward
    uint8_t direct_mouse = 0;
    float analog_x = 0.0f, analog_y = 0.0f; // the mouse, when direct
};

void control_input_clear(control_input &in);
control_input control_input_of(const entity *e);
void control_input_store(entity *e, const control_input &in);

// Fills in from the player's bindings; nothing while paused or while a
// netgame client waits for the game.
void player_read_control_input(player *p, control_input *in);
// Movement marks, the crouch held down, every active control's action and
// the stops of continuous fire.
void player_process_controls(player *p, const control_input &in);
// Either key or the mouse button of the control held now.
bool player_control_is_down(const control_config &c, int control);
