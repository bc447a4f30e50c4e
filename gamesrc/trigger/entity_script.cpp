/*
 * When the one entity with a fixed name has played out its death, enables a trigger and activates
 * an event, each found by uid and skipped when the level lacks it.
 */
#include "gamesrc/trigger/entity_script.h"

#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_hooks.h"
#include "gamesrc/event/event.h"
#include "gamesrc/trigger/trigger.h"
#include "ysdk/os/hook.h"
#include "ysdk/strings/str_util.h"

namespace {

void death_played_out(entity *e) {
    if (str_icmp(e->name.c_str(), "ilsane_endgame") != 0) return;
    if (trigger *t = trigger_find_by_uid(4490)) trigger_enable(t);
    if (event *ev = event_find_by_uid(18371)) event_activate(ev, -1, -1, true);
}

} // namespace

void trigger_entity_script_install() {
    HOOK(entity_hook, death_played_out, death_played_out);
}
