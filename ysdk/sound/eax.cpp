/*
 * Turns an environment name into an index, hands it to the platform's reverb, and mutes that
 * reverb by swapping its room level for PLAT_AUDIO_SILENCE. The functions share four values:
 * whether reverb is on, whether it is muted, the room level to put back, and the last environment
 * chosen. Pausing and choosing an environment reach the driver only after eax_init has succeeded,
 * and the console tools and eax_set_enabled are built from those same calls.
 */
#include "ysdk/sound/eax.h"

#include "platform/audio/plat_audio.h"
#include "ysdk/console/console.h"
#include "ysdk/os/registry.h"
#include "ysdk/sound/ds.h"
#include "ysdk/strings/str_util.h"

// A name's position here is the index given to plat_audio_set_environment, so reordering the names
// would select different reverbs.
const char *const sound_eax_environment_names[EAX_NUM_ENVIRONMENTS] = {
    "generic",    "paddedcell",    "room",       "bathroom",  "livingroom", "stoneroom",
    "auditorium", "concerthall",   "cave",       "arena",     "hangar",     "carpetedhallway",
    "hallway",    "stonecorridor", "alley",      "forest",    "city",       "mountains",
    "quarry",     "plain",         "parkinglot", "sewerpipe", "underwater", "drugged",
    "dizzy",      "psychotic"};

namespace {

bool on = false;
bool paused = false;
int saved_room = 0;
int current = 0;

int find_environment(const char *name) {
    for (int i = 0; i < EAX_NUM_ENVIRONMENTS; ++i)
        if (str_icmp(name, sound_eax_environment_names[i]) == 0) return i;
    return -1;
}

} // namespace

int eax_init() {
    if (on) return 0;
    if (!ds_get_eax_enabled() || !plat_audio_reverb_available()) {
        ds_disable_eax();
        return -1;
    }
    on = true;
    paused = false;
    return 0;
}

void eax_off() {
    on = false;
}

void eax_pause() {
    // Without the paused test, a second call would read the silence back into saved_room and
    // eax_unpause would then restore silence.
    if (!on || paused) return;
    if (plat_audio_get_room(&saved_room)) plat_audio_set_room(PLAT_AUDIO_SILENCE);
    paused = true;
}

void eax_unpause() {
    if (!on || !paused) return;
    plat_audio_set_room(saved_room);
    paused = false;
}

bool eax_is_paused() {
    return paused;
}

bool eax_is_on() {
    return on;
}

int eax_current_environment() {
    return current;
}

int eax_set_environment(const char *name) {
    // The empty name stands for "generic"; the caller's text is left alone.
    const bool empty = !name || !name[0];
    if (!empty && paused) return 0;
    const int index = find_environment(empty ? "generic" : name);
    if (index < 0) return -1;
    // Remembered before the driver is asked, so a name chosen while reverb is off returns -1 but
    // is still applied by a later eax_restart.
    current = index;
    return eax_set_environment_index(index);
}

int eax_set_environment_index(int index) {
    if (!on) return -1;
    return plat_audio_set_environment(index) ? 0 : -1;
}

bool ds_eax_set_environment(const char *name) {
    return ds_get_eax_enabled() && eax_set_environment(name) == 0;
}

void eax_print_status() {
    console_printf(paused ? "EAX paused" : "EAX unpaused");
}

void eax_restart() {
    if (eax_init() != 0) {
        console_printf("EAX failed to initialize properly");
        return;
    }
    eax_set_environment_index(current);
    console_printf("EAX initialized properly");
}

void eax_turn_off() {
    eax_pause();
    eax_off();
    console_printf("EAX turned off");
}

void eax_environment_command(const char *name) {
    if (!name) name = "";
    if (eax_set_environment(name) != 0)
        console_printf("Unrecognized environment %s\n", name);
    else
        console_printf("Environement set to %s\n", name);
}

void eax_print_environment() {
    if (!on || paused)
        console_printf("Environment name: [none]\n");
    else
        console_printf("Environment name: %s\n", sound_eax_environment_names[current]);
}

void eax_set_enabled(bool enable) {
    bool value = enable;
    if (enable) {
        if (eax_init() != 0) value = false;
    } else {
        // Muting has to come first, since eax_pause does nothing once eax_off has cleared the on
        // flag.
        eax_pause();
        eax_off();
    }
    // Records the outcome rather than the request: enabling that fails in eax_init writes 0.
    reg_write_int(nullptr, "EAX", value ? 1 : 0);
}

void eax_buffer_mute_room(int play_id) {
    const int c = ds_find_channel(play_id);
    if (c >= 0) plat_voice_set_reverb(c, false);
}
