/*
 * Loads the numbered sound table and the foley sets, then answers lookups by entry index.
 * gamesound_init must run first, and it reads the numbered sounds before the foley ones, because
 * each numbered sound's handle has to equal its position in the table. Foley entries keep the
 * handles that the sound library returned, or -1 for an empty name. The lookups answer a bad index
 * with -1 or null.
 */
#include "gamesrc/gamewide/gamesound.h"

#include "ysdk/math/crt_rand.h"
#include "ysdk/os/error.h"
#include "ysdk/parse/parse.h"
#include "ysdk/sound/snd.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/yfile/yfile.h"

#include <cstdio>
#include <vector>

namespace {

struct foley_entry {
    char name[32];
    int material;
    std::vector<int> sounds;
};

std::vector<foley_entry> foley;

// Several names may share a number: "ladder" counts as rock and "chain fence" as metal.
const struct {
    const char *name;
    int number;
} materials[] = {{"default", 0}, {"rock", 1},  {"metal", 2},  {"flesh", 3},
                 {"water", 4},   {"laval", 5}, {"solid", 6},  {"sand", 7},
                 {"ice", 8},     {"glass", 9}, {"ladder", 1}, {"chain fence", 2}};

void read_sounds_table() {
    parse_ctx ctx;
    // A missing table is accepted here, unlike foley.tbl, which stops the game.
    if (parse_open(ctx, "sounds.tbl", YFILE_ANY_PATH_TYPE) != 0) return;
    parse_required(ctx, "#Sounds Start");
    for (int n = 0; n < GAMESOUND_MAX_SOUNDS && !parse_peek(ctx, "#Sounds End"); ++n) {
        char name[256];
        parse_string(ctx, name, sizeof name, '"', '"');
        const float min_distance = parse_float(ctx);
        const float volume = parse_float(ctx);
        const float rolloff = parse_float(ctx);
        // The fifth entry must come back as handle 4, since fe_play_sound hands its id straight to
        // the library.
        if (snd_load(name, min_distance, volume, rolloff) != n)
            ERROR_FATAL("Error parsing sounds.tbl -- sound handle does not match gamesound enum!");
    }
}

void read_foley_table() {
    parse_ctx ctx;
    if (parse_open(ctx, "foley.tbl", YFILE_ANY_PATH_TYPE) != 0)
        ERROR_FATAL("Unable to open foley.tbl");
    parse_required(ctx, "#Entity Sounds");
    foley.clear();
    while (parse_skip_to(ctx, "$Name:", nullptr)) {
        // The table holds 640; what follows is not read.
        if (static_cast<int>(foley.size()) >= FOLEY_MAX_ENTRIES) break;
        // Zeroed, so an entry without "$Material:" gets material 0, "default".
        foley_entry e{};
        parse_required(ctx, "$Name:");
        parse_string(ctx, e.name, sizeof e.name, '"', '"');
        // Without "$Sounds:" exactly one "$Sound:" is expected; a count of 0 gives an entry with
        // no sounds.
        int count = parse_optional(ctx, "$Sounds:") ? parse_int(ctx) : 1;
        if (parse_optional(ctx, "$Material:")) {
            char material[64];
            parse_string(ctx, material, sizeof material, '"', '"');
            e.material = foley_material_of(material);
            if (e.material < 0) {
                char msg[128];
                std::snprintf(msg, sizeof msg, "\"%s\" is not a recognized material type!",
                              material);
                ERROR_FATAL(msg);
            }
        }
        for (int i = 0; i < count; ++i) {
            parse_required(ctx, "$Sound:");
            // A -1 is stored too, so the list's length matches the count in the table.
            e.sounds.push_back(gamesound_parse_sound(ctx));
        }
        foley.push_back(std::move(e));
    }
    parse_skip_to(ctx, "#End", nullptr);
}

bool valid_entry(int entry) {
    return entry >= 0 && entry < static_cast<int>(foley.size());
}

} // namespace

int foley_material_of(const char *name) {
    for (const auto &m : materials)
        if (str_icmp(name, m.name) == 0) return m.number;
    return -1;
}

void gamesound_init() {
    // With sound off only the numbered table is skipped; foley names and materials can still be
    // looked up.
    if (snd_is_enabled()) read_sounds_table();
    read_foley_table();
}

int gamesound_parse_sound(parse_ctx &ctx) {
    char name[256];
    parse_string(ctx, name, sizeof name, '"', '"');
    // Tables may leave the numbers out after an empty name.
    if (!name[0] && !parse_float_ahead(ctx)) return -1;
    const float min_distance = parse_float(ctx);
    const float volume = parse_float(ctx);
    // Tested again only after both numbers are read, so the parser stands behind them for the next
    // key.
    if (!name[0]) return -1;
    return snd_load(name, min_distance, volume, 1.0f);
}

int foley_find(const char *name) {
    if (!name || !name[0]) return -1;
    // Linear search; of entries with the same name, the first is found.
    for (size_t i = 0; i < foley.size(); ++i)
        if (str_icmp(foley[i].name, name) == 0) return static_cast<int>(i);
    return -1;
}

int foley_get_sound(int entry, int n) {
    if (!valid_entry(entry) || n < 0 || n >= static_cast<int>(foley[entry].sounds.size()))
        return -1;
    return foley[entry].sounds[static_cast<size_t>(n)];
}

// Tells a bad index (-1) from a valid entry without sounds (0).
int foley_sound_count(int entry) {
    return valid_entry(entry) ? static_cast<int>(foley[entry].sounds.size()) : -1;
}

int foley_get_material(int entry) {
    return valid_entry(entry) ? foley[entry].material : -1;
}

// The pointer leads into the entry's own storage, so it holds only until the foley table is read
// again. Take the length from foley_sound_count.
const int *foley_get_sounds(int entry) {
    return valid_entry(entry) ? foley[entry].sounds.data() : nullptr;
}

int foley_random_sound(int entry) {
    if (!valid_entry(entry)) return -1;
    const std::vector<int> &s = foley[entry].sounds;
    if (s.empty()) return -1;
    // A single sound is returned without drawing a random number.
    if (s.size() < 2) return s[0];
    // The remainder keeps the index in range: a draw of 7 with 3 sounds picks index 1.
    return s[static_cast<size_t>(crt_rand()) % s.size()];
}

int foley_entry_count() {
    return static_cast<int>(foley.size());
}

void fe_play_sound(int id) {
    snd_play(id, 0, 0.0f, 1.0f);
}
