#pragma once

// What the level's script (events and triggers) asks of other modules: HUD
// messages, the netgame, and what events ask of triggers. Each
// module fills its members in its install call (gamesrc/zq/zq_seams.cpp); a
// null member is a no-op and the comment says what the script then assumes.

#include "gamesrc/object/object.h"

#include <cstdint>

struct script_service_hooks {
    // A persona's radio message with its voice (messages are in
    // gamewide/game.h). Null: nothing is shown.
    bool (*persona_message)(const char *text, int persona, int voice_sound);

    // The netgame (the multiplayer module); whether this machine plays one,
    // and as what, is read from netgame_state.h.
    // The server tells the clients a trigger fired. Null: nobody is told.
    void (*broadcast_trigger_activate)(int32_t trigger_uid, obj_handle activator);
    // A client leaves the netgame before a level change. Null: it stays.
    void (*netgame_stop)();

    // A trigger set off by nobody (a cutscene's cue; the trigger module,
    // which fires events and so sits above them). Null: it stays as it is.
    void (*trigger_fire)(object *trigger);
};
extern script_service_hooks script_services;
