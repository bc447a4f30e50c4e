#pragma once

#include "gamesrc/object/mover.h"

// Scripts over bare objects ask movers through this stand-in: a null member
// answers nothing, so an OBJ_MOVER that is no mover record is never read as
// one. Tests fill the members they watch.
inline mover_script_calls script_movers{};

inline void script_movers_reset() {
    script_movers = {};
    mover_script_use_for_tests(&script_movers);
}
