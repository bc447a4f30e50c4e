/*
 * Plays footsteps in two ways. A player's body in first person steps by distance: speed times
 * frame time adds up until a step is due. Other bodies step when their mesh animation reports a
 * footstep event. Both ways pick a foley entry by class and ground and play one half of it for
 * each foot. The distances and the pan, whose sign picks the foot, are shared state, and only
 * steps by distance make a noise for the AI to hear.
 */
#include "gamesrc/entity/footstep.h"

#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_class.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_frame_util.h"
#include "gamesrc/entity/entity_weapon_hooks.h"
#include "gamesrc/effects/glass.h"
#include "gamesrc/gamewide/game_constants.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/level/level_regions.h"
#include "gamesrc/object/movemode.h"
#include "gamesrc/gamewide/player_head.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/timer/frametime.h"

#include <cmath>

namespace {

// Shared by every entity that steps by distance.
float walk_distance = 0.0f, climb_distance = 0.0f;
// Stays -1 until footstep_init finds the entry; while it is -1 the glass sound is left out.
int broken_glass_entry = -1;

// A random sound of one half of a foley entry.
void play_half(entity *e, const vector &pos, int entry, bool second) {
    // Whole-number halving: five sounds give halves 0-1 and 2-3 with the fifth unused, and an
    // entry with a single sound plays nothing.
    const int half = foley_sound_count(entry) / 2;
    const int *sounds = foley_get_sounds(entry);
    if (half <= 0 || !sounds) return;
    obj_play_random_sound(e, pos, sounds + (second ? half : 0), half, 1.0f,
                          game_player_footstep_pan);
}

int material_entry(const entity_info &c, int material) {
    if (material < 0 || material >= MATERIAL_COUNT) material = 0;
    // A class with no entry for the material falls back to that of material 0, which may itself be
    // -1.
    const int entry = c.footstep_sounds[material];
    return entry != -1 ? entry : c.footstep_sounds[0];
}

bool first_person(const entity *e) {
    return entity_has_player(e) && game_player_camera_mode(e->player) == 0;
}

} // namespace

void footstep_init() {
    broken_glass_entry = foley_find("Broken Glass Footstep");
}

void footstep_reset() {
    walk_distance = climb_distance = 0.0f;
}

float footstep_walk_distance() {
    return walk_distance;
}

void entity_footsteps_do_frame(entity *e) {
    if (e->host_handle != -1) return;
    if (first_person(e)) {
        footstep_distance_frame(e);
        return;
    }
    if (!e->mesh) return;
    const entity_info &c = *entity_class_of(e);
    const vector feet = e->pos - vector{0, e->physics_info.reach, 0};
    const int entry = material_entry(c, e->motion.ground_material);
    if (entry == -1) return;
    if (ymesh_check_event(e->mesh, "footstep_left")) play_half(e, feet, entry, false);
    if (ymesh_check_event(e->mesh, "footstep_right")) play_half(e, feet, entry, true);
}

void footstep_distance_frame(entity *e) {
    if (entity_in_vehicle(e) || (e->flags & EF_DYING)) return;
    const entity_info &c = *entity_class_of(e);
    // The sign of the pan is the foot: 0.3 plays the second half, then the flip to -0.3 picks the
    // first. The flip follows the sound because play_half pans by the same value.
    const bool second = game_player_footstep_pan >= 0.0f;
    if (entity_movemode_id(e) == MOVEMODE_CLIMB) {
        // Tested before this frame's movement is added, so a step sounds one frame after its
        // distance is passed.
        if (climb_distance > game_player_step_distance_climb) {
            const int kind = e->climb_region ? e->climb_region->kind : 0;
            const int entry =
                kind >= 0 && kind < ENTITY_CLIMB_SURFACES ? c.climb_footstep_sounds[kind] : -1;
            if (entry != -1) {
                play_half(e, e->pos, entry, second);
                entity_weapon_hook.alert_noise(e->handle, e->pos, FOOTSTEP_NOISE_RADIUS, false);
            }
            game_player_footstep_pan = -game_player_footstep_pan;
            climb_distance = 0.0f;
        }
        // Climbing and walking each clear the other's distance, so a change between them starts a
        // full step.
        walk_distance = 0.0f;
        climb_distance += vector_length(e->physics_info.velocity) * frametime;
        return;
    }
    const bool crouching = e->flags & EF_CROUCHING;
    // Standing still neither adds to the distance nor clears it; the next walk goes on from there.
    if (!entity_is_running(e) && !entity_is_walking(e) && !crouching) return;
    const float step =
        game_player_step_distance * (entity_netgame() ? FOOTSTEP_NETGAME_FACTOR : 1.0f);
    if (walk_distance > step) {
        if (e->motion.ground_material < 0) e->motion.ground_material = 0;
        int entry = (e->flags & EF_IN_LIQUID) && entity_movemode_is_run_or_climb(e)
                        ? c.footstep_sounds[4]
                        : material_entry(c, e->motion.ground_material);
        if (entry == -1) return;
        if (crouching) entry = c.crawl_footstep_sound;
        // A class without a crawl set steps silently but still makes its noise.
        if (entry != -1) play_half(e, e->pos, entry, second);
        entity_weapon_hook.alert_noise(e->handle, e->pos, FOOTSTEP_NOISE_RADIUS, false);
        // Broken glass sounds on top of the step, even for a crawler whose class has no crawl set.
        if (broken_glass_entry != -1 && glass_shards_under(e))
            play_half(e, e->pos, broken_glass_entry, second);
        game_player_footstep_pan = -game_player_footstep_pan;
        walk_distance = step - walk_distance;
    }
    climb_distance = 0.0f;
    walk_distance += vector_length(e->physics_info.velocity) * frametime;
}
