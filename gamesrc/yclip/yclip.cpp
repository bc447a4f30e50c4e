/*
 * Runs the game's short visual clips, whose types are read from yclip.tbl into a fixed table.
 * Creating a clip can play a sound, start a mesh effect, spawn a sprite, set off a coded explosion
 * and throw particles, as its type asks. Only mesh effects are kept here: they take a slot in a
 * fixed array, hang on a sentinel list, are advanced and freed by the frame step and are queued
 * for drawing by room. The other parts are handed on at once. yclip_init has to fill the table
 * before types can be looked up by name.
 */
#include "gamesrc/yclip/yclip.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "g_solid/render_walk.h"
#include "g_solid/room.h"
#include "g_solid/solid.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/object.h"
#include "gamesrc/particle/explosion.h"
#include "gamesrc/particle/particle_hooks.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/containers/ring.h"
#include "ysdk/geom/mesh_render.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/gr/gr.h"
#include "ysdk/math/fastmath.h"
#include "ysdk/os/hook.h"
#include "ysdk/os/error.h"
#include "ysdk/parse/parse.h"
#include "ysdk/sound/snd.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/yfile/yfile.h"

yclip_info yclip_types[YCLIP_MAX_TYPES];
int yclip_num_types = 0;
int yclip_splash_small = -1, yclip_splash_medium = -1, yclip_splash_large = -1,
    yclip_splash_huge = -1, yclip_bullet_splash = -1;

namespace {

constexpr float DEFAULT_EFFECT_RADIUS = 20.0f;
// Sprites of an animation without a rate play at the effects' own rate.
constexpr float DEFAULT_SPRITE_FPS = 15.0f;

yclip_instance instances[YCLIP_MAX_INSTANCES];
// Sentinel of the circular list of running mesh effects. A null next means the list was never set
// up, which the functions below test before they walk it.
yclip_instance live_head;
bool exit_registered = false;

void list_init() {
    sentinel_init(&live_head);
}

// Unlinks the instance, so a caller walking the list must have read its next pointer already.
void free_instance(yclip_instance *c) {
    if (c->mesh) ymesh_free(c->mesh);
    c->mesh = nullptr;
    c->in_use = 0;
    sentinel_unlink(c);
}

// For the bitmap and the foley -1 means none, since 0 is a valid index; yclip_page_in relies on it
// to tell a loaded bitmap from one still to load.
void clear_type(yclip_info &t) {
    t = yclip_info{};
    t.bitmap = -1;
    t.foley = -1;
    t.effect_radius = DEFAULT_EFFECT_RADIUS;
}

void parse_entry(parse_ctx &ctx, yclip_info &t) {
    parse_string(ctx, t.name, sizeof t.name, '"', '"');
    if (parse_optional(ctx, "$Flags:")) {
        static const char *const names[] = {"liquid_surface", "radius_in_multiples", "no_z_check",
                                            "code_explode"};
        t.flags = parse_flags_list(ctx, names, 4);
    }
    if (parse_optional(ctx, "$damage:")) t.damage = parse_float(ctx);
    if (parse_optional(ctx, "$YBM Filename:")) {
        parse_string(ctx, t.bitmap_file, sizeof t.bitmap_file, '"', '"');
        if (parse_optional(ctx, "$YBM Glow:")) t.glow = parse_bool(ctx) ? 1 : 0;
    }
    if (parse_optional(ctx, "$Explosion Name:"))
        parse_string(ctx, t.explosion_name, sizeof t.explosion_name, '"', '"');
    if (parse_optional(ctx, "$YFX Filename:"))
        parse_string(ctx, t.effect_file, sizeof t.effect_file, '"', '"');
    if (parse_optional(ctx, "$YFX Radius:")) t.effect_radius = parse_float(ctx);
    if (parse_optional(ctx, "$Foley Sound:")) {
        char name[64];
        parse_string(ctx, name, sizeof name, '"', '"');
        // The name is resolved to an index here, so the foley sounds must be known before this
        // table is read.
        t.foley = foley_find(name);
    }
    if (parse_optional(ctx, "$particle count:")) {
        t.particle_count = parse_int(ctx);
        // The emitter's fields are read only after a particle count, even when that count is 0.
        emitter_parse_entry(ctx, t.particles);
    }
}

void free_all() {
    // Takes the first instance until the sentinel points at itself; this ends because
    // free_instance unlinks each one.
    while (live_head.next && live_head.next != &live_head)
        free_instance(live_head.next);
}

void at_exit() {
    free_all();
    for (yclip_info &t : yclip_types)
        t.name[0] = 0;
}

// The room of a clip's position; null when there is none.
g_room *clip_room(g_room *hint, const vector *prev, const vector &pos) {
    g_solid *solid = particle_get_level_solid();
    if (!solid) solid = level.solid;
    if (hint && prev && vector_distance_squared(*prev, pos) > 0.0f) {
        g_room *r = solid ? g_solid_find_room(solid, hint, *prev, pos) : nullptr;
        return r ? r : hint;
    }
    if (hint) return hint;
    return solid ? g_solid_find_room_at(solid, pos) : nullptr;
}

// Called back by the render queue with the instance as item. The mesh is not tested here, because
// yclip_render queues only instances that have one.
void draw_instance(void *item, g_solid *) {
    yclip_instance *c = static_cast<yclip_instance *>(item);
    ymesh_render_info info;
    ymesh_render(c->mesh, c->pos, c->orient, info);
}

void start_effect(yclip_instance *c, const yclip_info &t, const vector &pos, const vector *dir,
                  g_room *room) {
    c->pos = pos;
    // A zero direction cannot be normalized into a forward axis, so it gets the identity
    // orientation, like a missing one.
    if (dir && !vector_is_zero(*dir)) {
        vector f;
        vector_normalized(f, *dir);
        matrix_from_fvec(c->orient, f);
    } else {
        c->orient = identity_matrix;
    }
    c->mesh = ymesh_create_anim_fx(t.effect_file, YFILE_ANY_PATH_TYPE);
    if (c->mesh) {
        ymesh_stop_all_actions(c->mesh);
        ymesh_play_action(c->mesh, 0, 1.0f, 0);
    }
    // The instance is listed even when its mesh failed to load; the next frame step finds it
    // without a mesh and frees the slot.
    c->in_use = 1;
    c->radius = t.effect_radius;
    c->room = room;
    sentinel_append(&live_head, c);
}

} // namespace

void yclip_read_table() {
    parse_ctx ctx;
    if (parse_open(ctx, "yclip.tbl", YFILE_ANY_PATH_TYPE) != 0)
        ERROR_FATAL("Unable to open yclip.tbl");
    parse_required(ctx, "#Yclips");
    while (!parse_optional(ctx, "#End")) {
        parse_required(ctx, "$Name:");
        // Tested before the entry is parsed, as the next slot would lie past the end of the array.
        if (yclip_num_types == YCLIP_MAX_TYPES) {
            char text[120];
            std::snprintf(text, sizeof text, "yclip.tbl holds more than %d clips", YCLIP_MAX_TYPES);
            ERROR_FATAL(text);
        }
        parse_entry(ctx, yclip_types[yclip_num_types++]);
    }
    parse_close(ctx);
}

// The defaults go in before the table is read, because an entry sets only the fields it names. The
// exit handler is registered once, however often this runs.
void yclip_init() {
    for (yclip_info &t : yclip_types)
        clear_type(t);
    yclip_num_types = 0;
    // Effects still running are freed before list_init resets the sentinel, or their meshes and
    // slots would be lost. On the first call the list has no links and nothing happens.
    free_all();
    list_init();
    yclip_read_table();
    // A name the table lacks gives -1, which yclip_create and yclip_page_in turn away.
    yclip_splash_small = yclip_lookup("water_splash_small");
    yclip_splash_medium = yclip_lookup("water_splash_medium");
    yclip_splash_large = yclip_lookup("water_splash_large");
    yclip_splash_huge = yclip_lookup("water_splash_huge");
    yclip_bullet_splash = yclip_lookup("bullet_splash");
    if (!exit_registered) {
        std::atexit(at_exit);
        exit_registered = true;
    }
}

// Ignores case; of two types with the same name the earlier one is found.
int yclip_lookup(const char *name) {
    if (!name || !name[0]) return -1;
    for (int i = 0; i < yclip_num_types; i++)
        if (str_icmp(yclip_types[i].name, name) == 0) return i;
    return -1;
}

// Returns 0 once the clip is started and -1 for a bad type, no position, no room or no free effect
// slot; it gives no handle to the clip.
int yclip_create(int type, g_room *hint, const vector *prev_pos, const vector *pos, float size,
                 int32_t owner, const vector *dir, bool play_sound) {
    if (type < 0 || type >= YCLIP_MAX_TYPES || !pos) return -1;
    yclip_info &t = yclip_types[type];
    g_room *room = clip_room(hint, prev_pos, *pos);
    if (!room) return -1;
    if (play_sound && t.foley >= 0) {
        int sound = foley_random_sound(t.foley);
        if (sound >= 0) snd_play_3d(sound, *pos, 1.0f, 0);
    }
    if (t.effect_file[0]) {
        if (!live_head.next) list_init();
        yclip_instance *c = nullptr;
        for (yclip_instance &i : instances)
            if (!i.in_use) {
                c = &i;
                break;
            }
        // With all effect slots taken the clip ends here, so its sprite, explosion and particles
        // are not made either, though its sound has already started.
        if (!c) return -1;
        start_effect(c, t, *pos, dir, room);
    }
    // The bitmap is loaded at first use if it was not paged in before. After a failed load the
    // file name is emptied, so later clips of this type do not try again.
    if (t.bitmap < 0 && t.bitmap_file[0]) {
        yclip_page_in(type);
        if (t.bitmap < 0) t.bitmap_file[0] = 0;
    }
    const object *o = obj_from_handle(owner);
    // The depth test is dropped only when the type asks for it and the owner is an object a player
    // is using.
    const bool no_z =
        (t.flags & YCLIP_NO_Z_CHECK) && o && obj_is_used_by_player(const_cast<object *>(o));
    if (t.bitmap >= 0 && !(t.flags & YCLIP_LIQUID_SURFACE)) {
        particle_spawn_info s;
        s.pos = *pos;
        s.velocity = {0, 0, 0};
        s.radius = 2.0f * size;
        // Lives exactly as long as its animation: 30 frames at 10 a second last 3 s, and at the
        // default rate of 15 they last 2 s.
        s.lifetime = float(t.frames) / (t.fps > 0 ? float(t.fps) : DEFAULT_SPRITE_FPS);
        s.bitmap = t.bitmap;
        s.frames = int16_t(t.frames);
        s.start_color = {255, 255, 255, 255};
        s.end_color = t.particles.end_color;
        s.flags = PTF_RANDOM_ORIENT | (t.glow ? PTF_GLOW : 0u) | (no_z ? PTF_NO_Z_CHECK : 0u);
        particle_create(PARTICLE_POOL_DIRECT, s, room, nullptr, -1, nullptr, nullptr);
    }
    if ((t.flags & YCLIP_CODE_EXPLODE) && t.explosion_name[0]) {
        const vector up{0, 1, 0};
        const uint32_t in_liquid = room->has_liquid && g_room_point_in_liquid(room, *pos) ? 1 : 0;
        explosion_create(t.explosion_name, *pos, dir ? *dir : up, size, room, in_liquid);
    }
    if (t.particle_count > 0) {
        const emitter_info &d = t.particles;
        particle_spawn_info s;
        emitter_fill_spawn_info(d, s);
        s.flags2 = 0;
        if (no_z) s.flags |= PTF_NO_Z_CHECK;
        const vector start = *pos + d.pos;
        vector along;
        vector_normalized_safe(along, dir ? *dir : d.dir);
        // Kept between -1 and 1 as the range of a cosine. d refers to the same table entry, so the
        // cone below uses the clamped value, and it stays in the table.
        t.particles.dir_rand = std::fmax(-1.0f, std::fmin(1.0f, d.dir_rand));
        const bool multiples = (t.flags & YCLIP_RADIUS_IN_MULTIPLES) != 0;
        // The count grows with the size and a fraction rounds up: size 0.5 with a count of 5 gives
        // 2.5, so i runs over 0, 1 and 2.
        for (int i = 0; float(i) < size * float(t.particle_count); i++) {
            vector v;
            vector_random_in_cone(v, along, d.dir_rand);
            s.pos = start + v * (d.spawn_radius * size);
            float speed = frand_range(d.min_speed, d.max_speed);
            // Scales the speed by the cosine of the angle to the axis: full speed straight ahead,
            // half at 60 degrees off it.
            if (d.flags & EF_DIRDEPEND) speed *= vector_dot(v, along);
            s.velocity = v * speed;
            s.radius = multiples ? frand_range(d.min_radius * size, d.max_radius * size)
                                 : frand_range(d.min_radius, d.max_radius);
            s.lifetime = frand_range(d.min_life, d.max_life);
            particle *made = nullptr;
            particle_create(PARTICLE_POOL_DIRECT, s, room, nullptr, -1, &made, nullptr);
            // A full pool takes no more: a huge size must not spin here.
            if (!made) break;
        }
    }
    return 0;
}

float yclip_get_damage(int type) {
    return type >= 0 && type < yclip_num_types ? yclip_types[type].damage : 0.0f;
}

int yclip_get_particle_count(int type) {
    return type >= 0 && type < yclip_num_types ? yclip_types[type].particle_count : 0;
}

// May be called again freely, since a loaded bitmap or an empty file name returns at once.
void yclip_page_in(int type) {
    if (type < 0 || type >= YCLIP_MAX_TYPES) return;
    yclip_info &t = yclip_types[type];
    if (t.bitmap >= 0 || !t.bitmap_file[0]) return;
    int frames = 1, fps = 0;
    t.bitmap = bm_load_anim_next(t.bitmap_file, &frames, &fps);
    // At least one frame, so a sprite's lifetime never comes out as zero.
    t.frames = frames < 1 ? 1 : frames;
    t.fps = fps;
    if (t.bitmap < 0) return;
    // The frames have consecutive handles from the first one on.
    for (int i = 0; i < t.frames; i++)
        gr_preload_texture(t.bitmap + i);
}

// Skipped in a level without a liquid room, where the splashes are not expected.
void yclip_page_in_splashes() {
    if (!level_has_liquid_room()) return;
    for (int t : {yclip_splash_small, yclip_splash_medium, yclip_splash_large, yclip_splash_huge,
                  yclip_bullet_splash})
        yclip_page_in(t);
}

void yclip_load_effect(int type) {
    if (type < 0 || type >= YCLIP_MAX_TYPES || !yclip_types[type].effect_file[0]) return;
    ymesh_load_anim_fx(yclip_types[type].effect_file, YFILE_ANY_PATH_TYPE);
}

void yclip_do_frame() {
    if (!live_head.next) return;
    for (yclip_instance *c = live_head.next, *next; c != &live_head; c = next) {
        // Read first, because freeing the instance takes it off the list.
        next = c->next;
        if (!c->mesh || ymesh_get_action_time_left(c->mesh, 0) <= 0.0f) {
            free_instance(c);
            continue;
        }
        ymesh_advance(c->mesh, frametime, 0, c->pos, c->orient);
    }
}

void yclip_render(g_room *room) {
    if (!live_head.next) return;
    for (yclip_instance *c = live_head.next; c != &live_head; c = c->next)
        if (c->room == room && c->mesh)
            g_render_queue_object(c, &c->pos, &c->pos, c->radius, draw_instance, 1, nullptr,
                                  nullptr, nullptr, 1, 0);
}

// Leaves an empty, usable list whether or not yclip_init has run.
void yclip_level_init() {
    if (!live_head.next) list_init();
    free_all();
}

void yclip_kill_all() {
    yclip_level_init();
}

int yclip_live_instances() {
    int n = 0;
    if (!live_head.next) return 0;
    for (yclip_instance *c = live_head.next; c != &live_head; c = c->next)
        n++;
    return n;
}

static void liquid_splash(g_room *room, const vector &at, float radius, bool sound) {
    // A radius of 0.79 takes the small splash and 0.8 the medium one. The radius is also passed on
    // as the clip's size.
    const int clip = radius < 0.8f ? yclip_splash_small : yclip_splash_medium;
    yclip_create(clip, room, nullptr, &at, radius, -1, nullptr, sound);
}

// Hooks the effects into the drawing of each room and lets the particle code ask for splashes.
void yclip_install() {
    HOOK(g_render_room_hook, yclips, yclip_render);
    HOOK(particle_hook, liquid_splash, liquid_splash);
}
