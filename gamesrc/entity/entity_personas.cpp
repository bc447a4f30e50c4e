/*
 * Reads the persona table into a fixed array and turns a persona's index and a kind of line into a
 * random sound. persona_read_table must run first; until then the count is 0 and lookups find
 * nothing. Names are resolved to indices by persona_find, and the sound functions all go through
 * persona_sound, which checks both index and row. The array and its count are the shared state,
 * and reading the table again replaces both.
 */
#include "gamesrc/entity/entity_personas.h"

#include "gamesrc/gamewide/class_read.h"
#include "gamesrc/gamewide/gamesound.h"
#include "ysdk/os/error.h"
#include "ysdk/parse/parse.h"
#include "ysdk/yfile/yfile.h"

#include <cstdlib>

namespace {

persona_info personas[MAX_PERSONAS];
int count = 0;

// Rows go back to -1 and not 0, because 0 is a valid foley index. An optional key missing from the
// table therefore leaves its row empty.
void empty_all() {
    for (persona_info &p : personas) {
        string_assign_cstr(p.name, "");
        for (int32_t &r : p.rows)
            r = -1;
    }
    count = 0;
}

} // namespace

void persona_read_table() {
    // A static's initializer runs once, so reading the table again does not register the handler
    // twice.
    static const int at_exit = std::atexit(empty_all);
    (void)at_exit;
    empty_all();
    parse_ctx ctx;
    if (parse_open(ctx, "personas.tbl", YFILE_ANY_PATH_TYPE) != 0)
        ERROR_FATAL("Unable to open personas.tbl");
    parse_required(ctx, "#Personas");
    // The table holds 16; what follows is not read.
    while (count < MAX_PERSONAS && !parse_peek(ctx, "#End")) {
        persona_info &p = personas[count];
        parse_required(ctx, "$Name:");
        parse_string_obj(ctx, p.name, '"', '"');
        // The keys are asked for in this order, so the table must list them so. Each carries its
        // own row.
        static const struct {
            const char *key;
            int row;
            bool optional;
        } keys[] = {{"$Alert:", PERSONA_ALERT, false},
                    {"$Under Alert:", PERSONA_UNDER_ALERT, false},
                    {"$Cower:", PERSONA_COWER, false},
                    {"$Flee:", PERSONA_FLEE, false},
                    {"$Use Key:", PERSONA_USE_KEY, false},
                    {"$Healing Gone:", PERSONA_HEALING_GONE, true},
                    {"$Heal Ignore:", PERSONA_HEAL_IGNORE, true},
                    {"$Timeout:", PERSONA_TIMEOUT, false},
                    {"$Humming:", PERSONA_HUMMING, false},
                    {"$Fight Single:", PERSONA_FIGHT_SINGLE, false},
                    {"$Fight Mult:", PERSONA_FIGHT_MULT, false},
                    {"$Panic:", PERSONA_PANIC, false}};
        for (const auto &k : keys) {
            if (k.optional) {
                if (!parse_optional(ctx, k.key)) continue;
            } else {
                parse_required(ctx, k.key);
            }
            p.rows[k.row] = class_read_foley(ctx);
        }
        // Counted after all rows are read, so a half-read persona is not visible to persona_get.
        ++count;
    }
}

// The pointer leads into the array, so its contents change when the table is read again.
const persona_info *persona_get(int index) {
    return index >= 0 && index < count ? &personas[index] : nullptr;
}

int persona_find(const char *name) {
    return name && name[0] ? class_find_by_name(personas, count, name) : -1;
}

// Checks the row as well as the persona, as it indexes a fixed array.
static int persona_sound(int persona, int row) {
    const persona_info *p = persona_get(persona);
    if (!p || row < 0 || row >= PERSONA_NUM_ROWS) return -1;
    return foley_random_sound(p->rows[row]);
}

int persona_sound_alert(int persona) {
    return persona_sound(persona, PERSONA_ALERT);
}
int persona_sound_under_alert(int persona) {
    return persona_sound(persona, PERSONA_UNDER_ALERT);
}
int persona_sound_cower(int persona) {
    return persona_sound(persona, PERSONA_COWER);
}
int persona_sound_flee(int persona) {
    return persona_sound(persona, PERSONA_FLEE);
}
int persona_sound_use_key(int persona) {
    return persona_sound(persona, PERSONA_USE_KEY);
}
// Its key is optional, so a persona may have no such line; the same holds for the heal-ignore row.
int persona_sound_healing_gone(int persona) {
    return persona_sound(persona, PERSONA_HEALING_GONE);
}
int persona_sound_heal_ignore(int persona) {
    return persona_sound(persona, PERSONA_HEAL_IGNORE);
}
int persona_sound_timeout(int persona) {
    return persona_sound(persona, PERSONA_TIMEOUT);
}
int persona_sound_humming(int persona) {
    return persona_sound(persona, PERSONA_HUMMING);
}
int persona_sound_fight_single(int persona) {
    return persona_sound(persona, PERSONA_FIGHT_SINGLE);
}
int persona_sound_fight_mult(int persona) {
    return persona_sound(persona, PERSONA_FIGHT_MULT);
}
int persona_sound_panic(int persona) {
    return persona_sound(persona, PERSONA_PANIC);
}
