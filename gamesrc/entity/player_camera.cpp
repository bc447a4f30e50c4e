#include "gamesrc/entity/player_camera.h"

#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/gamewide/player_head.h"
#include "gamesrc/object/object.h"
#include "ysdk/os/stand_in.h"
#include "ysdk/timer/timestamp.h"

namespace {

STAND_IN(entity_camera_view_of_player, decltype(entity_camera_view_of_player));
STAND_IN(entity_camera_shake_player, decltype(entity_camera_shake_player));

} // namespace

void camera_get_pos(vector &out, const camera *c) {
    out = c->entity->pos;
}

void camera_get_orient(matrix &out, const camera *c) {
    out = c->entity->eye_orient;
}

void camera_shake(camera *c, float amplitude, float seconds) {
    entity *body = entity_from_handle(game_player_entity(c->player));
    if (!body) return;
    body->shake_amplitude = amplitude;
    body->shake_time = seconds;
    timestamp_set(body->shake_timer, static_cast<int>(seconds * 1000.0f));
}

void entity_camera_shake_player(player *p, float amplitude, float seconds) {
    if (auto fn = STAND_IN_OF(entity_camera_shake_player)) return fn(p, amplitude, seconds);
    if (camera *c = p ? game_player_head_of(p)->camera : nullptr)
        camera_shake(c, amplitude, seconds);
}

bool entity_camera_view_of_player(player *p, vector *pos, matrix *orient) {
    if (auto fn = STAND_IN_OF(entity_camera_view_of_player)) return fn(p, pos, orient);
    camera *c = p ? game_player_head_of(p)->camera : nullptr;
    if (!c || !c->entity) return false;
    camera_get_pos(*pos, c);
    camera_get_orient(*orient, c);
    return true;
}
