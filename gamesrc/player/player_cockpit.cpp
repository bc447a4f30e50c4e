#include "gamesrc/player/player_cockpit.h"

#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_seat.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_controls.h"
#include "gamesrc/player/player_hooks.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/sound/snd.h"
#include "ysdk/timer/frametime.h"

#include <algorithm>
#include <cmath>

namespace {

int camera_change_sound = -1;
constexpr float JEEP_COCKPIT_POSE_S = 0.25f;
bool jeep_cockpit_posed = false;

} // namespace

int cockpit_digit_frame(float value, float scale) {
    if (value < 0.0f) return 1;
    return static_cast<int>(std::fmod(std::floor(value * scale + 0.0001f), 10.0f)) + 1;
}

int cockpit_bar_frame(float value, float max, int frames) {
    if (frames < 1) return 1;
    if (max <= 0.0f) return 1; // a class without the maximum shows an empty bar
    const int f = static_cast<int>(std::ceil(value / max * static_cast<float>(frames - 1))) + 1;
    return std::clamp(f, 1, frames);
}

void player_cockpit_init() {
    camera_change_sound = foley_get_sound(foley_find("Camera Change"), 0);
}

void player_cockpit_install() {
    player_hook.switch_external_view = player_external_view_next;
}

void player_external_view_next(player *p) {
    p->external_view = (p->external_view + 1) % 4;
    if (player_sound_trace) player_sound_trace("camera change");
    if (camera_change_sound >= 0) snd_play(camera_change_sound, 0, 0.0f, 1.0f);
}

void player_external_view_reset(player *p) {
    p->external_view = EXTERNAL_VIEW_COCKPIT;
    p->chaingun_angle = 0.0f;
    p->chaingun_speed = 0.0f;
}

void player_cockpit_step(player *p) {
    entity *e = player_get_entity(p);
    entity *host = e ? entity_from_handle(e->host_handle) : nullptr;
    if (!host || !host->cockpit_fx) return;
    // The jeep's dashboard holds one pose for the whole run.
    if (entity_is_jeep_driver(e)) {
        if (jeep_cockpit_posed) return;
        jeep_cockpit_posed = true;
        ymesh_advance(host->cockpit_fx, JEEP_COCKPIT_POSE_S, 0, e->eye_pos, e->eye_orient);
        return;
    }
    ymesh_advance(host->cockpit_fx, frametime, 0, e->eye_pos, e->eye_orient);
}
