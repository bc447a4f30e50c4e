#include "gamesrc/ai/ai_requests.h"

#include "gamesrc/ai/ai_frame.h"
#include "gamesrc/ai/ai_info.h"
#include "gamesrc/ai/ai_path.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_anim.h"
#include "gamesrc/entity/entity_class.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_hooks.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/object.h"

namespace {

// Row: the AI's team; column: the candidate's. 1 = hostile.
constexpr uint8_t team_relation[4][4] = {{0, 0, 1, 1}, {0, 0, 0, 0}, {1, 0, 0, 1}, {1, 1, 1, 1}};

} // namespace

bool ai_in_netgame_or_split() {
    return multi_in_netgame() || (obj_services.split_screen && obj_services.split_screen());
}

bool ai_no_player_entity() {
    return entity_local_player == nullptr;
}

bool ai_in_fov(const entity *e, const object *o) {
    if (!e || !o) return false;
    vector d = o->pos - e->pos;
    vector_normalize_safe(d);
    return vector_dot(d, e->eye_orient.fvec) >= e->fov_cos;
}

bool ai_is_hostile(const entity *a, const entity *c) {
    if (!a || !c) return false;
    if (a->team >= 0 && a->team < 4 && c->team >= 0 && c->team < 4 &&
        team_relation[a->team][c->team])
        return true;
    for (int32_t h : a->ai.attackers)
        if (h == c->handle) return true;
    return false;
}

bool ai_can_look_for_enemies(ai_info &) {
    return false;
}

void ai_look_for_enemies(ai_info &) {}

int32_t ai_choose_target(entity *, float) {
    return -1;
}

void ai_set_target(ai_info &ai, int32_t handle) {
    if (handle == ai.target) return;
    if (ai.entity && handle == ai.entity->handle) {
        ai.target = -1;
        return;
    }
    if (handle != -1) ai.target_seen_time = level.level_time;
    ai.target = handle;
    if (object *o = obj_from_handle(handle)) ai_set_target_pos(ai, o->pos);
    timestamp_set(ai.visibility_timer, 0);
}

void ai_update_visibility(ai_info &, object *) {}

bool ai_target_and_fire(ai_info &) {
    return false;
}

bool ai_aim_and_fire(ai_info &) {
    return false;
}

void ai_fire_secondary_step(ai_info &) {}
void ai_fight_line(ai_info &) {}
void ai_cover_request_step(ai_info &) {}
void ai_frame_requests(ai_info &) {}

void ai_flee_from(ai_info &ai, int32_t handle, float seconds) {
    entity *e = ai.entity;
    if (!e) return;
    ai.flags &= ~AI_FLAG_FACE_TARGET;
    if ((e->flags2 & EF2_NEVER_FLEE) || (ai.flags & AI_FLAG_BUSY) || ai.mode == AI_MODE_PANIC)
        return;
    object *o = obj_from_handle(handle);
    if ((ai_is_armed(ai) && ai.attack_style == 2) || !o) return;
    ai_stop_firing(ai);
    entity_reset_idle_timer(e);
    const int ms = static_cast<int>(seconds * 1000.0f);
    if (ai.mode == AI_MODE_FLEE) {
        int left = timestamp_time_left(ai.flee_timer);
        if (handle == ai.target) {
            if (left < ms) timestamp_set(ai.flee_timer, ms);
            return;
        }
        if (left >= ms) return;
    }
    timestamp_set(ai.flee_timer, ms);
    ai_set_mode(ai, AI_MODE_FLEE, -1, -1);
    ai_set_target(ai, handle);
    if (!ai_path_hide_from(e->handle, o->pos)) ai_flee_failed(ai);
}

void ai_flee_failed(ai_info &ai) {
    entity *e = ai.entity;
    const entity_info *c = e ? entity_class_of(e) : nullptr;
    if (!e || ai_is_armed(ai) || !c || !(c->flags & ECF_HUMANOID)) return;
    timestamp_set_random(ai.cower_timer, 3000, 6000);
    e->physics_info.rot_velocity = {0, 0, 0};
}

bool ai_go_to_alarm(ai_info &) {
    return false;
}

void ai_start_attack(ai_info &) {}

void ai_mode_attack(ai_info &ai) {
    if (!obj_from_handle(ai.target)) {
        if (ai.weapon >= 0 && ai.weapon_on[ai.weapon] && ai.entity && entity_hook.weapon_off)
            entity_hook.weapon_off(ai.entity, ai.weapon);
        ai_restore_default_mode(ai);
    }
}

void ai_attack_path_done(ai_info &ai) {
    if (!obj_from_handle(ai.target)) ai_restore_default_mode(ai);
}
