#pragma once

// The reverb of the surroundings, chosen by one of 26 environment names, and
// muted while menus and cutscenes show.

constexpr int EAX_NUM_ENVIRONMENTS = 26;
extern const char *const sound_eax_environment_names[EAX_NUM_ENVIRONMENTS];

int eax_init();
void eax_off();
void eax_pause();
void eax_unpause();
bool eax_is_paused();
bool eax_is_on();
int eax_current_environment();
// An empty name selects "generic", even while paused; another name changes
// nothing while paused. -1 for an unknown name.
int eax_set_environment(const char *name);
int eax_set_environment_index(int index);
// Only while the sound layer has reverb switched on.
bool ds_eax_set_environment(const char *name);

// Tools that nothing calls: they report on the console.
void eax_print_status();
void eax_restart();
void eax_turn_off();
void eax_environment_command(const char *name);
void eax_print_environment();
// Switches reverb on or off and keeps the choice as the registry's "EAX".
void eax_set_enabled(bool on);
// Takes one playing channel out of the reverb.
void eax_buffer_mute_room(int play_id);
