#include "gamesrc/event/cutscene_player.h"

#include "gamesrc/ai/ai_requests.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/entity/burn.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_class.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_move.h"
#include "gamesrc/entity/entity_seat.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/event/event.h"
#include "gamesrc/event/script_hooks.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/level/cutscene.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_view.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/player/control_input.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_fpgun.h"
#include "gamesrc/player/undercover.h"
#include "ysdk/geom/mesh_render.h"
#include "ysdk/sound/eax.h"
#include "ysdk/sound/snd.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/timer/frametime.h"

namespace {

// The levels whose films hold every AI still.
constexpr const char *FILM_AI_PAUSE_LEVELS[] = {"L6S3.zql", "L8S4.zql", "L11S3.zql", "L14S3.zql"};
// On this level a film that hides the player takes the body out of its
// vehicle first, and leaves the vehicle in sight.
constexpr const char *FILM_LEAVES_HOST_LEVEL = "L7S3.zql";
// On this level a film clears the fighters not manning a jeep.
constexpr const char *FILM_CLEARS_FIGHTERS_LEVEL = "L20S2.zql";
constexpr const char *FILM_CLEARED_CLASS = "fighter01";
// A film's view reaches no further than this.
constexpr float FILM_VIEW_FAR = 31.25f;

// The view's far distance as it was before the film.
float far_before_film = VIEW_FAR;

bool ai_pauses_for_films() {
    for (const char *l : FILM_AI_PAUSE_LEVELS)
        if (level_is(l)) return true;
    return false;
}

int shot_ms(float seconds) {
    return (int)(seconds * CUTSCENE_MS_PER_SECOND + 0.5f);
}

void fire(int32_t uid) {
    if (uid < 0) return;
    object *o = obj_find_by_uid(uid);
    if (!o) return;
    if (o->type == OBJ_TRIGGER) {
        if (script_services.trigger_fire) script_services.trigger_fire(o);
    } else if (o->type == OBJ_EVENT) {
        event_activate_by_handle(o->handle, -1, -1);
    } else if (o->type == OBJ_MOVER) {
        mover_activate(o->handle, -1, -1);
    }
}

void start_shot(cutscene &c, int n) {
    c.shot_index = n;
    const cutscene_shot &shot = c.shots[n];
    c.camera_index = cutscene_find_camera(shot.camera_uid);
    timestamp_set(c.shot_timer, shot_ms(shot.start_delay + shot.travel_time + shot.end_hold));
    c.path = shot.path_name.empty() ? nullptr : cutscene_find_path(shot.path_name.c_str());
    timestamp_reset(c.path_start_timer);
    timestamp_reset(c.path_end_timer);
    if (c.path) timestamp_set(c.path_start_timer, shot_ms(shot.start_delay));
    c.path_time = 0;
    c.moving = false;
    if (const cutscene_camera *cam = cutscene_get_camera(c.camera_index)) {
        c.camera_pos = cam->pos;
        c.camera_orient = cam->orient;
    }
    fire(shot.fire_uid);
}

entity *player_body() {
    return local_player ? entity_from_handle(local_player->entity_handle) : nullptr;
}

// Its turn, move and mouse inputs go; whether it looks by the mouse stays.
void clear_control_input(entity *body) {
    control_input in = control_input_of(body);
    control_input_clear(in);
    control_input_store(body, in);
}

// The body and the vehicle it rides stop: no control input, no weapon.
void still_the_body(entity *body) {
    clear_control_input(body);
    if (body->ai.weapon >= 0) entity_weapon_off(body->handle, body->ai.weapon);
    if (entity *host = entity_from_handle(body->host_handle); host && host->ai.weapon >= 0)
        entity_weapon_off(host->handle, host->ai.weapon);
}

// The player out of the picture: its body and the vehicle it rides.
void hide_player(entity *body) {
    entity *host = entity_from_handle(body->host_handle);
    if (host && level_is(FILM_LEAVES_HOST_LEVEL)) {
        entity_leave_host(body);
        host = nullptr;
    }
    obj_hide(body);
    if (host) obj_hide(host);
}

void clear_fighters() {
    for (object *o = obj_type_first(OBJ_ENTITY); o; o = obj_type_next(o)) {
        entity *e = entity_from_handle(o->handle);
        if (e && str_icmp(entity_class_of(e)->name.c_str(), FILM_CLEARED_CLASS) == 0 &&
            !entity_in_jeep_seat(e, -1))
            obj_flag_dead(e);
    }
}

// The player's camera looks through the film's, unless it flies free.
void film_camera() {
    camera *c = local_player ? local_player->camera : nullptr;
    if (c && camera_get_mode(c) != CAMERA_FREE) camera_set_cutscene(c);
}

void cutscene_over() {
    cutscene_stop();
    for (int i = 0; i < event_count(); i++)
        if (event *e = event_get(i); e && e->type == EVENT_WHEN_CUTSCENE_OVER)
            event_activate(e, -1, -1, true);
}

void glide(cutscene &c) {
    const cutscene_shot &shot = c.shots[c.shot_index];
    if (c.path_start_timer.value != -1 && timestamp_elapsed(c.path_start_timer)) {
        timestamp_reset(c.path_start_timer);
        c.path_time = 0;
        c.moving = true;
        if (const cutscene_camera *cam = cutscene_get_camera(c.camera_index))
            c.camera_pos = cam->pos;
        timestamp_set(c.path_end_timer, shot_ms(shot.travel_time));
    }
    if (c.moving) {
        c.path_time += frametime * 0.9827238f;
        const float t = shot.travel_time > 0 ? c.path_time / shot.travel_time : 1.0f;
        bezier_eval(c.path->curve, &c.camera_pos, t < 1.0f ? t : 1.0f);
        if (timestamp_elapsed(c.path_end_timer)) {
            c.moving = false;
            timestamp_reset(c.path_end_timer);
        }
    }
}

void look(cutscene &c) {
    const int32_t uid = c.shots[c.shot_index].look_at_uid;
    object *o = uid >= 0 ? obj_find_by_uid(uid) : nullptr;
    if (!o) return;
    vector at = o->pos;
    if (o->type == OBJ_ENTITY) at = static_cast<entity *>(o)->eye_pos;
    vector dir = at - c.camera_pos;
    if (vector_is_zero(dir)) return;
    vector_normalize(dir);
    matrix_from_fvec(c.camera_orient, dir);
}

} // namespace

void cutscene_init() {
    cutscene_level_init();
}

void cutscene_level_init() {
    cutscene_stop();
    cutscene_free_all();
}

void cutscene_start(int32_t uid) {
    entity *body = player_body();
    if (!body || entity_is_dying(body)) return;
    snd_music_stop();
    snd_stop_all();
    // A film ends the level alarm (its siren went with the sounds).
    undercover_stop_alert();
    // The menu waits until the film is over; nothing burns through it.
    if (gameseq_get_pending_state() == GS_MAIN_MENU) gameseq_cancel();
    entity_fire_reset_all();
    cutscene *c = cutscene_find(uid);
    if (!c || c->shot_count <= 0) return;
    const bool film_before = cutscene_is_playing();
    cutscene_set_playing(c);
    // Reverb is muted only for a film that plays: only its end gives it
    // back.
    eax_pause();
    start_shot(*c, 0);
    film_camera();
    if (const char *music = cutscene_music(level.current_file_name)) snd_play_by_name(music, 1.0f);
    entity_drop_corpse(body);
    if (local_player) fpgun_reset_zoom(local_player);
    // No shot still flying lands during the film.
    for (object *o = obj_type_first(OBJ_WEAPON); o; o = obj_type_next(o))
        obj_flag_dead(o);
    still_the_body(body);
    if (c->hide_player) hide_player(body);
    if (local_player) local_player->view_fov = c->fov;
    if (ai_pauses_for_films()) ai_pause_all();
    if (level_is(FILM_CLEARS_FIGHTERS_LEVEL)) clear_fighters();
    mesh_set_forced_lod(1);
    // A film started over another keeps the far distance of the play
    // before both.
    if (!film_before) far_before_film = view_far;
    view_far = FILM_VIEW_FAR;
}

void cutscene_stop() {
    if (!cutscene_current()) return;
    if (local_player && local_player->camera) camera_sync_to_player(local_player->camera);
    if (local_player) local_player->view_fov = 90.0f;
    if (entity *body = player_body()) {
        obj_unhide(body);
        if (entity *host = entity_from_handle(body->host_handle);
            host && !level_is(FILM_LEAVES_HOST_LEVEL))
            obj_unhide(host);
        clear_control_input(body);
        body->physics_info.velocity = body->physics_info.rot_velocity = {0, 0, 0};
    }
    cutscene_set_playing(nullptr);
    ai_unpause_all();
    eax_unpause();
    mesh_set_forced_lod(0);
    view_far = far_before_film;
}

void cutscene_do_frame(bool frozen) {
    cutscene *playing = cutscene_current();
    if (!playing) return;
    film_camera();
    if (frozen) return;
    cutscene &c = *playing;
    if (timestamp_elapsed(c.shot_timer)) {
        if (c.shot_index + 1 < c.shot_count)
            start_shot(c, c.shot_index + 1);
        else
            cutscene_over();
        return;
    }
    if (c.path) glide(c);
    look(c);
}
