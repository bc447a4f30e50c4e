#include "gamesrc/level/level.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "g_solid/g_decal.h"
#include "g_solid/g_light.h"
#include "g_solid/hooks.h"
#include "g_solid/lightmap_page.h"
#include "g_solid/lightmap_surface.h"
#include "g_solid/proctex.h"
#include "g_solid/render_batch.h"
#include "g_solid/room.h"
#include "g_solid/solid.h"
#include "gamesrc/clutter/monitor.h"
#include "gamesrc/effects/bolt_emitter.h"
#include "gamesrc/entity/blood.h"
#include "gamesrc/entity/entity_seat.h"
#include "gamesrc/effects/emitter_sound_list.h"
#include "gamesrc/event/event.h"
#include "gamesrc/event/script_hooks.h"
#include "gamesrc/gamewide/game_constants.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/level/cutscene.h"
#include "gamesrc/level/level_file.h"
#include "gamesrc/level/level_groups.h"
#include "gamesrc/level/level_light.h"
#include "gamesrc/level/level_props.h"
#include "gamesrc/level/level_regions.h"
#include "gamesrc/level/level_sound.h"
#include "gamesrc/level/level_text.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_respawn.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/obj_render.h"
#include "gamesrc/object/object.h"
#include "gamesrc/particle/explosion.h"
#include "gamesrc/particle/particle.h"
#include "gamesrc/particle/particle_emitter.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_cockpit.h"
#include "gamesrc/yclip/yclip.h"
#include "ysdk/geom/anim_fx_light.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_light.h"
#include "ysdk/math/constants.h"
#include "ysdk/os/hook.h"
#include "ysdk/sound/eax.h"
#include "ysdk/sound/snd.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/timer/frametime.h"

level_info level;

namespace {

void copy_name(char *dst, const char *src) {
    std::snprintf(dst, LEVEL_NAME_SIZE, "%s", src ? src : "");
}

// The list the light module tells of light changes.
g_light_watch *light_watches = nullptr;

template <class T, class F> void free_list(varray<T *> &list, F free_one) {
    for (T *item : list)
        free_one(item);
    varray_release(list);
}

} // namespace

void level_request_load(const char *file, const char *restore) {
    copy_name(level.requested_file, file);
    copy_name(level.requested_restore, restore);
}

namespace {

// The local player gets a body at the level's player start, unless a
// server's messages make it (a client), it has one, or a level transition
// brings it along.
void create_local_body() {
    if (!local_player || player_get_entity(local_player)) return;
    if (multi_in_netgame() && !multi_is_server()) return;
    if (gameseq_get_state() == GS_LEVEL_TRANSITION) return;
    vector pos = level.player_start_pos;
    matrix orient = level.player_start_orient;
    // A host starts at a respawn point, when its level has one.
    if (multi_in_netgame() && multi_respawn_point_count() > 0)
        multi_pick_respawn_point(&pos, &orient, local_player);
    player_create_entity(local_player, local_player->entity_class, pos, orient,
                         multi_in_netgame() ? local_player->multi_character : -1);
}

// Loads the named level, from its file or from bytes in memory.
int load(const char *file, const char *restore, const uint8_t *data, size_t size) {
    // The load state closes the old level first; a level still open here
    // would take the new file's surfaces into its solid.
    if (level.solid || level_is_loaded()) level_close();
    snd_music_stop();
    snd_do_fades();
    snd_level_mark_loaded();
    char name[LEVEL_NAME_SIZE], restore_name[LEVEL_NAME_SIZE];
    copy_name(name, file);
    copy_name(restore_name, restore);
    if (!name[0]) {
        copy_name(name, game_first_level_filename);
        restore_name[0] = 0;
    }
    eax_unpause();
    // Effect lights of the old level give their slots up with it.
    scene_light_reset_all();
    const uint8_t fog[4] = {100, 100, 100, 255};
    std::memcpy(level.fog_color, fog, 4);
    level.fog_near = 0.0f;
    level.fog_far = level.default_fog_far = 100.0f;
    level.sky_axis = 'x';
    level.sky_speed = 0.0f;
    snd_music_stop();
    snd_pause_all(true);
    snd_stop_all();
    level_text_load(name);
    int result = data ? level_load_file_bytes(name, data, size, restore_name)
                      : level_load_file(name, restore_name);
    if (result != 0) {
        level_close();
        return result == LEVEL_LOAD_SAVE_REFUSED ? result : -1;
    }
    level.has_sky_room = 0;
    for (g_room *r : level.solid->normal_rooms) {
        g_room_make_liquid_surface(r, level.solid);
        // The elevator state starts opposite to the room's elevator stop.
        g_room_update_derived(r);
        if (r->sky) level.has_sky_room = 1;
    }
    create_local_body();
    g_light_set_change_list(level.solid, &light_watches);
    level.flags |= LEVEL_LOADED;
    return 0;
}

} // namespace

int level_load(const char *file, const char *restore) {
    return load(file, restore, nullptr, 0);
}

int level_load_bytes(const char *file, const uint8_t *data, size_t size) {
    return load(file, "", data ? data : (const uint8_t *)"", size);
}

void level_close() {
    cockpit_shutdown();
    // The next level load frees the mesh the jeep gun draws from.
    jeep_gun_mesh_free();
    snd_stop_all();
    snd_level_free_unused();
    g_render_reset_buffer();
    g_light_free_watches();
    g_light_set_change_list(nullptr, nullptr);
    // Decals are bound to the solid's rooms: they go before the rooms do.
    g_decal_level_reset();
    if (level.solid) g_solid_delete(level.solid, 1);
    level.solid = nullptr;
    free_list(level.lights, level_light_delete);
    if (level.sun_light >= 0) g_light_free(level.sun_light);
    level.sun_light = -1;
    // The 3-D layer's lights are the level's own.
    gr_light_free_all();
    free_list(level.crater_regions, [](crater_region *r) { delete r; });
    level_regions_level_close();
    level_sounds_level_init();
    cutscene_level_init();
    // Pools point into the solid's rooms.
    blood_level_init();
    free_list(level.particle_emitters, emitter_delete);
    free_list(level.bolt_emitters, bolt_emitter_free);
    emitter_sound_list_clear(&emitter_sound_list_game);
    level.flags &= ~LEVEL_LOADED;
    // Closing the level is no deletion the save image should remember.
    event_record_deletions_off();
    obj_level_close();
    event_record_deletions_on();
    monitor_free_all();
    // Groups name what a failed load may have left half read.
    level_groups_level_init();
    explosion_kill_all();
    yclip_kill_all();
    particle_level_close();
    obj_light_colors_free();
    g_proctex_free_all();
}

g_solid *level_solid() {
    return level.solid;
}

void level_set_current_name(const char *name) {
    if (str_icmp(name ? name : "", level.current_file_name) != 0) level.checksum = 0;
    copy_name(level.current_file_name, name);
}

void level_clear_pending_level_name() {
    level.pending_level_name[0] = 0;
}

bool level_is_loaded() {
    return (level.flags & LEVEL_LOADED) != 0;
}

level_light *level_find_light(int uid) {
    for (level_light *l : level.lights)
        if (l->uid == uid) return l;
    return nullptr;
}

int32_t level_handle_from_uid(int32_t uid) {
    if (object *o = obj_find_by_uid(uid)) return o->handle;
    obj_handle mover =
        script_services.mover_find_by_brush_uid ? script_services.mover_find_by_brush_uid(uid) : -1;
    return obj_from_handle(mover) ? mover : -1;
}

g_room *level_find_room_by_id(int id) {
    if (!level.solid) return nullptr;
    for (g_room *r : level.solid->normal_rooms)
        if (r->id == id) return r;
    return nullptr;
}

bool level_has_liquid_room() {
    if (!level.solid) return false;
    for (g_room *r : level.solid->normal_rooms)
        if (r->has_liquid == 1) return true;
    return false;
}

void level_preload_textures() {
    if (!level.solid) return;
    for (g_face *f = level.solid->faces.first; f; f = f->solid_next) {
        if (f->attr.texture >= 0) gr_preload_texture(f->attr.texture);
        int ls = f->attr.lightmap;
        if (ls >= 0 && ls < level.solid->lightmap_surfaces.count) {
            const g_lightmap_page *p = level.solid->lightmap_surfaces.data[ls]->page;
            if (p && p->bitmap >= 0) gr_preload_texture(p->bitmap);
        }
    }
}

bool level_is_training(const char *file) {
    if (!file) return false;
    return str_icmp(file, "train01.zql") == 0 || str_icmp(file, "train02.zql") == 0;
}

void level_sky_rotate(matrix &sky) {
    sky = matrix{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    float a = level.sky_angle * DEG_TO_RAD;
    float c = std::cos(a), s = std::sin(a);
    switch (level.sky_axis) {
    case 'x':
    case 'X':
        sky.uvec.y = c;
        sky.uvec.z = -s;
        sky.fvec.y = s;
        sky.fvec.z = c;
        break;
    case 'y':
    case 'Y':
        sky.rvec.x = c;
        sky.rvec.z = s;
        sky.fvec.x = -s;
        sky.fvec.z = c;
        break;
    case 'z':
    case 'Z':
        sky.rvec.x = c;
        sky.rvec.y = -s;
        sky.uvec.x = s;
        sky.uvec.y = c;
        break;
    default:
        break;
    }
}

void level_do_sky() {
    if (!(level.sky_speed > 0.0f)) return;
    level.sky_angle += level.sky_speed * frametime;
    level_sky_rotate(level.sky_orient);
}

void level_free_timers() {
    free_list(level.depth_timers, [](level_depth_timer *t) { delete t; });
}

void level_add_depth_timer(g_room *room, float target, float duration) {
    level_depth_timer *t = new level_depth_timer();
    t->room = room;
    t->start_depth = t->current_depth = room->liquid_depth;
    t->target_depth = target;
    t->duration = duration;
    varray_add(level.depth_timers, t);
}

void level_do_timers() {
    for (int i = 0; i < level.depth_timers.count;) {
        level_depth_timer *t = level.depth_timers.data[i];
        t->elapsed += frametime;
        bool finished = t->elapsed > t->duration;
        if (finished)
            t->current_depth = t->target_depth;
        else
            t->current_depth =
                t->start_depth + t->elapsed * (t->target_depth - t->start_depth) / t->duration;
        t->room->liquid_depth = t->current_depth;
        if (level.solid) g_room_make_liquid_surface(t->room, level.solid);
        if (!finished) {
            i++;
            continue;
        }
        delete t;
        varray_remove(level.depth_timers, i);
    }
}

void level_load_busy_callback(int, int, int) {
    // A long load must not let the socket's buffer overflow.
    if (multi_in_netgame()) bxnet_poll();
}
