/*
 * Defines the one global level record and the code that questions and animates it. The room,
 * liquid and texture functions walk the level solid and do nothing, or answer null or false, when
 * there is none. Two per-frame steps use the global frametime: one turns the sky from an
 * accumulated angle, the other moves liquid depths along their timers and rebuilds the surfaces.
 */
#include "gamesrc/level/level.h"

#include <cmath>

#include "g_solid/lightmap_page.h"
#include "g_solid/lightmap_surface.h"
#include "g_solid/room.h"
#include "g_solid/solid.h"
#include "gamesrc/level/level_light.h"
#include "ysdk/gr/gr.h"
#include "ysdk/math/constants.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/timer/frametime.h"

level_info level;

g_solid *level_solid() {
    return level.solid;
}

void level_set_current_name(const char *name) {
    // The checksum belongs to the old name, so a different name clears it, while a change of case
    // alone does not. The comparison has to come before the copy overwrites the old name.
    if (str_icmp(name ? name : "", level.current_file_name) != 0) level.checksum = 0;
    level_copy_name(level.current_file_name, name);
}

void level_clear_pending_level_name() {
    level.pending_level_name[0] = 0;
}

bool level_is(const char *file) {
    return str_icmp(level.current_file_name, file) == 0;
}

bool level_is_loaded() {
    return (level.flags & LEVEL_LOADED) != 0;
}

level_light *level_find_light(int uid) {
    for (level_light *l : level.lights)
        if (l->uid == uid) return l;
    return nullptr;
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
        // Negative indices mean that the face has no texture or lightmap.
        if (f->attr.texture >= 0) gr_preload_texture(f->attr.texture);
        int ls = f->attr.lightmap;
        if (ls >= 0 && ls < level.solid->lightmap_surfaces.count) {
            // The face names a lightmap surface, and the bitmap to load belongs to the page that
            // surface lies on, which may be absent.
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
    // Rebuilt from identity out of the total angle, so rounding errors don't pile up in the
    // matrix. An unknown axis letter leaves the identity.
    sky = matrix{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    float a = level.sky_angle * DEG_TO_RAD;
    float c = std::cos(a), s = std::sin(a);
    switch (level.sky_axis) {
    case 'x':
    case 'X':
        // At 90 degrees c is 0 and s is 1, so uvec becomes (0, 0, -1) and fvec (0, 1, 0), while
        // rvec, the axis, stays put.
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
    // The angle is in degrees: a speed of 10 over a 0.1 second frame adds 1.
    level.sky_angle += level.sky_speed * frametime;
    level_sky_rotate(level.sky_orient);
}

void level_free_timers() {
    level_free_list(level.depth_timers, [](level_depth_timer *t) { delete t; });
}

void level_add_depth_timer(g_room *room, float target, float duration) {
    level_depth_timer *t = new level_depth_timer();
    t->room = room;
    // The glide starts from the depth the room has now, so the room must not be null.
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
        // Past its duration the depth is set to the exact target, which prevents overshoot. Before
        // that it is linear: from 2 to 6 over 4 seconds, 1 second in gives 2 + 1 * 4 / 4 = 3.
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
        // The index stays where it is after a removal, so the timer that takes this slot is not
        // missed.
        varray_remove(level.depth_timers, i);
    }
}
