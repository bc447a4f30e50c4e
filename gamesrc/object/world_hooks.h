#pragma once

// What movers and corpses ask of modules that come after them: items, the
// AI, the player's disguise and view, triggers, events, entity classes,
// blood, burning and the entity's death. Each module fills its members in its install call
// (gamesrc/zq/zq_seams.cpp lists those still awaited); a null member is a
// no-op with the answer its comment gives.

#include "gamesrc/object/object.h"
#include "ysdk/gr/gr.h"

struct obj_world_hooks {
    // Items: bit 0 of an item's flag word (a door's items know whether it
    // is open). Null: items keep their flags.
    void (*item_set_flag_bit0)(object *item, bool set);
    // The AI: a non-player entity remembers a door it must wait at; a noise
    // heard within a radius. Null: no AI reacts.
    void (*ai_remember_mover)(object *entity, object *mover);
    void (*ai_noise_alert)(const vector &pos, float radius);
    // The player's disguise keeps a holstered player's noises unheard.
    // Null: never.
    bool (*player_noise_quiet)();
    // The view's special vision: true, with the colour bodies are drawn in
    // (alpha 0: the default). Null: off.
    bool (*special_vision)(gr_color *colour);
    // The local player's entity carries the corpse: it lets go and may pick
    // one up again after ms. Null: nobody carries corpses.
    void (*player_drop_corpse)(obj_handle corpse, int ms);
    // Movers. Whether living entities or corpses stand inside the volume of
    // the trigger that set a mover going; the corpses found there start
    // fading when asked. Null: nobody is inside.
    bool (*trigger_holds_bodies)(obj_handle trigger, bool fade_corpses);
    // A mover reached a keyframe that names an event: the event of that
    // uid, if any, goes off. Null: no event does.
    void (*event_activate_by_uid)(int32_t uid, obj_handle source);
    // Submarines stay asleep when a mover's brushes pass. Null: none is.
    bool (*entity_is_submarine)(object *entity);
};
extern obj_world_hooks obj_world;
