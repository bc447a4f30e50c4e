#pragma once

#include "gamesrc/object/mover.h"
#include "gamesrc/trigger/trigger.h"

// Scripts over bare objects ask movers, players and clutter through these
// stand-ins: a null member answers nothing, so an OBJ_MOVER or OBJ_CLUTTER
// that is no such record is never read as one. Tests fill the members they
// watch.
inline mover_script_calls script_movers{};
inline trigger_world_calls script_triggers{};

inline void script_stand_ins_reset() {
    script_movers = {};
    mover_script_use_for_tests(&script_movers);
    script_triggers = {};
    trigger_world_use_for_tests(&script_triggers);
}
