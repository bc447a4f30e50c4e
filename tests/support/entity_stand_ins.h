#pragma once

#include "gamesrc/entity/entity_frame.h"
#include "gamesrc/entity/entity_weapon.h"
#include "tests/support/stand_ins.h"

// What the AI asks of its body; a null member does nothing (no action plays).
struct entity_ai_calls {
    void (*start_action)(entity *e, int action);
    bool (*action_is_playing)(entity *e, int action);
    void (*fire)(entity *e, bool burst);
    void (*fire_secondary)(entity *e, bool skip_wait);
};
inline const entity_ai_calls *entity_ai_table = nullptr;

// The table stands in for the body's answers to the AI; null puts the
// body's own back.
inline void entity_ai_stand_in(const entity_ai_calls *table) {
    if (!table)
        return stand_ins_clear({"entity_ai_start_action", "entity_ai_action_is_playing",
                                "entity_ai_fire", "entity_ai_fire_secondary"});
    entity_ai_table = table;
    stand_in_member<entity_ai_table, &entity_ai_calls::start_action>::set("entity_ai_start_action");
    stand_in_member<entity_ai_table, &entity_ai_calls::action_is_playing>::set(
        "entity_ai_action_is_playing");
    stand_in_member<entity_ai_table, &entity_ai_calls::fire>::set("entity_ai_fire");
    stand_in_member<entity_ai_table, &entity_ai_calls::fire_secondary>::set(
        "entity_ai_fire_secondary");
}

// The body's animation and firing its own code asks for; a null member
// does nothing.
struct entity_body_calls {
    void (*first_blend)(entity *e);
    void (*weapon_anims)(entity *e, int weapon);
    void (*weapon_off)(entity *e, int weapon);
};
inline const entity_body_calls *entity_body_table = nullptr;

// The table stands in for them; null puts the body's own back.
inline void entity_body_stand_in(const entity_body_calls *table) {
    if (!table)
        return stand_ins_clear(
            {"entity_body_first_blend", "entity_body_weapon_anims", "entity_body_weapon_off"});
    entity_body_table = table;
    stand_in_member<entity_body_table, &entity_body_calls::first_blend>::set(
        "entity_body_first_blend");
    stand_in_member<entity_body_table, &entity_body_calls::weapon_anims>::set(
        "entity_body_weapon_anims");
    stand_in_member<entity_body_table, &entity_body_calls::weapon_off>::set(
        "entity_body_weapon_off");
}

// The entity frame's footsteps and the start of dying; a null member does
// nothing (nobody starts dying).
struct entity_frame_calls {
    void (*footsteps)(entity *e);
    void (*start_dying)(entity *e);
};
inline const entity_frame_calls *entity_frame_table = nullptr;

// The table stands in for them; null puts the real ones back.
inline void entity_frame_stand_in(const entity_frame_calls *table) {
    if (!table) return stand_ins_clear({"entity_frame_footsteps", "entity_frame_start_dying"});
    entity_frame_table = table;
    stand_in_member<entity_frame_table, &entity_frame_calls::footsteps>::set(
        "entity_frame_footsteps");
    stand_in_member<entity_frame_table, &entity_frame_calls::start_dying>::set(
        "entity_frame_start_dying");
}
