#pragma once

// What the tests read of the HUD, which the game itself never asks:
// counts, walks, views and resets. Those only declared here are defined in
// their modules, beside the private state they read; the others count through
// the modules' own walks.

#include "gamesrc/hud/hud_msg.h"
#include "gamesrc/hud/hud_personas.h"
#include "ysdk/strings/str_util.h"

// hud_msg.h
int hud_msg_queued();

// hud_personas.h: the persona of that name, case ignored; -1 for none.
inline int hud_persona_find(const char *name) {
    for (int i = 0; name && i < hud_persona_count; ++i)
        if (str_icmp(hud_personas[i].name.c_str(), name) == 0) return i;
    return -1;
}
