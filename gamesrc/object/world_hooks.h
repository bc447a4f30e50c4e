#pragma once

// What movers and corpses ask of folders above this one: the AI, the
// player's disguise and the corpse the player carries, triggers, events and
// entity classes. Each module fills its members in its install call, which
// gamesrc/zq/zq_seams.cpp runs at start-up and checks (none may stay
// unfilled); before that a member does nothing and gives the answer its
// comment names.

#include "gamesrc/object/object.h"
#include "ysdk/gr/gr.h"
#include "ysdk/os/hook.h"

struct obj_world_hooks {
    // The AI: a non-player entity remembers a door it must wait at; a noise
    // heard within a radius. Unfilled: no AI reacts.
    void (*ai_remember_mover)(object *entity, object *mover) = hook_does_nothing;
    void (*ai_noise_alert)(const vector &pos, float radius) = hook_does_nothing;
    // The player's disguise keeps a holstered player's noises unheard.
    // Unfilled: never.
    bool (*player_noise_quiet)() = hook_answers_false;
    // The local player's entity carries the corpse: it lets go and may pick
    // one up again after ms. Unfilled: nobody carries corpses.
    void (*player_drop_corpse)(obj_handle corpse, int ms) = hook_does_nothing;
    // Movers. Whether living entities or corpses stand inside the volume of
    // the trigger that set a mover going; the corpses found there start
    // fading when asked. Unfilled: nobody is inside.
    bool (*trigger_holds_bodies)(obj_handle trigger, bool fade_corpses) = hook_answers_false;
    // A mover reached a keyframe that names an event: the event of that
    // uid, if any, goes off. Unfilled: no event does.
    void (*event_activate_by_uid)(int32_t uid, obj_handle source) = hook_does_nothing;
    // Submarines stay asleep when a mover's brushes pass. Unfilled: none is.
    bool (*entity_is_submarine)(object *entity) = hook_answers_false;
};
extern obj_world_hooks obj_world;
