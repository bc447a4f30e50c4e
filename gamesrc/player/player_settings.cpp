/*
 * Turns the local player's preferences into a fixed-layout byte record and back, and keeps that
 * record on disk behind a short header. Pack and unpack use the same offsets through small wire
 * helpers, so a change to one needs the matching change in the other. Part of what they carry
 * lives outside the player: volumes, difficulty, blood and gamma are fetched from their modules
 * and set there again. Reading checks the header and the length before it unpacks, so a rejected
 * file changes no setting; writing rebuilds the whole file each time.
 */
#include "gamesrc/player/player_settings.h"

#include "gamesrc/entity/mp_character.h"
#include "gamesrc/gamewide/game.h"
#include "gamesrc/player/player.h"
#include "gamesrc/entity/weapon_class.h"
#include "platform/fs/plat_fs.h"
#include "platform/os/plat_sysinfo.h"
#include "ysdk/console/console.h"
#include "ysdk/gr/gr.h"
#include "ysdk/net/net_wire.h"
#include "ysdk/os/hook.h"
#include "ysdk/sound/snd.h"
#include "ysdk/strings/str_util.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Offsets within the settings record.
enum : int {
    // These positions are the file format: moving one makes files already written read back
    // wrongly under the same version. Bindings take 6 bytes each, so the room from 272 to 1040
    // holds 128 of them; axes take 4 bytes each, so the 16 bytes left up to 1056 hold four.
    AT_NAME = 0,
    AT_VOLUMES = 32,
    AT_DIFFICULTY = 44,
    AT_BLOOD = 48,
    AT_NAME_LOADED = 52,
    NAME_LOADED_SIZE = 48,
    AT_CHARACTER = 100,
    AT_PERF_PRESET = 108,
    AT_PERF_A = 112,
    AT_PERF_B = 116,
    AT_OPTIONS = 120,
    AT_UNIT = 124,
    AT_GAMMA = 128,
    AT_WEAPON_ORDER = 200,
    AT_SENSITIVITY = 264,
    AT_OPTION_BYTE = 268,
    AT_NUM_CONTROLS = 269,
    AT_BINDINGS = 272,
    AT_AXES = 1040,
};
constexpr int VOLUME_GROUPS = 3;
// The header's name field keeps a long name's first 30 characters.
constexpr size_t HEADER_NAME_CUT = 30;
// Bits of the option word set by default.
constexpr uint32_t DEFAULT_OPTIONS = 1u << 1 | 1u << 6 | 1u << 7 | 1u << 8 | 1u << 9 | 1u << 10 |
                                     1u << 12 | 1u << 15 | 1u << 16 | 1u << 17 | 1u << 21;
constexpr float DEFAULT_SENSITIVITY = 0.2f;
constexpr const char *DEFAULT_CHARACTER = "enviro_corwin";

void put_i32(uint8_t *at, int32_t v) {
    wire_put_u32(at, static_cast<uint32_t>(v));
}
// The bit pattern is stored, so a value comes back exactly; a NaN or infinity does too, which is
// why unpacking has to test for them.
void put_f32(uint8_t *at, float v) {
    wire_put_u32(at, std::bit_cast<uint32_t>(v));
}
int32_t get_i32(const uint8_t *at) {
    return static_cast<int32_t>(wire_get_u32(at));
}
float get_f32(const uint8_t *at) {
    return std::bit_cast<float>(wire_get_u32(at));
}
// The signed cast restores negatives: an empty weapon slot's -1 is stored as 0xFFFF and comes back
// as -1, not 65535.
int16_t get_i16(const uint8_t *at) {
    return static_cast<int16_t>(wire_get_u16(at));
}
void put_i16(uint8_t *at, int v) {
    wire_put_u16(at, static_cast<uint16_t>(v));
}

// Text into a fixed field: at most size - 1 characters, the rest zero.
void put_text(uint8_t *at, size_t size, const char *text, size_t limit) {
    // Clearing first supplies the ending zero and the padding. With size 32 and limit 30 a
    // 40-character text keeps 30 characters; with limit 32 it keeps 31.
    std::memset(at, 0, size);
    const size_t n = std::min({std::strlen(text), size - 1, limit});
    std::memcpy(at, text, n);
}

int default_character() {
    return multi_character_find(DEFAULT_CHARACTER);
}

void set_options(player *p, uint32_t word) {
    // Bits at or above PLAYER_OPTION_BITS are ignored, and the next pack writes them as zero.
    for (int bit = 0; bit < PLAYER_OPTION_BITS; ++bit)
        p->options[bit] = (word >> bit) & 1;
}

} // namespace

void player_settings_defaults(player *p) {
    control_config &c = p->settings.controls;
    control_config_set_defaults(c);
    c.option_byte = 0;
    set_options(p, DEFAULT_OPTIONS);
    p->settings.perf_preset = p->settings.perf_a = p->settings.perf_b = 0;
    p->settings.unit = 0.5f;
    p->multi_character = default_character();
    // Copies the whole of weapon_pref as it stands now, so weapon_order must have room for its
    // full length; a later change to weapon_pref does not reach the player.
    std::copy(std::begin(weapon_pref), std::end(weapon_pref), p->weapon_order);
}

void player_settings_pack(const player *p, uint8_t *rec) {
    // The layout has gaps, such as bytes 104 to 107; clearing the record makes them zero instead
    // of whatever the caller's buffer held.
    std::memset(rec, 0, PLAYER_SETTINGS_SIZE);
    put_text(rec + AT_NAME, PLAYER_NAME_SIZE, p->name, PLAYER_NAME_SIZE);
    for (int g = 0; g < VOLUME_GROUPS; ++g)
        put_f32(rec + AT_VOLUMES + 4 * g, snd_get_group_volume(g));
    put_i32(rec + AT_DIFFICULTY, game_get_selected_difficulty());
    put_i32(rec + AT_BLOOD, game_get_blood() ? 1 : 0);
    put_text(rec + AT_NAME_LOADED, NAME_LOADED_SIZE, p->name, NAME_LOADED_SIZE);
    put_i32(rec + AT_CHARACTER, p->multi_character);
    put_i32(rec + AT_PERF_PRESET, p->settings.perf_preset);
    put_i32(rec + AT_PERF_A, p->settings.perf_a);
    put_i32(rec + AT_PERF_B, p->settings.perf_b);
    uint32_t options = 0;
    // Option n becomes bit n: options 1 and 6 alone give 0x42.
    for (int bit = 0; bit < PLAYER_OPTION_BITS; ++bit)
        if (p->options[bit]) options |= 1u << bit;
    wire_put_u32(rec + AT_OPTIONS, options);
    put_f32(rec + AT_UNIT, p->settings.unit);
    put_f32(rec + AT_GAMMA, gr_gamma);
    for (int i = 0; i < PLAYER_WEAPON_ORDER; ++i)
        put_i16(rec + AT_WEAPON_ORDER + 2 * i, p->weapon_order[i]);
    const control_config &c = p->settings.controls;
    put_f32(rec + AT_SENSITIVITY, c.mouse_sensitivity);
    rec[AT_OPTION_BYTE] = c.option_byte;
    rec[AT_NUM_CONTROLS] = static_cast<uint8_t>(c.num_controls);
    // Slots past num_controls are stored too, so a binding's place depends on its index alone.
    for (int i = 0; i < CONTROL_MAX; ++i) {
        uint8_t *at = rec + AT_BINDINGS + 6 * i;
        put_i16(at, c.controls[i].key1);
        put_i16(at + 2, c.controls[i].key2);
        put_i16(at + 4, c.controls[i].mouse_button);
    }
    for (int i = 0; i < CONTROL_MOUSE_AXES; ++i) {
        const mouse_axis_binding &a = c.mouse_axes[i];
        // Bit 0 is enabled, bit 1 inverted and the rest the axis: axis 2, enabled and not
        // inverted, gives 1 | 0 | 8 = 9.
        wire_put_u32(rec + AT_AXES + 4 * i, (a.enabled & 1u) | (a.inverted & 1u) << 1 |
                                                static_cast<uint32_t>(a.axis) << 2);
    }
}

void player_settings_unpack(player *p, const uint8_t *rec) {
    // Values that are not numbers would reach the mixer, the gamma table
    // and the view's turning: they keep what they were.
    for (int g = 0; g < VOLUME_GROUPS; ++g) {
        const float v = get_f32(rec + AT_VOLUMES + 4 * g);
        if (std::isfinite(v)) snd_set_group_volume(g, std::clamp(v, 0.0f, 1.0f));
    }
    const float unit = get_f32(rec + AT_UNIT);
    // A NaN fails the comparison and becomes 0, as a negative value does; 1.5 comes down to 1.
    p->settings.unit = unit >= 0.0f ? std::min(unit, 1.0f) : 0.0f;
    game_set_difficulty(get_i32(rec + AT_DIFFICULTY));
    game_set_blood(get_i32(rec + AT_BLOOD) != 0);
    const float gamma = get_f32(rec + AT_GAMMA);
    if (std::isfinite(gamma)) gr_set_gamma(gamma);
    p->settings.perf_preset = get_i32(rec + AT_PERF_PRESET);
    p->settings.perf_a = get_i32(rec + AT_PERF_A);
    p->settings.perf_b = get_i32(rec + AT_PERF_B);
    set_options(p, wire_get_u32(rec + AT_OPTIONS));
    // One byte longer than the field and zeroed, so the name is terminated even when all 48 bytes
    // are in use. The name is taken from this field, not from the one at AT_NAME.
    char name[NAME_LOADED_SIZE + 1] = {};
    std::memcpy(name, rec + AT_NAME_LOADED, NAME_LOADED_SIZE);
    player_set_name(p, name);
    p->multi_character = default_character();
    // Weapon types index fixed tables: one no table has is an empty slot.
    for (int i = 0; i < PLAYER_WEAPON_ORDER; ++i) {
        const int w = get_i16(rec + AT_WEAPON_ORDER + 2 * i);
        p->weapon_order[i] = w >= 0 && w < MAX_WEAPON_TYPES ? w : -1;
    }
    control_config &c = p->settings.controls;
    const float sensitivity = get_f32(rec + AT_SENSITIVITY);
    c.mouse_sensitivity = std::isfinite(sensitivity) ? sensitivity : DEFAULT_SENSITIVITY;
    c.option_byte = rec[AT_OPTION_BYTE];
    // The stored count is a byte and can be as high as 255; the limit keeps it within the controls
    // array.
    c.num_controls = std::min<int>(rec[AT_NUM_CONTROLS], CONTROL_MAX);
    for (int i = 0; i < CONTROL_MAX; ++i) {
        const uint8_t *at = rec + AT_BINDINGS + 6 * i;
        c.controls[i].key1 = get_i16(at);
        c.controls[i].key2 = get_i16(at + 2);
        c.controls[i].mouse_button = get_i16(at + 4);
    }
    for (int i = 0; i < CONTROL_MOUSE_AXES; ++i) {
        const uint32_t w = wire_get_u32(rec + AT_AXES + 4 * i);
        c.mouse_axes[i].enabled = w & 1;
        c.mouse_axes[i].inverted = (w >> 1) & 1;
        // Shifting as a signed number keeps a negative axis: -1 with both flags clear is stored as
        // 0xFFFFFFFC and comes back as -1.
        c.mouse_axes[i].axis = static_cast<int32_t>(w) >> 2;
    }
}

bool players_cfg_path(char *out, size_t size) {
    char root[512];
    if (!plat_root_dir(root, sizeof root)) return false;
    // The name follows the root with nothing put between them. snprintf returns the length it
    // needed without the ending zero, so n equal to size already means a cut path.
    const int n = std::snprintf(out, size, "%s%s", root, PLAYERS_CFG_NAME);
    return n > 0 && static_cast<size_t>(n) < size;
}

bool players_cfg_read(player *p) {
    char path[600];
    if (!p || !players_cfg_path(path, sizeof path)) return false;
    std::FILE *f = plat_fopen(path, "rb");
    if (!f) return false;
    uint8_t header[PLAYERS_CFG_HEADER_SIZE];
    uint8_t rec[PLAYER_SETTINGS_SIZE];
    const size_t got = std::fread(header, 1, sizeof header, f);
    // The version is judged only on a full header; a shorter file passes by here and is reported
    // as cut short below.
    if (got == sizeof header && header[0] != PLAYERS_CFG_VERSION) {
        std::fclose(f);
        // Another build's file is kept aside, not destroyed.
        char old[620];
        // At most 599 characters of path plus 4 of suffix fit the 620 bytes. An earlier .old file
        // is removed first to make way for this one.
        std::snprintf(old, sizeof old, "%s.old", path);
        plat_remove_file(old);
        plat_rename_file(path, old);
        console_printf("%s is of version %d, not %d: the default settings are used and the "
                       "file is kept as %s.old.\n",
                       PLAYERS_CFG_NAME, header[0], PLAYERS_CFG_VERSION, PLAYERS_CFG_NAME);
        return false;
    }
    const bool whole = got == sizeof header && std::fread(rec, 1, sizeof rec, f) == sizeof rec;
    std::fclose(f);
    if (!whole) {
        console_printf("%s is cut short: the default settings are used.\n", PLAYERS_CFG_NAME);
        return false;
    }
    player_settings_unpack(p, rec);
    return true;
}

bool players_cfg_write(const player *p) {
    char path[600], temp[620];
    if (!p || !players_cfg_path(path, sizeof path)) return false;
    std::snprintf(temp, sizeof temp, "%s.tmp", path);

    uint8_t file[PLAYERS_CFG_SIZE] = {};
    // The header keeps the name of who saved last unless it is this player
    // (in any case).
    if (std::FILE *old = plat_fopen(path, "rb")) {
        if (std::fread(file, 1, PLAYERS_CFG_HEADER_SIZE, old) != PLAYERS_CFG_HEADER_SIZE)
            std::memset(file, 0, PLAYERS_CFG_HEADER_SIZE);
        std::fclose(old);
    }
    // Set after the old header is copied in, so the old file's version number is not carried over.
    file[0] = PLAYERS_CFG_VERSION;
    char saved[PLAYER_NAME_SIZE + 1] = {};
    std::memcpy(saved, file + 1, PLAYER_NAME_SIZE);
    if (str_icmp(saved, p->name) != 0) {
        const size_t n = std::strlen(p->name);
        // A name that fits is stored whole; one of PLAYER_NAME_SIZE characters or more is cut to
        // 30, not to the field's full room.
        put_text(file + 1, PLAYER_NAME_SIZE, p->name, n >= PLAYER_NAME_SIZE ? HEADER_NAME_CUT : n);
    }
    player_settings_pack(p, file + PLAYERS_CFG_HEADER_SIZE);

    std::FILE *f = plat_fopen(temp, "wb");
    // Flush and close are both checked because buffered data may fail to reach the disk only then.
    // The rename comes last, so an earlier failure leaves the old file in place.
    bool ok = f && std::fwrite(file, 1, sizeof file, f) == sizeof file && std::fflush(f) == 0;
    if (f && std::fclose(f) != 0) ok = false;
    if (ok) ok = plat_rename_file(temp, path);
    if (!ok) {
        plat_remove_file(temp);
        console_printf("The settings could not be written to %s.\n", PLAYERS_CFG_NAME);
    }
    return ok;
}

void player_settings_changed() {
    // The result can be dropped because a failed write has already been reported on the console.
    if (local_player) players_cfg_write(local_player);
}
