#pragma once

// The first-person view's actions as the weapon table names them, and what
// the body's weapon code asks of them: whether one plays in the local
// player's view and whether a weapon switch runs. The view (the player
// folder) plays them on the mesh it keeps in the player record's head.

struct player;

enum fpgun_action : int {
    FPGUN_FIRE,
    FPGUN_ALT_FIRE,
    FPGUN_FIRE_FAIL,
    FPGUN_IDLE_1,
    FPGUN_IDLE_2,
    FPGUN_IDLE_3,
    FPGUN_DRAW,
    FPGUN_HOLSTER,
    FPGUN_RELOAD,
    FPGUN_JUMP,
    FPGUN_CUSTOM_START,
    FPGUN_CUSTOM_LEAVE,
    FPGUN_NUM_ACTIONS
};
// The shots' and the reload's, as the body's weapon code names them.
enum : int {
    FP_ACTION_FIRE = FPGUN_FIRE,
    FP_ACTION_ALT_FIRE = FPGUN_ALT_FIRE,
    FP_ACTION_FIRE_FAIL = FPGUN_FIRE_FAIL,
    FP_ACTION_RELOAD = FPGUN_RELOAD,
};

// The names the weapon table gives the actions, by fpgun_action.
extern const char *const fpgun_action_names[FPGUN_NUM_ACTIONS];

// The action's motion in the weapon's first-person animations; -1 when the
// weapon has none (an entry whose motion is 0 counts as absent).
int fpgun_action_motion(int weapon, int action);

// Whether the action still plays on the view's mesh; only the local player
// with a body has a view.
bool fpgun_action_is_playing(player *p, int action);

// A weapon waits to be drawn, or the draw or the holster plays.
bool fpgun_switching_weapon(player *p);
