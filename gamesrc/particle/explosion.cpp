/*
 * Plays table-defined explosions and the muzzle emitters of fired weapons. The table read fills
 * the explosion types; creating an explosion then moves a record from a fixed pool's free list to
 * its active list and starts its central emitters, sparks and trail heads. The frame step ages
 * each active record, feeds its trails and emitters, and returns it to the free list when its play
 * time is over. Emitter types must be loaded before the table is read, since names are resolved to
 * type indices there. Muzzle emitters live apart from this, in a ring of slots that callers
 * address by number.
 */
#include "gamesrc/particle/explosion.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/particle/particle_emitter.h"
#include "ysdk/containers/ring.h"
#include "ysdk/math/fastmath.h"
#include "ysdk/os/error.h"
#include "ysdk/parse/parse.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/yfile/yfile.h"

explosion_info explosion_types[EXPLOSION_MAX_TYPES];
int explosion_num_types = 0;

namespace {

// Cone of the trail pieces' flight about the explosion's direction.
constexpr float PIECE_CONE = 0.7f;
// The second emitter of a muzzle pair stands this far along the aim.
constexpr float MUZZLE_B_OFFSET = 0.2f;

// Outside explosion_create each record is linked in just one of the two lists below, and nothing
// is allocated while the game runs.
explosion records[EXPLOSION_POOL_SIZE];
// List heads are whole explosion objects of which only the links matter; the lists are circular,
// so a head also marks the end.
explosion free_head, active_head;
bool pool_ready = false;
// Explosions turned away because the free list was empty; explosion_init sets it back to 0.
int refused = 0;

// Empties both lists and then puts every record on the free one. Emitters held by active records
// are not deleted here, so explosion_kill_all does that before it calls this.
void build_pool() {
    sentinel_init(&free_head);
    sentinel_init(&active_head);
    for (explosion &x : records)
        sentinel_append(&free_head, &x);
    pool_ready = true;
}

[[noreturn]] void table_error(const char *text) {
    ERROR_FATAL(text);
}

// Gives -1 for an unknown name, which later only skips that part of the explosion. Central
// emitters are stricter: an unknown one is fatal.
int emitter_type_or_none(parse_ctx &ctx) {
    char name[EMITTER_NAME_SIZE];
    parse_string(ctx, name, sizeof name, '"', '"');
    return emitter_find_type(name);
}

// Reads one entry in a fixed order of fields; optional parts that are absent keep their defaults.
void parse_entry(parse_ctx &ctx, explosion_info &x) {
    x = explosion_info{};
    // The zero from the reset would be a valid emitter index, so "no emitter" has to be set to -1
    // explicitly.
    x.head_type = x.tail_type = x.sparks_type = -1;
    parse_string(ctx, x.name, sizeof x.name, '"', '"');
    parse_required(ctx, "$Flags:");
    static const char *const flag_names[] = {"no_trails"};
    x.flags = parse_flags_list(ctx, flag_names, 1);
    parse_required(ctx, "$Explosion_play_time:");
    x.play_time = parse_float(ctx);
    while (parse_optional(ctx, "+Central_Emitter:")) {
        char name[EMITTER_NAME_SIZE];
        parse_string(ctx, name, sizeof name, '"', '"');
        int type = emitter_find_type(name);
        char text[200];
        // explosion_create indexes emitter_types with the central types without a check, so a bad
        // index must not get past this point.
        if (type < 0) {
            std::snprintf(text, sizeof text,
                          "Entry \"%s\" in explosion.tbl references non-existent entry \"%s\" in "
                          "emitter.tbl!",
                          x.name, name);
            table_error(text);
        }
        // Checked before the count goes up, as the arrays filled below hold EXPLOSION_MAX_CENTRAL
        // elements.
        if (x.central_count == EXPLOSION_MAX_CENTRAL) {
            std::snprintf(text, sizeof text,
                          "Entry \"%s\" in explosion.tbl has more than %d central emitters", x.name,
                          EXPLOSION_MAX_CENTRAL);
            table_error(text);
        }
        const int j = x.central_count++;
        x.central[j] = type;
        parse_required(ctx, "+process_per_frame:");
        x.per_frame[j] = parse_bool(ctx) ? 1 : 0;
        x.min_size[j] = parse_optional(ctx, "+min_size_before_use:") ? parse_float(ctx) : 0.0f;
        // Without a factor the emitter runs for the whole play time: FLT_MAX times a size of 2
        // overflows to infinity, which is still above any elapsed time.
        x.time_factor[j] = parse_optional(ctx, "+play_time_factor:") ? parse_float(ctx) : FLT_MAX;
        // One value serves the whole entry although it is read per central emitter, so the last
        // one given wins.
        if (parse_optional(ctx, "+rand_pos_factor:")) x.central_rand = parse_float(ctx);
    }
    if (parse_optional(ctx, "$Sparks_Emitter:")) {
        x.sparks_type = emitter_type_or_none(ctx);
        parse_required(ctx, "+number:");
        x.sparks_number = parse_int(ctx);
    }
    if (parse_optional(ctx, "$Trail_Head_Emitter:")) {
        x.head_type = emitter_type_or_none(ctx);
        parse_required(ctx, "+time_to_emit_head_parts:");
        x.head_time = parse_float(ctx);
        if (parse_optional(ctx, "+rand_pos_factor:")) x.trail_rand = parse_float(ctx);
    }
    if (parse_optional(ctx, "$Trail_Tail_Emitter:")) x.tail_type = emitter_type_or_none(ctx);
}

// Null for -1 or an index out of range; callers use that to skip parts the entry does not name.
const emitter_info *type_of(int index) {
    return index >= 0 && index < emitter_num_types ? emitter_types[index] : nullptr;
}

// One particle's parameters from an emitter type, its radius scaled by size;
// the velocity follows the type's own direction and speed.
particle_spawn_info params_from(const emitter_info &t, float size) {
    // Radius, lifetime and velocity are rolled once per call, so particles made from one result
    // share whatever the caller does not replace. Speed is not scaled by size here.
    particle_spawn_info s;
    emitter_fill_spawn_info(t, s);
    s.radius = frand_range(t.min_radius, t.max_radius) * size;
    s.lifetime = frand_range(t.min_life, t.max_life);
    vector v;
    // A dir_rand of 1 or more leaves no spread, so the type's direction is taken as it is; lower
    // values are held at -1 or above for the cone.
    if (t.dir_rand >= 1.0f)
        v = t.dir;
    else
        vector_random_in_cone(v, t.dir, std::fmax(-1.0f, t.dir_rand));
    s.velocity = v * frand_range(t.min_speed, t.max_speed);
    return s;
}

// A random offset to either side: size 4 with factor 0.25 gives a value from -1 to 1.
float spread(float size, float factor) {
    return frand_range(-size * factor, size * factor);
}

// Particle storage is reused, so a live flag alone could belong to a newer particle; the serial
// noted when the head was made tells them apart.
bool head_alive(const explosion &x, int i) {
    const particle *h = x.head[i];
    return h && (h->flags & PTF_LIVE) && h->serial == x.head_serial[i];
}

// Starts a head from the piece's stored place and velocity, so repeated calls send heads along the
// same path. When no particle is to be had, the piece keeps the head it had before.
void make_head(explosion &x, int i, const particle_spawn_info &base) {
    particle_spawn_info s = base;
    s.pos = x.piece_start[i];
    s.velocity = x.piece_velocity[i];
    particle *p = nullptr;
    particle_create(PARTICLE_POOL_DIRECT, s, x.room, nullptr, -1, &p, nullptr);
    if (!p) return;
    x.head[i] = p;
    x.head_serial[i] = p->serial;
}

// Moves the record to the free list and so overwrites its links; a caller walking the active list
// must have fetched the next record first.
void end_explosion(explosion *x) {
    for (particle_emitter *&e : x->central) {
        if (e) emitter_delete(e);
        e = nullptr;
    }
    sentinel_unlink(x);
    sentinel_append(&free_head, x);
}

// ---- muzzle pairs

struct youfired_slot {
    particle_emitter *emitters[4]; // single A, single B, multiplayer A, multiplayer B
    vector muzzle;
    vector dir;
};

youfired_slot slots[YOUFIRED_SLOTS];
int ring = 0;

const char *const youfired_names[4] = {"youfired", "youfiredtoo", "youfired_multi",
                                       "youfiredtoo_multi"};

// The pair for the game's mode, or null when either is missing.
particle_emitter **pair_of(youfired_slot &s) {
    // Elements 0 and 1 serve the single-player game, 2 and 3 a netgame. The mode is asked on each
    // call, so both pairs are kept ready.
    particle_emitter **pair = s.emitters + (game_in_netgame() ? 2 : 0);
    return pair[0] && pair[1] ? pair : nullptr;
}

bool valid_slot(int slot) {
    return slot >= 0 && slot < YOUFIRED_SLOTS;
}

} // namespace

// ---- explosions

void explosion_init() {
    parse_ctx ctx;
    if (parse_open(ctx, "explosion.tbl", YFILE_ANY_PATH_TYPE) != 0)
        ERROR_FATAL("Unable to open explosion.tbl");
    parse_required(ctx, "#explosion types");
    explosion_num_types = 0;
    while (!parse_optional(ctx, "#End")) {
        parse_required(ctx, "$Name:");
        // Has to come before parse_entry, which would otherwise write past the end of
        // explosion_types.
        if (explosion_num_types == EXPLOSION_MAX_TYPES) {
            char text[120];
            std::snprintf(text, sizeof text, "explosion.tbl holds more than %d explosion types",
                          EXPLOSION_MAX_TYPES);
            table_error(text);
        }
        parse_entry(ctx, explosion_types[explosion_num_types++]);
    }
    parse_close(ctx);
    // Records point into explosion_types, so after the table is read again none may stay active
    // with its old type.
    build_pool();
    refused = 0;
}

// A linear search in table order: of two entries with the same name the first is found. A null or
// unknown name gives -1.
int explosion_find_type(const char *name) {
    if (!name) return -1;
    for (int i = 0; i < explosion_num_types; i++)
        if (str_icmp(explosion_types[i].name, name) == 0) return i;
    return -1;
}

void explosion_level_init() {
    build_pool();
}

void explosion_kill_all() {
    if (!pool_ready) return;
    // The loop leaves the links alone, so it can walk the list while deleting; the rebuild then
    // frees all records at once.
    for (explosion *x = explosion_first(); x; x = explosion_next(x))
        for (particle_emitter *&e : x->central) {
            if (e) emitter_delete(e);
            e = nullptr;
        }
    build_pool();
}

// An unknown type name is ignored silently, while a full pool is counted in refused. Size scales
// the speeds, lifetimes and radii of the central emitters, the offsets and the number of trail
// pieces.
void explosion_create(const char *type_name, const vector &pos, const vector &direction, float size,
                      g_room *room, uint32_t flags) {
    const int index = explosion_find_type(type_name);
    if (index < 0) return;
    const explosion_info &t = explosion_types[index];
    vector dir;
    vector_normalized_safe(dir, direction);
    if (!pool_ready) build_pool();
    if (sentinel_empty(&free_head)) {
        refused++;
        return;
    }
    explosion &x = *free_head.next;
    // From here until the append at the end the record is in neither list, so a return in between
    // would lose it from the pool.
    sentinel_unlink(&x);
    x.type = &t;
    x.pos = pos;
    x.dir = dir;
    x.size = size;
    x.room = room;
    x.elapsed = 0.0f;
    matrix orient;
    matrix_from_fvec(orient, dir);

    // Below size 1 there are no trails, and the negated test catches a NaN size too. Between 1 and
    // 8 the count varies around the size: size 3 rolls a value from 2 to 4 and cuts it to a whole
    // number, mostly 2 or 3.
    if (((flags | t.flags) & EXPLOSION_NO_TRAILS) || !(size >= 1.0f))
        x.pieces = 0;
    else if (size >= 8.0f)
        x.pieces = EXPLOSION_MAX_PIECES;
    else
        x.pieces = int(frand_range(size - 1.0f, size + 1.0f));

    // Runs over all slots, not just the type's own, because a reused record must not keep pointers
    // from its last explosion.
    for (int j = 0; j < EXPLOSION_MAX_CENTRAL; j++) {
        x.central[j] = nullptr;
        if (j >= t.central_count || size < t.min_size[j]) continue;
        emitter_info *e = emitter_types[t.central[j]];
        // The shared type is scaled in place around the emitter_create call and must be put back.
        // With size 3 a min_speed of 10 becomes 30 for the call; left that way, the next such
        // explosion would start from 30 and reach 90.
        const float saved[6] = {e->min_speed, e->max_speed,  e->min_life,
                                e->max_life,  e->min_radius, e->max_radius};
        e->min_speed *= size;
        e->max_speed *= size;
        e->min_life *= size;
        e->max_life *= size;
        e->min_radius *= size;
        e->max_radius *= size;
        // The placement is written into the type and stays there.
        e->pos = pos + orient.rvec * spread(size, t.central_rand) +
                 orient.uvec * spread(size, t.central_rand);
        e->dir = dir;
        x.central[j] = emitter_create(-1, e, room, nullptr, true);
        e->min_speed = saved[0];
        e->max_speed = saved[1];
        e->min_life = saved[2];
        e->max_life = saved[3];
        e->min_radius = saved[4];
        e->max_radius = saved[5];
    }

    if (const emitter_info *sp = type_of(t.sparks_type)) {
        // All sparks share this one radius and lifetime; place and velocity are replaced, so they
        // fly about the explosion's direction and not the type's.
        particle_spawn_info s = params_from(*sp, size);
        s.pos = pos;
        const float cone = std::fmax(-1.0f, std::fmin(1.0f, sp->dir_rand));
        for (int i = 0; i < t.sparks_number; i++) {
            vector v;
            vector_random_in_cone(v, dir, cone);
            s.velocity = v * (frand_range(sp->min_speed, sp->max_speed) * size);
            particle *made = nullptr;
            particle_create(PARTICLE_POOL_DIRECT, s, room, nullptr, -1, &made, nullptr);
            if (!made) break; // the pool is full
        }
    }

    // With no head type every piece stays not live, so the tail step in explosion_do_frame emits
    // nothing for this explosion.
    for (int i = 0; i < EXPLOSION_MAX_PIECES; i++) {
        x.head[i] = nullptr;
        x.live[i] = 0;
    }
    if (const emitter_info *head = type_of(t.head_type)) {
        // One speed for all pieces: they differ in direction and starting point only.
        const float speed = frand_range(head->min_speed, head->max_speed) * size;
        for (int i = 0; i < x.pieces; i++) {
            x.piece_start[i] = pos + orient.rvec * spread(size, t.trail_rand) +
                               orient.uvec * spread(size, t.trail_rand);
            vector v;
            vector_random_in_cone(v, dir, PIECE_CONE);
            x.piece_velocity[i] = v * speed;
            x.live[i] = 1;
        }
        const particle_spawn_info base = params_from(*head, size);
        for (int i = 0; i < x.pieces; i++)
            make_head(x, i, base);
    }
    sentinel_append(&active_head, &x);
}

// Until head_time has passed, each frame sends a new head per piece; after that, tail particles
// are dropped where the last head of each piece is now.
void explosion_do_frame() {
    if (!pool_ready) return;
    for (explosion *x = explosion_first(), *next; x; x = next) {
        // Fetched early because end_explosion relinks x into the free list.
        next = explosion_next(x);
        const explosion_info &t = *x->type;
        x->elapsed += frametime;
        if (x->elapsed >= t.head_time) {
            if (const emitter_info *tail = type_of(t.tail_type)) {
                // Rolled once per frame, so the tail particles of all pieces match in this frame
                // apart from place and room.
                particle_spawn_info s = params_from(*tail, x->size);
                for (int i = 0; i < x->pieces; i++) {
                    if (!x->live[i] || !x->head[i]) continue;
                    if (!head_alive(*x, i)) {
                        // A piece whose head is gone stays off for the rest of the explosion.
                        x->live[i] = 0;
                        continue;
                    }
                    s.pos = x->head[i]->pos;
                    particle_create(PARTICLE_POOL_DIRECT, s, x->head[i]->room, nullptr, -1, nullptr,
                                    nullptr);
                }
            }
        } else if (const emitter_info *head = type_of(t.head_type)) {
            const particle_spawn_info base = params_from(*head, x->size);
            for (int i = 0; i < x->pieces; i++)
                make_head(*x, i, base);
        }
        // A time factor of 0.5 at size 4 keeps the emitter running while elapsed is below 2.
        for (int j = 0; j < EXPLOSION_MAX_CENTRAL; j++)
            if (x->central[j] && t.per_frame[j] && t.time_factor[j] * x->size > x->elapsed)
                emitter_do_frame(x->central[j]);
        // Ends the record and its central emitters only; sparks, heads and tails already created
        // are not touched here.
        if (x->elapsed > t.play_time) end_explosion(x);
    }
}

explosion *explosion_first() {
    if (!pool_ready || sentinel_empty(&active_head)) return nullptr;
    return active_head.next;
}

// Valid only for a record in the active list, whose end is recognised by active_head.
explosion *explosion_next(const explosion *x) {
    return x->next == &active_head ? nullptr : x->next;
}

int explosion_refused_count() {
    return refused;
}

// ---- muzzle pairs

void youfired_init() {
    // Forgets the emitters without deleting them, unlike youfired_level_init, which stops and
    // deletes them.
    for (youfired_slot &s : slots)
        s = youfired_slot{};
    ring = 0;
}

void youfired_level_init() {
    for (int i = 0; i < YOUFIRED_SLOTS; i++)
        youfired_stop(i);
}

// Takes the slots in turn and clears the one it reuses, so a returned number belongs to its caller
// only until YOUFIRED_SLOTS further calls have gone by.
int youfired_emitters_fire(int32_t parent, const vector &muzzle, const vector &dir) {
    const int slot = ring;
    youfired_stop(slot);
    youfired_slot &s = slots[slot];
    const vector at[4] = {muzzle, muzzle + dir * MUZZLE_B_OFFSET, muzzle,
                          muzzle + dir * MUZZLE_B_OFFSET};
    for (int k = 0; k < 4; k++) {
        const int type = emitter_find_type(youfired_names[k]);
        // The slot's pointer stays null from youfired_stop, and pair_of then gives no pair for
        // that mode, so a lone emitter is never run.
        if (type < 0) continue;
        // A copy: the type itself keeps its own place.
        emitter_info copy = *emitter_types[type];
        copy.pos = at[k];
        copy.dir = dir;
        s.emitters[k] = emitter_create(parent, &copy, nullptr, nullptr, true);
    }
    s.muzzle = muzzle;
    s.dir = dir;
    ring = (ring + 1) % YOUFIRED_SLOTS;
    return slot;
}

void youfired_set_active(int slot, bool on) {
    if (!valid_slot(slot)) return;
    particle_emitter **pair = pair_of(slots[slot]);
    if (!pair) return;
    for (int k = 0; k < 2; k++) {
        if (on)
            emitter_start(pair[k]);
        else
            emitter_stop(pair[k]);
    }
}

// Only stores the aim; youfired_emitters_do_frame passes it to the emitters of the current mode.
void youfired_set_pos(int slot, const vector &muzzle, const vector &dir) {
    if (!valid_slot(slot)) return;
    youfired_slot &s = slots[slot];
    if (!s.emitters[0] || !s.emitters[1]) return;
    s.muzzle = muzzle;
    vector_normalized_safe(s.dir, dir);
}

// Clears the pointers, so stopping a slot twice or stopping an empty one does nothing.
void youfired_stop(int slot) {
    if (!valid_slot(slot)) return;
    for (particle_emitter *&e : slots[slot].emitters) {
        if (e) {
            emitter_stop(e);
            emitter_delete(e);
        }
        e = nullptr;
    }
}

void youfired_emitters_do_frame() {
    for (youfired_slot &s : slots) {
        particle_emitter **pair = pair_of(s);
        if (!pair) continue;
        for (int k = 0; k < 2; k++) {
            // The place is set before the emitter runs, so this frame's particles start from the
            // latest stored muzzle.
            emitter_set_pos(pair[k], s.muzzle, s.dir);
            emitter_do_frame(pair[k]);
        }
    }
}

// The index follows the order of youfired_names; null for a bad slot or index, or where no emitter
// was made.
particle_emitter *youfired_emitter(int slot, int which) {
    return valid_slot(slot) && which >= 0 && which < 4 ? slots[slot].emitters[which] : nullptr;
}
