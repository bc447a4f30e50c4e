/*
 * Turns a damage type's text name into its number by searching a table kept in the enum's order,
 * so the index is the answer.
 */
#include "gamesrc/object/obj_damage_type.h"

#include "ysdk/strings/str_util.h"

int obj_damage_type_from_name(const char *name) {
    static const char *const names[] = {"bash",       "bullet", "armor piercing bullet",
                                        "explosive",  "fire",   "energy",
                                        "electrical", "acid",   "scalding"};
    if (!name) return DAMAGE_NONE;
    for (int i = 0; i < 9; ++i)
        if (str_icmp(names[i], name) == 0) return i;
    return DAMAGE_NONE;
}
