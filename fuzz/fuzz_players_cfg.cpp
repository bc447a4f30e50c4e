// The player settings file read into the local player, its bindings asked
// for every control, and written back: what was read must pack again to
// the same settings.
#include "fuzz/fuzz_common.h"

#include "gamesrc/player/control_input.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_settings.h"
#include "tools/players_cfg_writer.h"

#include <cmath>
#include <cstring>

// One player is made on the first run and serves every input after it. A file that the reader
// refuses ends the run; an accepted one must leave its values in range before the bindings are
// asked for. The settings are then packed, written, read and packed again, and the two packed
// blocks compared byte for byte. A broken rule traps, which the fuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static player *p = [] {
        player_module_init(false);
        return local_player;
    }();
    fuzz_put_file(PLAYERS_CFG_NAME, data, size);
    // The player still holds the previous input's settings, so the defaults go in before the read.
    player_settings_defaults(p);
    if (!players_cfg_read(p)) return 0;
    control_config &c = p->settings.controls;
    if (c.num_controls < 0 || c.num_controls > CONTROL_MAX) __builtin_trap();
    if (!std::isfinite(c.mouse_sensitivity)) __builtin_trap();
    // Entries run from -1 to 63; 64 already traps.
    for (int w : p->weapon_order)
        if (w < -1 || w >= 64) __builtin_trap();
    for (int i = 0; i < CONTROL_ACTED_ON; ++i) {
        control_is_down(c, i);
        control_get_value(c, i);
        player_control_is_down(c, i);
    }
    int axes[CONTROL_MOUSE_AXES];
    control_get_mouse_axes(c, axes);
    uint8_t first[PLAYER_SETTINGS_SIZE], again[PLAYER_SETTINGS_SIZE];
    // Packed before the write and read below, because that read goes into the same player.
    player_settings_pack(p, first);
    if (!players_cfg_write(p) || !players_cfg_read(p)) __builtin_trap();
    player_settings_pack(p, again);
    if (std::memcmp(first, again, sizeof first) != 0) __builtin_trap();
    return 0;
}

std::vector<std::vector<uint8_t>> fuzz_seeds() {
    players_cfg_fields plain;
    players_cfg_fields bound;
    bound.header_name = "Ash";
    bound.name = bound.loaded_name = "Ash";
    bound.num_controls = 40;
    bound.bindings[0][2] = 0;
    bound.bindings[3][0] = 57;
    bound.bindings[11][0] = 17;
    bound.bindings[7][2] = 4;
    bound.weapon_order[0] = 3;
    bound.weapon_order[1] = 0;
    bound.axes[1] = 0x7;
    bound.unit = 1.5f;
    return {players_cfg_build(plain), players_cfg_build(bound)};
}
