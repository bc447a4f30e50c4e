#pragma once

#include "gamesrc/object/mover.h"
#include "gamesrc/trigger/trigger.h"
#include "tests/support/stand_ins.h"

// What events and triggers ask of movers; a null member does nothing (no
// door, no elevator room, no mover found).
struct mover_script_calls {
    void (*activate)(obj_handle mover, obj_handle source, obj_handle activator);
    void (*stop)(obj_handle mover);
    bool (*is_door)(object *mover);
    bool (*has_elevator_room)(object *mover);
    obj_handle (*find_by_brush_uid)(int32_t uid);
};
inline const mover_script_calls *mover_script_table = nullptr;

// The table stands in for the movers' script calls; null puts theirs back.
inline void mover_script_stand_in(const mover_script_calls *table) {
    if (!table)
        return stand_ins_clear({"mover_script_activate", "mover_script_stop",
                                "mover_script_is_door", "mover_script_has_elevator_room",
                                "mover_script_find_by_brush_uid"});
    mover_script_table = table;
    stand_in_member<mover_script_table, &mover_script_calls::activate>::set(
        "mover_script_activate");
    stand_in_member<mover_script_table, &mover_script_calls::stop>::set("mover_script_stop");
    stand_in_member<mover_script_table, &mover_script_calls::is_door>::set("mover_script_is_door");
    stand_in_member<mover_script_table, &mover_script_calls::has_elevator_room>::set(
        "mover_script_has_elevator_room");
    STAND_IN_SET(mover_script_find_by_brush_uid, [](int32_t uid) -> obj_handle {
        auto fn = mover_script_table->find_by_brush_uid;
        return fn ? fn(uid) : obj_handle(-1);
    });
}

// What triggers ask of players and clutter: whether the activator's player
// lacks a key item, whether the user can use a linked entity now, and a
// clutter switch's skin toggled. A null member answers nothing (no key
// lacking, no entity usable, no skin changed).
struct trigger_world_calls {
    bool (*player_lacks_item)(obj_handle activator, int item);
    bool (*entity_can_use)(object *user, object *entity);
    void (*clutter_toggle_skin)(object *clutter, obj_handle trigger, obj_handle activator);
};
inline const trigger_world_calls *trigger_world_table = nullptr;

// The table stands in for the triggers' questions; null puts the player and
// clutter modules' own back.
inline void trigger_world_stand_in(const trigger_world_calls *table) {
    if (!table)
        return stand_ins_clear(
            {"trigger_player_lacks_item", "trigger_entity_can_use", "trigger_clutter_toggle_skin"});
    trigger_world_table = table;
    stand_in_member<trigger_world_table, &trigger_world_calls::player_lacks_item>::set(
        "trigger_player_lacks_item");
    stand_in_member<trigger_world_table, &trigger_world_calls::entity_can_use>::set(
        "trigger_entity_can_use");
    stand_in_member<trigger_world_table, &trigger_world_calls::clutter_toggle_skin>::set(
        "trigger_clutter_toggle_skin");
}

// Scripts over bare objects ask movers, players and clutter through these
// stand-ins: a null member answers nothing, so an OBJ_MOVER or OBJ_CLUTTER
// that is no such record is never read as one. Tests fill the members they
// watch.
inline mover_script_calls script_movers{};
inline trigger_world_calls script_triggers{};

inline void script_stand_ins_reset() {
    script_movers = {};
    mover_script_stand_in(&script_movers);
    script_triggers = {};
    trigger_world_stand_in(&script_triggers);
}
