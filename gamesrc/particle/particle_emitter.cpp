#include "gamesrc/particle/particle_emitter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "g_solid/render_walk.h"
#include "g_solid/solid.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/object.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/containers/ring.h"
#include "ysdk/math/constants.h"
#include "ysdk/math/fastmath.h"
#include "ysdk/os/error.h"
#include "ysdk/parse/parse.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/yfile/yfile.h"

emitter_info *emitter_types[EMITTER_MAX_TYPES];
char emitter_type_names[EMITTER_MAX_TYPES][EMITTER_NAME_SIZE];
int emitter_num_types = 0;

namespace {

constexpr float MIN_STATE_TIME = 0.1f;

particle_emitter pool[EMITTER_POOL_SIZE];
particle_emitter free_head, active_head;
int refused = 0;
bool pool_ready = false;
bool exit_registered = false;

void build_pool() {
    sentinel_init(&free_head);
    sentinel_init(&active_head);
    for (particle_emitter &e : pool) {
        particle_list_init(&e.particles);
        sentinel_append(&free_head, &e);
    }
    pool_ready = true;
}

// Words of a quoted flag text count wherever they occur in it, case ignored.
struct flag_word {
    const char *word;
    uint32_t bit;
};
constexpr flag_word emitter_words[] = {{"immediate", EF_IMMEDIATE},
                                       {"continuous", EF_CONTINUOUS},
                                       {"dirdepend", EF_DIRDEPEND},
                                       {"dont_move_with_parent", EF_DONT_MOVE_WITH_PARENT},
                                       {"accel_with_parent", EF_ACCEL_WITH_PARENT}};
constexpr flag_word particle_words[] = {{"glow", PTF_GLOW},
                                        {"clr_change", PTF_CLR_CHANGE},
                                        {"gravity", PTF_GRAVITY},
                                        {"collide", PTF_COLLIDE},
                                        {"collide_liquid", PTF_COLLIDE_LIQUID},
                                        {"collide_and_die", PTF_COLLIDE_AND_DIE},
                                        {"wind", PTF_WIND},
                                        {"accelerate", PTF_ACCELERATE},
                                        {"loop", PTF_LOOP},
                                        {"explode", PTF_EXPLODE},
                                        {"random_orient", PTF_RANDOM_ORIENT},
                                        {"vel_stretch", PTF_VEL_STRETCH},
                                        {"no_z_check", PTF_NO_Z_CHECK}};
constexpr flag_word second_words[] = {{"damages", PTF2_DAMAGES},
                                      {"hold_last_frame", PTF2_HOLD_LAST_FRAME},
                                      {"fire_damage", PTF2_FIRE_DAMAGE}};

template <size_t N> uint32_t words_in(const char *text, const flag_word (&words)[N]) {
    uint32_t bits = 0;
    for (const flag_word &w : words)
        if (str_stristr(text, w.word)) bits |= w.bit;
    return bits;
}

float required_float(parse_ctx &ctx, const char *key) {
    parse_required(ctx, key);
    return parse_float(ctx);
}

// The low four bits of an optional integer key, shifted into place.
uint32_t optional_nibble(parse_ctx &ctx, const char *key, int shift) {
    if (!parse_optional(ctx, key)) return 0;
    return (uint32_t(parse_int(ctx)) & 15u) << shift;
}

particle_color read_color(parse_ctx &ctx) {
    int v[4];
    parse_color_values(ctx, v);
    auto byte = [](int x) { return uint8_t(x < 0 ? 0 : x > 255 ? 255 : x); };
    return {byte(v[0]), byte(v[1]), byte(v[2]), byte(v[3])};
}

bool ends_with_ybm(const char *name) {
    size_t n = std::strlen(name);
    return n >= 4 && str_icmp(name + n - 4, ".ybm") == 0;
}

float random_delay_s(const particle_emitter *e) {
    return frand_range(e->min_spawn_delay, e->max_spawn_delay);
}

void arm_timer(particle_emitter *e) {
    // Delays from a level file may be anything; the stamp takes whole
    // milliseconds within half the clock's wrap.
    const float ms = random_delay_s(e) * 1000.0f;
    const int delay = !(ms > 0.0f) ? 0 : ms >= float(TIMESTAMP_HALF) ? TIMESTAMP_HALF : int(ms);
    timestamp_set(e->spawn_timer, delay);
}

void pick_state_time(particle_emitter *e) {
    const float base = e->on ? e->on_time : e->off_time;
    const float var = e->on ? e->on_variance : e->off_variance;
    float t = base - var + frand() * 2.0f * var;
    e->state_time = t < MIN_STATE_TIME ? MIN_STATE_TIME : t;
}

void setup(particle_emitter *e, int32_t parent, const emitter_info &t, g_room *room,
           const vector *ref_pos, bool on) {
    e->uid = t.uid;
    e->parent = parent;
    e->pos = t.pos;
    vector_normalized_safe(e->dir, t.dir);
    e->dir_rand = t.dir_rand;
    e->min_speed = t.min_speed;
    e->max_speed = t.max_speed;
    e->spawn_radius = t.spawn_radius;
    e->min_spawn_delay = t.min_spawn_delay;
    e->max_spawn_delay = t.max_spawn_delay;
    e->flags = t.flags;
    e->min_life = t.min_life;
    e->max_life = t.max_life;
    e->min_radius = t.min_radius;
    e->max_radius = t.max_radius;
    e->next_particle = particle_spawn_info{};
    emitter_fill_spawn_info(t, e->next_particle);
    e->next_particle.pos = t.pos;
    e->on_time = t.on_time;
    e->on_variance = t.on_variance;
    e->off_time = t.off_time;
    e->off_variance = t.off_variance;
    e->level_value = t.level_value;
    e->next_attached = nullptr;
    e->spread = 0.0f;
    e->spread_centre = t.pos;
    e->state_time = e->state_clock = 0.0f;
    // A reused record starts without its old timer.
    timestamp_invalidate(e->spawn_timer);
    particle_list_init(&e->particles);

    g_solid *solid = particle_get_level_solid();
    if (!room) {
        e->room = solid ? g_solid_find_room_at(solid, e->pos) : nullptr;
    } else if (ref_pos && solid && vector_distance_squared(*ref_pos, e->pos) > 0.0f) {
        g_room *r = g_solid_find_room(solid, room, *ref_pos, e->pos);
        e->room = r ? r : room;
    } else {
        e->room = room;
    }

    if (e->flags & EF_INITIALLY_ON) {
        if (e->flags & EF_IMMEDIATE)
            emitter_spawn_particle(e);
        else
            arm_timer(e);
    }
    e->on = on ? 1 : 0;
    if (e->flags & EF_ALTERNATE) {
        e->state_clock = 0.0f;
        pick_state_time(e);
    }
}

void draw_particles(void *item, g_solid *) {
    particle_emitter *e = static_cast<particle_emitter *>(item);
    for (particle *p = e->particles.next; p != &e->particles; p = p->next)
        particle_draw(p);
}

// Moves every particle of a list to the released list.
void release_particles(particle_emitter *e) {
    particle *head = &e->particles;
    while (!particle_list_empty(head)) {
        particle *p = head->next;
        particle_list_unlink(p);
        p->emitter = nullptr;
        particle_list_append(&particle_released_list, p);
    }
}

} // namespace

// ---- the table

void emitter_free_types() {
    for (int i = 0; i < EMITTER_MAX_TYPES; i++) {
        delete emitter_types[i];
        emitter_types[i] = nullptr;
        emitter_type_names[i][0] = 0;
    }
    emitter_num_types = 0;
}

void emitter_fill_spawn_info(const emitter_info &t, particle_spawn_info &out) {
    out.growth = t.growth;
    out.acceleration = t.acceleration;
    out.gravity_scale = t.gravity_scale;
    out.bitmap = t.bitmap;
    out.frames = int16_t(t.frames);
    out.start_color = t.start_color;
    out.end_color = t.end_color;
    out.flags = t.pflags;
    out.flags2 = uint16_t(t.pflags2);
    out.anim_end = t.anim_end;
    out.hit = nullptr;
}

void emitter_parse_entry(parse_ctx &ctx, emitter_info &t) {
    char text[256];
    parse_required(ctx, "$pos:");
    parse_vector(ctx, t.pos);
    parse_required(ctx, "$dir:");
    parse_vector(ctx, t.dir);
    vector_normalize_safe(t.dir);
    t.dir_rand = required_float(ctx, "$dir_rand:");
    t.min_speed = required_float(ctx, "$min_vel:");
    t.max_speed = required_float(ctx, "$max_vel:");
    t.spawn_radius = required_float(ctx, "$spawn_radius:");
    t.min_spawn_delay = t.max_spawn_delay = 0.0f;
    if (parse_optional(ctx, "$min_spawn_delay:")) {
        t.min_spawn_delay = parse_float(ctx);
        t.max_spawn_delay = required_float(ctx, "$max_spawn_delay:");
    }
    parse_required(ctx, "$emitter_flags:");
    parse_string(ctx, text, sizeof text, '"', '"');
    t.flags = uint16_t(words_in(text, emitter_words));
    parse_required(ctx, "$initially_on:");
    if (parse_bool(ctx)) t.flags |= EF_INITIALLY_ON;
    parse_required(ctx, "$alternate_states:");
    if (parse_bool(ctx)) {
        t.flags |= EF_ALTERNATE;
        t.on_time = required_float(ctx, "$on_time:");
        t.on_variance = required_float(ctx, "$on_time_variance:");
        t.off_time = required_float(ctx, "$off_time:");
        t.off_variance = required_float(ctx, "$off_time_variance:");
    } else {
        t.on_time = 1.0f;
        t.on_variance = 0.0f;
        t.off_time = 1.0f;
        t.off_variance = 0.0f;
    }
    t.min_life = required_float(ctx, "$min_life_secs:");
    t.max_life = required_float(ctx, "$max_life_secs:");
    t.min_radius = required_float(ctx, "$min_pradius:");
    t.max_radius = required_float(ctx, "$max_pradius:");
    t.growth = required_float(ctx, "$growth_rate:");
    t.acceleration = required_float(ctx, "$acceleration:");
    t.gravity_scale = required_float(ctx, "$gravity_scale:");
    parse_required(ctx, "$bitmap:");
    parse_string(ctx, text, sizeof text, '"', '"');
    if (ends_with_ybm(text)) {
        int frames = 1, fps = 0;
        t.bitmap = bm_load_anim_next(text, &frames, &fps);
        t.frames = frames;
    } else {
        t.bitmap = bm_load(text, -1, true);
        t.frames = 1;
    }
    parse_required(ctx, "$particle color:");
    t.start_color = read_color(ctx);
    t.end_color = parse_optional(ctx, "$particle color dest:") ? read_color(ctx) : t.start_color;
    parse_required(ctx, "$particle flags:");
    parse_string(ctx, text, sizeof text, '"', '"');
    t.pflags = words_in(text, particle_words);
    t.pflags2 = words_in(text, second_words);
    t.pflags |= optional_nibble(ctx, "$bounciness:", PTF_BOUNCE_SHIFT);
    t.pflags |= optional_nibble(ctx, "$stickiness:", PTF_STICK_SHIFT);
    t.pflags |= optional_nibble(ctx, "$swirliness:", PTF_SWIRL_SHIFT);
    t.pflags2 |= optional_nibble(ctx, "$damage_factor:", PTF2_DAMAGE_SHIFT);
    // Without the key the animation ends with the particle's life.
    t.anim_end = parse_optional(ctx, "$age_pct_to_finish_ybm:") ? parse_float(ctx) : 1.0f;
}

void emitter_read_table() {
    parse_ctx ctx;
    if (parse_open(ctx, "emitters.tbl", YFILE_ANY_PATH_TYPE) != 0)
        error_fatal("gamesrc\\particle\\particle_emitter", 442, "Unable to open emitters.tbl");
    parse_required(ctx, "#particle emitter types");
    while (!parse_optional(ctx, "#end")) {
        parse_required(ctx, "$name:");
        char name[EMITTER_NAME_SIZE];
        parse_string(ctx, name, sizeof name, '"', '"');
        // The type table is fixed; a table that outgrows it is a table error.
        if (emitter_num_types == EMITTER_MAX_TYPES) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "emitters.tbl holds more than %d emitter types (\"%s\" is one too many)",
                          EMITTER_MAX_TYPES, name);
            ERROR_FATAL(text);
        }
        // Held in its slot while it is read, so a table error leaves nothing
        // behind that emitter_free_types does not find.
        emitter_info *t = emitter_types[emitter_num_types] = new emitter_info();
        emitter_parse_entry(ctx, *t);
        std::snprintf(emitter_type_names[emitter_num_types], EMITTER_NAME_SIZE, "%s", name);
        emitter_num_types++;
    }
    for (int i = emitter_num_types; i < EMITTER_MAX_TYPES; i++) {
        emitter_types[i] = nullptr;
        emitter_type_names[i][0] = 0;
    }
    parse_close(ctx);
}

void emitter_init() {
    emitter_free_types();
    emitter_read_table();
    build_pool();
    refused = 0;
    particle_list_init(&particle_released_list);
    if (!exit_registered) {
        std::atexit(emitter_free_types);
        exit_registered = true;
    }
}

int emitter_find_type(const char *name) {
    if (!name) return -1;
    for (int i = 0; i < emitter_num_types; i++)
        if (str_icmp(emitter_type_names[i], name) == 0) return i;
    return -1;
}

// ---- emitters

particle_emitter *emitter_create(int32_t parent, const emitter_info *type, g_room *room,
                                 const vector *ref_pos, bool on) {
    if (!type) return nullptr;
    if (!pool_ready) build_pool();
    if (sentinel_empty(&free_head)) {
        refused++;
        return nullptr;
    }
    particle_emitter *e = free_head.next;
    sentinel_unlink(e);
    setup(e, parent, *type, room, ref_pos, on);
    sentinel_append(&active_head, e);
    e->spread = 0.0f;
    const float life = e->max_life;
    e->draw_radius =
        0.5f * (std::fabs(type->gravity_scale * GRAVITY) + std::fabs(type->acceleration)) * life *
            life +
        std::fabs(e->max_speed) * life + e->max_radius;
    return e;
}

void emitter_delete(particle_emitter *e) {
    if (!e) return;
    release_particles(e);
    sentinel_unlink(e);
    sentinel_append(&free_head, e);
}

void emitter_start(particle_emitter *e) {
    e->on = 1;
    arm_timer(e);
}

void emitter_stop(particle_emitter *e) {
    e->on = 0;
}

void emitter_set_pos(particle_emitter *e, const vector &pos, const vector &dir) {
    if (g_solid *solid = particle_get_level_solid())
        e->room = g_solid_find_room(solid, e->room, e->pos, pos);
    e->pos = pos;
    e->dir = dir;
}

void emitter_do_frame(particle_emitter *e) {
    if (e->flags & EF_ALTERNATE) {
        e->state_clock += frametime;
        if (e->state_clock >= e->state_time) {
            e->state_clock = 0.0f;
            e->on = !e->on;
            pick_state_time(e);
        }
    }
    if (e->on) {
        if (e->flags & EF_CONTINUOUS)
            emitter_spawn_particle(e);
        else if (timestamp_elapsed(e->spawn_timer))
            emitter_spawn_particle(e);
    }
    if (!(e->flags & EF_DONT_MOVE_WITH_PARENT))
        if (const object *o = obj_from_handle(e->parent)) e->room = o->room;
}

void emitter_spawn_particle(particle_emitter *e) {
    vector p, d, v;
    const object *parent = emitter_get_world_pos(e, &p, &d);
    if (e->dir_rand >= 1.0f)
        v = d;
    else
        vector_random_in_cone(v, d, std::fmax(-1.0f, e->dir_rand));
    p += v * e->spawn_radius;
    float speed = frand_range(e->min_speed, e->max_speed);
    if (e->flags & EF_DIRDEPEND) speed *= vector_dot(d, v);
    particle_spawn_info &n = e->next_particle;
    n.pos = p;
    n.velocity = v * speed;
    n.radius = frand_range(e->min_radius, e->max_radius);
    n.lifetime = frand_range(e->min_life, e->max_life);
    if (parent && (e->flags & EF_ACCEL_WITH_PARENT)) n.velocity += parent->physics_info.velocity;
    particle_create(PARTICLE_POOL_EMITTERS, n, e->room, nullptr, e->parent, nullptr, e);
    arm_timer(e);
}

bool emitter_room_visible(const particle_emitter *e) {
    return e->room && e->room->visible;
}

bool emitter_has_parent(const particle_emitter *e) {
    return e->parent >= 0;
}

object *emitter_get_world_pos(const particle_emitter *e, vector *pos, vector *dir) {
    object *o = obj_from_handle(e->parent);
    vector p = e->pos, d = e->dir;
    if (o && !(e->flags & EF_DONT_MOVE_WITH_PARENT)) {
        vector_unrotate(p, e->pos, o->orient);
        p += o->pos;
        vector_unrotate(d, e->dir, o->orient);
        vector_normalize_safe(d);
    }
    if (pos) *pos = p;
    if (dir) *dir = d;
    return o;
}

void emitter_update_bounds_all() {
    for (particle_emitter *e = emitter_first(); e; e = emitter_next(e)) {
        if (!emitter_has_parent(e)) continue;
        e->draw_radius = std::sqrt(e->spread) + e->max_radius;
        e->spread = 0.0f;
    }
}

void emitter_render_room(g_room *room) {
    for (particle_emitter *e = emitter_first(); e; e = emitter_next(e)) {
        if (e->room != room || particle_list_empty(&e->particles)) continue;
        vector at;
        emitter_get_world_pos(e, &at, nullptr);
        g_render_queue_object(e, &at, &at, e->draw_radius, draw_particles, 1, nullptr, nullptr,
                              nullptr, 0, 0);
    }
}

void emitter_release_all() {
    if (!pool_ready) return;
    for (particle_emitter *e = emitter_first(); e; e = emitter_next(e))
        release_particles(e);
    while (!particle_list_empty(&particle_released_list))
        particle_free(particle_released_list.next);
}

void emitter_attach(object *o, particle_emitter *e) {
    if (!o || !e) return;
    e->next_attached = o->emitters;
    o->emitters = e;
}

void emitter_detach(object *o, particle_emitter *e) {
    if (!o || !e) return;
    for (particle_emitter **at = &o->emitters; *at; at = &(*at)->next_attached)
        if (*at == e) {
            *at = e->next_attached;
            e->next_attached = nullptr;
            return;
        }
}

particle_emitter *emitter_first() {
    if (!pool_ready) return nullptr;
    return active_head.next == &active_head ? nullptr : active_head.next;
}

particle_emitter *emitter_next(const particle_emitter *e) {
    return e->next == &active_head ? nullptr : e->next;
}

int emitter_refused_count() {
    return refused;
}

void emitter_level_do_frame() {
    for (particle_emitter *e : level.particle_emitters)
        if (emitter_room_visible(e)) emitter_do_frame(e);
}
