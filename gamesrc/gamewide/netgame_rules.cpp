/*
 * Gives a power-up's kind as the position of its name, so the names must keep the enum's order;
 * null gives -1.
 */
#include "gamesrc/gamewide/netgame_rules.h"

#include "ysdk/strings/str_util.h"

int multi_powerup_kind_find(const char *name) {
    static constexpr const char *names[POWERUP_KINDS] = {
        "Multi Invulnerability", "Multi Damage Amplifier", "Multi Super Armor",
        "Multi Super Health", "Multi Nanoshield"};
    for (int i = 0; name && i < POWERUP_KINDS; ++i)
        if (str_icmp(name, names[i]) == 0) return i;
    return -1;
}
