/*
 * Reads the physical values, texture prefixes, hit-sound counts and custom sound sets from two
 * tables into arrays indexed by material number, and answers lookups from them. Start-up empties
 * the arrays, reads the tables and then, with sound on, turns the counts into loaded sounds. A
 * texture finds its material through the part of its name before the first underscore, and the
 * answer is cached in the bitmap. Names that match nothing fall back to material 0.
 */
#include "gamesrc/level/material.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gamesrc/gamewide/gamesound.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/os/error.h"
#include "ysdk/os/stand_in.h"
#include "ysdk/parse/parse.h"
#include "ysdk/sound/snd.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/yfile/yfile.h"

namespace {

// The order has to match the MATERIAL_ enum, as the position found here is the index. The names
// also form the hit-sound file names, so changing one changes which files are loaded.
const char *const k_names[MATERIAL_COUNT] = {"Default", "Rock",  "Metal", "Flesh", "Water",
                                             "Lava",    "Solid", "Sand",  "Ice",   "Glass"};

struct material_record {
    float elasticity = 0, friction = 0, density = 0, buoyancy = 0, traction = 0;
    // -1 means no debris bitmap, the same value the getter returns for an index out of range.
    int debris_bitmap = -1;
    int debris_frames = 0;
};

struct prefix_entry {
    std::string prefix;
    int material;
};

material_record materials[MATERIAL_COUNT];
std::vector<prefix_entry> prefixes;
// Indexed by table row, then table column. It is used only while the hit sounds are registered.
int hit_counts[MATERIAL_COUNT][MATERIAL_COUNT];
// Only cells whose first index is not above the second are filled; a lookup has to sort its pair
// the same way.
std::vector<int> hit_sounds[MATERIAL_COUNT * MATERIAL_COUNT];
std::vector<foley_entry> sound_sets;

// Index 0 counts as not valid here: the physical getters then use record 0 anyway, while the
// debris getter reports no bitmap.
bool valid(int index) {
    return index >= 1 && index < MATERIAL_COUNT;
}

int read_material_name(parse_ctx &ctx) {
    char name[64];
    parse_string(ctx, name, sizeof name, '"', '"');
    return material_name_to_index(name);
}

void read_debris_bitmap(parse_ctx &ctx, material_record &m) {
    char name[256];
    parse_string(ctx, name, sizeof name, '"', '"');
    m.debris_bitmap = -1;
    m.debris_frames = 0;
    // A name under five characters cannot hold a letter and a four-character extension, so it
    // means no debris: -1 and 0 frames stay.
    if (std::strlen(name) < 5) return;
    const char *ext = yfile_get_ext(name);
    if (ext && str_icmp(ext, ".ybm") == 0) {
        int fps = 0;
        m.debris_bitmap = bm_load_anim(name, &m.debris_frames, &fps, -1);
    } else {
        m.debris_bitmap = bm_load(name, -1, true);
        m.debris_frames = 1;
    }
}

void read_materials(parse_ctx &ctx) {
    parse_required(ctx, "#Materials");
    while (parse_optional(ctx, "$name:")) {
        // The reference picks the record to fill in place; an unmatched name picks record 0.
        material_record &m = materials[read_material_name(ctx)];
        int index = (int)(&m - materials);
        while (parse_optional(ctx, "$bitmap prefix:")) {
            char prefix[64];
            parse_string(ctx, prefix, sizeof prefix, '"', '"');
            // Stores the index and not a pointer, so a texture lookup can return it as it is. One
            // material may have several prefixes.
            prefixes.push_back({prefix, index});
        }
        parse_required(ctx, "$elasticity:");
        m.elasticity = parse_float(ctx);
        parse_required(ctx, "$friction:");
        m.friction = parse_float(ctx);
        parse_required(ctx, "$density:");
        m.density = parse_float(ctx);
        // The key is matched as spelled here, so the table has to use the same spelling.
        parse_required(ctx, "$bouyancy:");
        m.buoyancy = parse_float(ctx);
        parse_required(ctx, "$traction:");
        m.traction = parse_float(ctx);
        parse_required(ctx, "$debris bitmap:");
        read_debris_bitmap(ctx, m);
    }
    parse_required(ctx, "#End");
    parse_required(ctx, "#Material Hit Sounds");
    // The heading names the column order, so columns and rows may come in any order in the table.
    // If the third heading is Rock, the third number of each row goes to column 1.
    int columns[MATERIAL_COUNT];
    for (int &c : columns)
        c = read_material_name(ctx);
    for (int r = 0; r < MATERIAL_COUNT; r++) {
        int row = read_material_name(ctx);
        for (int k = 0; k < MATERIAL_COUNT; k++)
            hit_counts[row][columns[k]] = parse_int(ctx);
    }
}

void read_sound_sets(parse_ctx &ctx) {
    // The section is optional: without it no sets are stored.
    if (!parse_skip_to(ctx, "#Custom Sound Sets", nullptr)) return;
    parse_required(ctx, "#Custom Sound Sets");
    while (parse_optional(ctx, "$name:")) {
        foley_entry e{};
        // -1 marks a variation without a sound; the zeroed record would otherwise hold index 0
        // there.
        for (auto &slot : e.sounds)
            for (int &snd : slot)
                snd = -1;
        parse_string(ctx, e.name, sizeof e.name, '"', '"');
        while (parse_optional(ctx, "+sound:")) {
            char material[64];
            parse_string(ctx, material, sizeof material, '"', '"');
            int count = parse_int(ctx);
            // Checked before the loop below writes, since each material has room for just four
            // sounds.
            if (count > FOLEY_SET_VARIATIONS) {
                char msg[128];
                std::snprintf(msg, sizeof msg,
                              "Too many sound variations for sound set in materials.tbl!  No "
                              "more than %d!",
                              FOLEY_SET_VARIATIONS);
                ERROR_FATAL(msg);
            }
            // "all" shares slot 0 with Default and with unmatched names, so a later line for that
            // slot overwrites the earlier one's sounds and count.
            int slot = 0;
            if (str_icmp(material, "all") == 0)
                e.all = 1;
            else
                slot = material_name_to_index(material);
            if (count < 0) count = 0;
            for (int i = 0; i < count; i++)
                e.sounds[slot][i] = gamesound_parse_sound(ctx);
            e.counts[slot] = count;
        }
        sound_sets.push_back(e);
    }
    parse_required(ctx, "#End");
}

// The hit sounds of every pair: "<a>_hit_<b><n>.wav", louder and nearer
// first.
void register_hit_sounds() {
    // Each unordered pair is visited once, with i not above j, and both directions of the hit go
    // into one list.
    for (int i = 0; i < MATERIAL_COUNT; i++) {
        for (int j = i; j < MATERIAL_COUNT; j++) {
            std::vector<int> &list = hit_sounds[i * MATERIAL_COUNT + j];
            float volume = 1.0f;
            int n = 0;
            // The number, distance and volume run on across both calls for a pair. The first sound
            // gets 5 and 1.0, the second 10 and 0.667, the third 15 and 0.334.
            auto add = [&](int a, int b, int count) {
                for (int k = 0; k < count; k++) {
                    n++;
                    char name[96];
                    std::snprintf(name, sizeof name, "%s_hit_%s%d.wav", k_names[a], k_names[b], n);
                    list.push_back(snd_load(name, 5.0f * (float)n, volume, 1.0f));
                    volume = 1.0f - (float)n * 0.333f;
                    if (!(volume > 0.0f)) volume = 0.1f;
                }
            };
            // The column names the first material of the file name, the row the second. With 2 in
            // row Metal, column Rock and 1 in row Rock, column Metal, the list is Rock_hit_Metal1,
            // Rock_hit_Metal2, Metal_hit_Rock3.
            add(i, j, hit_counts[j][i]);
            // A material against itself has one cell only; adding it again would list its sounds
            // twice.
            if (j != i) add(j, i, hit_counts[i][j]);
        }
    }
    if (hit_sounds[0].empty()) hit_sounds[0].push_back(-1);
}

} // namespace

// Prefixes and sound sets are appended, so a caller has to empty them first, as material_init
// does.
void material_read_table() {
    parse_ctx ctx;
    if (parse_open(ctx, "materials.tbl", YFILE_ANY_PATH_TYPE) != 0)
        ERROR_FATAL("Unable to open materials.tbl");
    read_materials(ctx);
    parse_close(ctx);
    parse_ctx foley;
    if (parse_open(foley, "foley.tbl", YFILE_ANY_PATH_TYPE) != 0)
        ERROR_FATAL("Unable to open foley.tbl");
    read_sound_sets(foley);
}

void material_init() {
    prefixes.clear();
    sound_sets.clear();
    for (auto &list : hit_sounds)
        list.clear();
    for (material_record &m : materials)
        m = material_record();
    std::memset(hit_counts, 0, sizeof hit_counts);
    material_read_table();
    // Asked only after the tables are read: the physical values are needed with sound off too. The
    // hit lists then stay empty and lookups give -1.
    if (!snd_is_enabled()) return;
    register_hit_sounds();
}

int material_name_to_index(const char *name) {
    for (int i = 0; i < MATERIAL_COUNT; i++)
        if (name && str_icmp(name, k_names[i]) == 0) return i;
    return 0;
}

// The whole part before the underscore has to equal a prefix, case ignored. With prefix "rk",
// "RK_wall" matches, but "rka_wall" and "rk" do not. The first matching entry wins.
int material_from_texture_name(const char *name) {
    if (!name) return 0;
    const char *bar = std::strchr(name, '_');
    if (!bar) return 0;
    std::string head(name, (size_t)(bar - name));
    for (const prefix_entry &p : prefixes)
        if (str_icmp(head.c_str(), p.prefix.c_str()) == 0) return p.material;
    return 0;
}

int material_from_bitmap(int bitmap) {
    if (bitmap == -1) return 0;
    // The bitmap manager keeps the material in the bitmap's user byte; 0 is
    // also "not known yet", so the default material is looked up each time.
    int cached = bm_get_user_byte(bitmap);
    if (cached > 0) return cached;
    int m = material_from_texture_name(bm_get_filename(bitmap));
    bm_set_user_byte(bitmap, m);
    return m;
}

// These four getters ask a registered replacement first and pass it the index unchecked; the
// fallback to record 0 applies to the table's own values.
STAND_IN(material_get_elasticity, decltype(material_get_elasticity));
STAND_IN(material_get_friction, decltype(material_get_friction));
STAND_IN(material_get_density, decltype(material_get_density));
STAND_IN(material_get_traction, decltype(material_get_traction));

float material_get_elasticity(int index) {
    if (auto fn = STAND_IN_OF(material_get_elasticity)) return fn(index);
    return materials[valid(index) ? index : 0].elasticity;
}

float material_get_friction(int index) {
    if (auto fn = STAND_IN_OF(material_get_friction)) return fn(index);
    return materials[valid(index) ? index : 0].friction;
}

float material_get_density(int index) {
    if (auto fn = STAND_IN_OF(material_get_density)) return fn(index);
    return materials[valid(index) ? index : 0].density;
}

float material_get_traction(int index) {
    if (auto fn = STAND_IN_OF(material_get_traction)) return fn(index);
    return materials[valid(index) ? index : 0].traction;
}

int material_get_debris_bitmap(int index, int *frames) {
    if (!valid(index)) {
        if (frames) *frames = 0;
        return -1;
    }
    if (frames) *frames = materials[index].debris_frames;
    return materials[index].debris_bitmap;
}

int material_hit_sound(int a, int b, float strength) {
    if (a < 0 || b < 0 || a >= MATERIAL_COUNT || b >= MATERIAL_COUNT) return -1;
    // Sorting the pair makes the result the same whichever material is named first.
    int lo = a < b ? a : b, hi = a < b ? b : a;
    const std::vector<int> &list = hit_sounds[lo * MATERIAL_COUNT + hi];
    if (list.empty()) return -1;
    int count = (int)list.size();
    // With 3 sounds, strength 1 gives place 0, 0.5 gives 1 and 0 gives 3, which is cut to 2.
    // Strengths above 1 go negative and are raised to 0.
    int k = (int)std::floor((1.0f - strength) * (float)count);
    if (k > count - 1) k = count - 1;
    if (k < 0) k = 0;
    return list[(size_t)k];
}

// The pointer leads into the sound-set vector, so it holds only until the tables are read again.
// Of two sets with the same name the first is found.
const foley_entry *material_find(const char *name) {
    for (const foley_entry &e : sound_sets)
        if (name && str_icmp(e.name, name) == 0) return &e;
    return nullptr;
}
