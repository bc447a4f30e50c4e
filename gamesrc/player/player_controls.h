#pragma once

// What the player's controls do: firing the primary and alternate modes of
// the weapon in hand (or of the vehicle or turret ridden), reloading,
// jumping, crouching, holstering, using, chat, quick save and load,
// respawning after death, and choosing weapons by key or through the
// weapon-cycle display; weapon selection with its messages, the automatic
// switch when a weapon runs dry, and the best usable weapon.

struct ai_info;
struct entity;
struct player;

// Hears the 2-D sounds of the controls and the weapon-cycle display by
// name: "refused", "scroll", "on", "select", "off" (tests).
extern void (*player_sound_trace)(const char *sound);
// Sound 2: a refused action.
void player_play_refused();

// Start-up: the respawn press delay and the weapon-cycle display.
void player_controls_init();
// Each frame, before the world step: the controls read into the body's (or
// the ridden host's) control input, then their actions.
void player_update_controls(player *p);

// A control below 60 active this frame; pressed_now for a fresh press.
void player_do_control_action(player *p, int control, bool pressed_now);
// A local player dead for long enough in the split screen asks to come
// back: its respawn request is set, its time dead starts again and the
// request sounds. The split screen's next frame gives it a new body at a
// respawn point.
constexpr int PLAYER_SPLIT_RESPAWN_SOUND = 58;
void player_split_respawn_request(player *p);
void player_fire_weapon(player *p, bool alternate, bool pressed_now);
// The request path, with its checks and messages; a netgame client asks
// the server instead.
void player_select_weapon(player *p, int weapon, bool no_animation, bool force);
// Makes a weapon current at once.
void player_set_current_weapon(player *p, int weapon);
// After a shot: switches away from a weapon that ran dry.
void player_check_ammo(player *p, bool alternate);
// The first weapon of the preference order that is owned and can fire;
// -1 when none.
int player_best_usable_weapon(player *p);
// The weapon of the body, or of the vehicle or turret it rides; -1.
int player_get_weapon_type(player *p);
void player_use_key(player *p);
// The view's camera brought to the player's body.
void player_camera_sync(player *p);
bool player_can_reload(player *p);
bool player_can_jump(player *p);
bool player_can_crouch(player *p);
// Clip and reserve of the weapon as the player sees them; -1 without a player.
int player_displayed_ammo(player *p, int weapon);
// A weapon switch is under way (the first-person view holsters or draws).
bool player_is_switching_weapon(player *p);
// The first-person view plays a weapon's custom start or leave action.
bool player_custom_action_playing(player *p);
// The weapon the reselect timer brings back after a throw, -1.
int player_reselect_weapon();
// The weapon's place 0..31 in the preference order, -1.
// The body crouched by the crouch control, and up again when there is room.
void player_crouch(player *p, entity *e);
void player_stand_up(player *p, entity *e);

// ---- the weapon-cycle display (one, for the local player)
enum { CYCLE_SOUND_SCROLL, CYCLE_SOUND_ON, CYCLE_SOUND_SELECT, CYCLE_SOUND_OFF };
// Start-up: the four display sounds looked up; the icons unloaded.
void player_weapon_cycle_init();
void player_weapon_cycle_sound(int which);
// Next (category -1) or a category key 0..3; previous.
void player_weapon_cycle_next(player *p, int category, bool play_sound);
void player_weapon_cycle_prev(player *p, int category, bool play_sound);
bool player_weapon_cycle_is_open();
// The highlighted weapon-cycle slot, -1.
int player_weapon_cycle_slot();
void player_weapon_cycle_close();
// Drawn at the top right of the view while open; closes after 4 s.
void hud_weapon_cycle_render();
