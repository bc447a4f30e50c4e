/*
 * Decides which objects may touch, keeps the accepted pairs in a fixed pool and sends each one to
 * its collision routine. obj_pair_init has to run first, since it fills the free list that
 * obj_pair_add draws from. obj_notify_changed offers an object's possible partners to
 * obj_pair_add, which asks obj_pair_classify and links an accepted pair into the active list and
 * into the list of both objects. obj_collide_objects then walks the active list, and
 * obj_interaction_remove hands an object's pairs back to the free list. The per-object lists and
 * cone planes are keyed by table slot, so they depend on the object still being in obj_table.
 */
#include "gamesrc/object/obj_pair.h"

#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/object/clutter_head.h"
#include "gamesrc/object/entity_head.h"
#include "gamesrc/object/obj_collide.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/obj_internal.h"
#include "gamesrc/object/phys_entity.h"
#include "gamesrc/object/phys_hooks.h"
#include "gamesrc/object/trigger_head.h"
#include "gamesrc/object/weapon_head.h"
#include "ysdk/os/stand_in.h"

namespace {

// Once obj_pair_init has run, a pair in the pool is either on free_list or on active_list. Both
// lists run through the same next field, so a pair must leave one before it joins the other.
obj_pair pool[OBJ_MAX_PAIRS];
obj_pair *free_list = nullptr;
obj_pair *active_list = nullptr;
int active_count = 0;
int refused_full = 0;
// Each object's own pairs, by table slot.
obj_pair *pairs_of[OBJ_MAX_OBJECTS];

// The cone ahead of each wide projectile, by table slot: the planes of one
// projectile must not be those of the next one fired.
plane weapon_planes[OBJ_MAX_OBJECTS][4];
// The full handle the planes in a slot were made for, or -1. The handle carries a sequence above
// the slot number, so planes left by an earlier object in the slot are not taken for those of its
// successor.
obj_handle planes_owner[OBJ_MAX_OBJECTS];

// Sets only the forward link. The free list needs no more; link sets prev itself for the active
// list.
void push(obj_pair *&list, obj_pair *p) {
    p->next = list;
    list = p;
}

// The object's slot, when it holds the object.
int slot_of(const object *o) {
    // The low 16 bits are the slot: handle 0x00030005 gives slot 5. Comparing the table entry with
    // o rejects an object whose slot is empty or now holds another.
    const int slot = int(uint32_t(o->handle) & 0xFFFFu);
    return o->handle >= 0 && slot < OBJ_MAX_OBJECTS && obj_detail::obj_table[slot] == o ? slot : -1;
}

// Which of the pair's objects o is: 0 for a, 1 for b.
int side(const obj_pair *p, const object *o) {
    // Whatever is not a counts as b, so o must be one of the two.
    return p->a == o ? 0 : 1;
}

// At the heads of the active list and of both objects' own lists.
void link(obj_pair *p) {
    p->prev = nullptr;
    push(active_list, p);
    if (p->next) p->next->prev = p;
    active_count++;
    for (int k = 0; k < 2; k++) {
        const object *o = k ? p->b : p->a;
        const int slot = slot_of(o);
        p->prev_of[k] = p->next_of[k] = nullptr;
        // An object outside the table gets no list of its own; for its side, the pair can then be
        // found only through the active list.
        if (slot < 0) continue;
        obj_pair *head = pairs_of[slot];
        p->next_of[k] = head;
        // The old head may hold o on the other side from p, so its back link is chosen by side and
        // not by k. If o is b in p but a in head, k is 1 and head->prev_of[0] is the link to set.
        if (head) head->prev_of[side(head, o)] = p;
        pairs_of[slot] = p;
    }
}

// Unlinks p from every list back to the free list; the pair that followed
// it in the active list.
obj_pair *release(obj_pair *p) {
    // Read before the pair is cleared below, because callers continue their walk from this value.
    obj_pair *next = p->next;
    if (p->prev)
        p->prev->next = next;
    else
        active_list = next;
    if (next) next->prev = p->prev;
    active_count--;
    for (int k = 0; k < 2; k++) {
        const object *o = k ? p->b : p->a;
        obj_pair *before = p->prev_of[k], *after = p->next_of[k];
        // With no pair before it, p should be the head of o's list. The head moves on only if it
        // really is p, so a list that p never joined stays as it is.
        if (before)
            before->next_of[side(before, o)] = after;
        else if (const int slot = slot_of(o); slot >= 0 && pairs_of[slot] == p)
            pairs_of[slot] = after;
        if (after) after->prev_of[side(after, o)] = before;
    }
    *p = obj_pair{};
    push(free_list, p);
    return next;
}

bool is_player(const object *o) {
    return o->flags & OF_PLAYER;
}

float reach(const object *o) {
    return o->physics_info.reach;
}

bool split_screen() {
    return splitscreen_active();
}

bool parent_is_player(const object *w) {
    return obj_handle_is_player_obj(w->parent_handle);
}

bool has_class(const object *o) {
    return o->type_class != nullptr;
}

// The vehicle rule: a pair when the entity is a vehicle and the other is
// not tiny.
bool vehicle_rule(object *entity, object *other) {
    return obj_entity_is_vehicle(entity) && reach(other) > 0.5f;
}

bool trigger_wants(object *t, object *o) {
    // Triggers with this flag get no pairs at all. Modes without a case below accept any object
    // here; obj_collide_objects tests TRIGGER_MODE_LINKED further once one of the two moves.
    if (obj_trigger_flags_of(t) & TRIGGER_USE_LINKED) return false;
    switch (obj_trigger_mode_of(t)) {
    case 0:
        return is_player(o);
    case 3:
        return !is_player(o);
    case 4:
        return o->type != OBJ_ENTITY || obj_entity_is_vehicle(o);
    default:
        return true;
    }
}

// Entity a (the player's, when one is) meets entity b.
bool entity_pair(object *a, object *b, uint32_t &flags) {
    // p is the player on either side of the pair, and mesh_flag names the side of o. For a player
    // of reach 1, a non-vehicle of reach 0.5 or less is refused, one above 0.5 and up to 2 gets
    // PAIR_ENTITIES, and a larger one or a vehicle is met by its mesh.
    auto player_meets = [&](object *p, object *o, uint32_t mesh_flag) {
        if (o->flags & OF_NO_PLAYER_COLLIDE) return false;
        if (!obj_entity_is_vehicle(o) && reach(o) <= 2.0f * reach(p)) {
            if (reach(p) >= 2.0f * reach(o)) return false;
            flags = PAIR_ENTITIES;
            return true;
        }
        // Flags of 0 still make a pair; it ends in the plain collide_object_object branch of the
        // physics pass.
        flags = o->name == "Sea_Creature" ? 0 : mesh_flag;
        return true;
    };
    if (is_player(a)) return player_meets(a, b, PAIR_MESH_B);
    if (is_player(b)) return player_meets(b, a, PAIR_MESH_A);
    if (obj_entity_is_vehicle(a) || obj_entity_is_vehicle(b)) return true;
    // An unset hook counts as no wide weapon, which leaves the decision to the collide flags and
    // the reach of 2 below.
    bool wa = obj_phys.entity_has_wide_weapon && obj_phys.entity_has_wide_weapon(a);
    bool wb = obj_phys.entity_has_wide_weapon && obj_phys.entity_has_wide_weapon(b);
    if (wa) return !wb;
    if (wb) return false;
    return (a->physics_info.flags & PF_ENTITY_COLLIDE) &&
           (b->physics_info.flags & PF_ENTITY_COLLIDE) && (reach(a) >= 2.0f || reach(b) >= 2.0f);
}

bool projectile_entity(object *w, object *e, uint32_t mesh_flag, uint32_t &flags) {
    // A shot never pairs with the entity that fired it, nor with one riding a vehicle.
    if (obj_entity_rides_vehicle(e) || w->parent_handle == e->handle ||
        !obj_pair_in_front(w, e, true))
        return false;
    // Only shots whose parent is a player are tested against the mesh; the others keep no mesh
    // flag and go to collide_object_object.
    if (parent_is_player(w)) flags |= mesh_flag;
    return true;
}

bool projectile_debris(object *w, object *d, uint32_t debris_flag, uint32_t &flags) {
    if (!has_class(d) || !obj_pair_in_front(w, d, true)) return false;
    // Set for narrow shots too, so the physics pass drops this pair once the debris lies behind
    // the shot. Debris of reach 0.6 is then met by its solid, 0.3 by collide_object_object, and
    // 0.05 or less is refused.
    flags = PAIR_WIDE_SHOT;
    if (reach(d) > 0.5f) {
        flags |= debris_flag;
        return true;
    }
    return reach(d) > 0.05f;
}

bool projectile_clutter(object *w, object *c, uint32_t mesh_flag, uint32_t &flags) {
    if (obj_clutter_is_riot_shield(c)) {
        if (c->parent_handle == w->parent_handle) return false;
        object *holder = obj_from_handle(c->parent_handle);
        // The test for -1 keeps a holder without a host from matching a shot without a parent, as
        // both handles would then be -1.
        if (holder && holder->host_handle != -1 && holder->host_handle == w->parent_handle)
            return false;
    }
    if (!obj_pair_in_front(w, c, true)) return false;
    if (reach(c) > 0.2f) {
        flags |= mesh_flag;
        return true;
    }
    // Clutter of reach above 0 and up to 0.2 pairs only with shots of a player, and without the
    // mesh flag.
    if (reach(c) <= 0.0f) return false;
    return parent_is_player(w);
}

bool projectile_trigger(object *w, object *t) {
    return parent_is_player(w) && (obj_trigger_flags_of(t) & TRIGGER_WEAPON) &&
           obj_pair_in_front(w, t, true);
}

bool projectile_corpse(object *w, object *c, uint32_t mesh_flag, uint32_t &flags) {
    if (!obj_pair_in_front(w, c, true) || !(c->radius > 1.5f || parent_is_player(w))) return false;
    flags |= mesh_flag;
    return true;
}

// The types each type may be paired with when it is the newer object (a):
// every other combination the classification refuses.
constexpr uint32_t bit(int type) {
    return 1u << type;
}
// Rows are indexed by the type of the object being paired. obj_notify_changed walks only the lists
// named here, so a new rule in obj_pair_classify has no effect through it until its bit is set. An
// item, for example, is offered to entities alone.
constexpr uint32_t partners[OBJ_NUM_TYPES] = {
    // entity
    bit(OBJ_ENTITY) | bit(OBJ_ITEM) | bit(OBJ_WEAPON) | bit(OBJ_DEBRIS) | bit(OBJ_CLUTTER) |
        bit(OBJ_TRIGGER) | bit(OBJ_CORPSE),
    // item
    bit(OBJ_ENTITY),
    // weapon projectile
    bit(OBJ_ENTITY) | bit(OBJ_WEAPON) | bit(OBJ_DEBRIS) | bit(OBJ_CLUTTER) | bit(OBJ_TRIGGER) |
        bit(OBJ_CORPSE),
    // debris
    bit(OBJ_ENTITY) | bit(OBJ_WEAPON) | bit(OBJ_CLUTTER),
    // clutter
    bit(OBJ_ENTITY) | bit(OBJ_WEAPON),
    // trigger
    bit(OBJ_ENTITY) | bit(OBJ_WEAPON),
    // event, corpse, mover, mover brush, glare
    0,
    bit(OBJ_ENTITY) | bit(OBJ_WEAPON),
    0,
    0,
    0,
};
// The rows go by position, so renumbering the types would silently shift them; these three values
// pin the ends and the corpse row.
static_assert(OBJ_ENTITY == 0 && OBJ_CORPSE == 7 && OBJ_GLARE == 10);

} // namespace

void obj_pair_init() {
    free_list = active_list = nullptr;
    // Pushing from the last to the first leaves pool[0] at the head, so the first pair taken has
    // index 0.
    for (int i = OBJ_MAX_PAIRS - 1; i >= 0; i--) {
        pool[i] = obj_pair{};
        push(free_list, &pool[i]);
    }
    active_count = 0;
    refused_full = 0;
    for (obj_handle &h : planes_owner)
        h = -1;
    for (obj_pair *&p : pairs_of)
        p = nullptr;
}

obj_pair *obj_pair_first() {
    return active_list;
}

obj_pair *obj_pair_first_of(const object *o) {
    const int slot = o ? slot_of(o) : -1;
    return slot >= 0 ? pairs_of[slot] : nullptr;
}

// p must point into the pool, since the index is plain pointer distance.
int obj_pair_index(const obj_pair *p) {
    return int(p - pool);
}

int obj_pair_count() {
    return active_count;
}

int obj_pair_refused_full() {
    return refused_full;
}

void obj_pair_weapon_planes(object *w) {
    int slot = w->handle & 0xFFFF;
    if (w->handle < 0 || slot >= OBJ_MAX_OBJECTS) return;
    float speed = projectile_speed(w);
    float s = speed != 0.0f ? 10.0f / speed : 0.0f;
    const matrix &m = w->physics_info.cur_orient;
    // Each normal leans forward by s, so the space in front of all four planes is a pyramid that
    // opens along fvec. At speed 20, s is 0.5, and 10 units ahead it reaches 5 to each side; a
    // faster shot gets a narrower one. At speed 0 the planes close on the flight axis, leaving
    // only the margin added in obj_pair_in_front.
    vector normals[4] = {m.fvec * s + m.rvec, m.fvec * s - m.rvec, m.fvec * s + m.uvec,
                         m.fvec * s - m.uvec};
    for (int i = 0; i < 4; i++) {
        vector n = normals[i];
        vector_normalize_safe(n);
        plane_from_normal_point(weapon_planes[slot][i], n, w->physics_info.cur_pos);
    }
    planes_owner[slot] = w->handle;
}

bool obj_pair_in_front(object *w, object *o, bool team_check) {
    // Measured along the shot's forward axis; an object exactly level with the shot gives 0 and
    // still counts as ahead.
    if (vector_dot(o->pos - w->pos, w->physics_info.cur_orient.fvec) < 0.0f) return false;
    if (!team_check) return true;
    object *parent = obj_from_handle(w->parent_handle);
    // A shot from a team 0 entity passes other team 0 entities, except the one its parent is
    // targeting at this moment. Without the hook the target is -1 and none is excepted.
    if (parent && parent->type == OBJ_ENTITY && parent->team == 0 && o->type == OBJ_ENTITY &&
        o->team == 0) {
        obj_handle target = obj_phys.entity_target ? obj_phys.entity_target(parent) : -1;
        if (o->handle != target) return false;
    }
    if (!projectile_is_wide(w)) return true;
    int slot = w->handle & 0xFFFF;
    // When no planes were made for this very handle, the cone test is skipped and the object is
    // accepted.
    if (w->handle < 0 || slot >= OBJ_MAX_OBJECTS || planes_owner[slot] != w->handle) return true;
    // Reaches of 1 and 2 give a margin of 3: the object is refused only when its centre lies more
    // than 3 behind a plane.
    float margin = reach(w) + reach(o);
    for (const plane &pl : weapon_planes[slot])
        if (plane_dist(pl, o->physics_info.cur_pos) < -margin) return false;
    return true;
}

// General refusals come first, then the rules by type. Either object may be a, so most rules stand
// twice with the A and B flags swapped, and a change to one usually needs its mirror. On a refusal
// flags is always 0.
bool obj_pair_classify(object *a, object *b, uint32_t &flags) {
    flags = 0;
    if (!a || !b || a == b) return true;
    if (!((a->physics_info.flags | b->physics_info.flags) & PF_PAIRS)) return true;
    if ((a->flags & OF_WEAPONS_ONLY) && b->type != OBJ_WEAPON) return true;
    if ((b->flags & OF_WEAPONS_ONLY) && a->type != OBJ_WEAPON) return true;
    // In a net game or split screen hidden objects do get pairs; the physics pass then skips their
    // contacts while they are hidden, though trigger touches still go through.
    if (!game_in_netgame() && !split_screen() && ((a->flags | b->flags) & OF_HIDDEN)) return true;
    object *shot = a->type == OBJ_WEAPON ? a : b->type == OBJ_WEAPON ? b : nullptr;
    if (shot && projectile_is_wide(shot)) flags |= PAIR_WIDE_SHOT;
    bool ok = false;
    switch (a->type) {
    case OBJ_ENTITY:
        switch (b->type) {
        case OBJ_ENTITY:
            ok = entity_pair(a, b, flags);
            break;
        case OBJ_ITEM:
            ok = is_player(a) || game_in_netgame() || split_screen();
            break;
        case OBJ_WEAPON:
            ok = projectile_entity(b, a, PAIR_MESH_A, flags);
            break;
        case OBJ_DEBRIS:
            if (is_player(a) && has_class(b)) {
                if (reach(b) > 1.0f) flags |= PAIR_DEBRIS_B;
                ok = reach(b) > 0.5f;
            } else {
                ok = vehicle_rule(a, b);
            }
            break;
        case OBJ_CLUTTER:
            if (is_player(a)) {
                if (b->parent_handle == a->handle) break;
                if (reach(b) > 0.5f) flags |= PAIR_MESH_B;
                ok = true;
            } else {
                ok = vehicle_rule(a, b);
            }
            break;
        case OBJ_TRIGGER:
            ok = trigger_wants(b, a);
            break;
        case OBJ_CORPSE:
            ok = is_player(a) && (b->physics_info.flags & PF_ENTITY_COLLIDE);
            if (ok) flags |= PAIR_MESH_B;
            break;
        default:
            break;
        }
        break;
    case OBJ_ITEM:
        ok = b->type == OBJ_ENTITY && (is_player(b) || game_in_netgame() || split_screen());
        break;
    case OBJ_WEAPON:
        switch (b->type) {
        case OBJ_ENTITY:
            ok = projectile_entity(a, b, PAIR_MESH_B, flags);
            break;
        case OBJ_WEAPON:
            // Two projectiles pair only if one is a remote charge, which the other must have in
            // front of it and meets by mesh. If both are charges, a takes that part.
            if (projectile_is_remote_charge(a)) {
                ok = obj_pair_in_front(b, a, true);
                if (ok) flags |= PAIR_MESH_A;
            } else if (projectile_is_remote_charge(b)) {
                ok = obj_pair_in_front(a, b, true);
                if (ok) flags |= PAIR_MESH_B;
            }
            break;
        case OBJ_DEBRIS:
            ok = projectile_debris(a, b, PAIR_DEBRIS_B, flags);
            break;
        case OBJ_CLUTTER:
            ok = projectile_clutter(a, b, PAIR_MESH_B, flags);
            break;
        case OBJ_TRIGGER:
            ok = projectile_trigger(a, b);
            break;
        case OBJ_CORPSE:
            ok = projectile_corpse(a, b, PAIR_MESH_B, flags);
            break;
        default:
            break;
        }
        break;
    case OBJ_DEBRIS:
        switch (b->type) {
        case OBJ_ENTITY:
            if (is_player(b) && has_class(a)) {
                if (reach(a) > 1.0f) flags |= PAIR_DEBRIS_A;
                ok = reach(a) > 0.5f;
            } else {
                ok = vehicle_rule(b, a);
            }
            break;
        case OBJ_WEAPON:
            if (!has_class(a) || !obj_pair_in_front(b, a, true)) break;
            if (reach(a) > 0.5f) flags |= PAIR_DEBRIS_A;
            ok = reach(a) > 0.05f;
            break;
        case OBJ_CLUTTER:
            ok = true;
            break;
        default:
            break;
        }
        break;
    case OBJ_CLUTTER:
        switch (b->type) {
        case OBJ_ENTITY:
            if (is_player(b)) {
                if (a->parent_handle == b->handle) break;
                if (reach(a) > 0.5f) flags |= PAIR_MESH_A;
                ok = true;
            } else {
                ok = vehicle_rule(b, a);
            }
            break;
        case OBJ_WEAPON:
            ok = projectile_clutter(b, a, PAIR_MESH_A, flags);
            break;
        default:
            break;
        }
        break;
    case OBJ_TRIGGER:
        if (b->type == OBJ_ENTITY) ok = trigger_wants(a, b);
        if (b->type == OBJ_WEAPON) ok = projectile_trigger(b, a);
        break;
    case OBJ_CORPSE:
        if (b->type == OBJ_ENTITY) {
            ok = is_player(b) && (a->physics_info.flags & PF_ENTITY_COLLIDE);
            if (ok) flags |= PAIR_MESH_A;
        } else if (b->type == OBJ_WEAPON) {
            ok = projectile_corpse(b, a, PAIR_MESH_A, flags);
        }
        break;
    default:
        break;
    }
    if (!ok) flags = 0;
    return !ok;
}

// Does not look for an existing pair of the same two objects, so calling it again for them adds a
// second one.
bool obj_pair_add(object *a, object *b) {
    uint32_t flags;
    if (obj_pair_classify(a, b, flags)) return false;
    if (!free_list) {
        // Kept silent for the game, counted for whoever looks.
        refused_full++;
        return false;
    }
    obj_pair *p = free_list;
    // Taken off the free list before link, which overwrites next.
    free_list = p->next;
    p->a = a;
    p->b = b;
    p->flags = flags;
    link(p);
    return true;
}

void obj_notify_changed(object *o) {
    // The planes must exist before the pairs are made, because classification reads them through
    // obj_pair_in_front.
    if (o->type == OBJ_WEAPON && projectile_is_wide(o)) obj_pair_weapon_planes(o);
    if (o->type < 0 || o->type >= OBJ_NUM_TYPES) return;
    // Only the lists of the types it may pair with, taken together in the
    // order of obj_list, so that the pairs are made in the same order as by
    // a walk over every object.
    object *next[OBJ_NUM_TYPES];
    int lists = 0;
    for (int t = 0; t < OBJ_NUM_TYPES; t++)
        if (partners[o->type] & (1u << t))
            if (object *first = obj_type_first(t)) next[lists++] = first;
    // Each round takes the list head with the lowest list_order: with heads at 4, 2 and 9 the
    // second goes first and its list moves on. o may meet itself here, and classification refuses
    // that.
    while (lists > 0) {
        int k = 0;
        for (int i = 1; i < lists; i++)
            if (next[i]->list_order < next[k]->list_order) k = i;
        object *other = next[k];
        // A list that has run out is replaced by the last one, which keeps the live heads packed
        // at the front.
        if (!(next[k] = obj_type_next(other))) next[k] = next[--lists];
        obj_pair_add(o, other);
    }
}

void obj_pairs_join(object *o) {
    if ((o->physics_info.flags & PF_PAIRS) && !(o->flags & OF_PAIRS_PENDING)) obj_notify_changed(o);
}

namespace {
STAND_IN(obj_interaction_remove, decltype(obj_interaction_remove));
} // namespace

void obj_interaction_remove(object *o) {
    if (auto fn = STAND_IN_OF(obj_interaction_remove)) return fn(o);
    // Its own pairs, in the active list's order; an object not in the
    // table (which no pair should hold) has the whole list looked through.
    if (const int slot = slot_of(o); slot >= 0) {
        // release moves the head of this list on, which is what ends the loop.
        while (obj_pair *p = pairs_of[slot])
            release(p);
    } else {
        for (obj_pair *p = active_list; p;)
            p = p->a == o || p->b == o ? release(p) : p->next;
    }
    int slot = o->handle & 0xFFFF;
    if (o->handle >= 0 && slot < OBJ_MAX_OBJECTS && planes_owner[slot] == o->handle)
        planes_owner[slot] = -1;
}

void obj_collide_objects() {
    for (obj_pair *p = active_list; p;) {
        object *a = p->a, *b = p->b;
        if (p->flags & PAIR_WIDE_SHOT) {
            object *shot = a->type == OBJ_WEAPON ? a : b;
            object *other = shot == a ? b : a;
            // Without the team check only the test for lying behind is repeated. The release is
            // lasting: a shot that turns back does not regain the pair unless it is classified
            // again.
            if (!obj_pair_in_front(shot, other, false)) {
                p = release(p);
                continue;
            }
        }
        bool moving = (a->physics_info.flags | b->physics_info.flags) & PF_MOVING;
        if (moving) {
            object *trigger = a->type == OBJ_TRIGGER ? a : b->type == OBJ_TRIGGER ? b : nullptr;
            if (trigger) {
                object *other = trigger == a ? b : a;
                // A linked trigger drops, for good, an object it does not link to, so this test is
                // not repeated on later passes.
                if (obj_trigger_mode_of(trigger) == TRIGGER_MODE_LINKED &&
                    !obj_trigger_links_object(trigger, other)) {
                    p = release(p);
                    continue;
                }
                if (obj_phys.trigger_touch) obj_phys.trigger_touch(trigger, other);
            } else if (a->host_handle != b->handle && b->host_handle != a->handle &&
                       !((a->flags | b->flags) & OF_HIDDEN)) {
                // The first matching flag wins. The mesh and type are checked again, so a pair
                // whose mesh is gone falls through to collide_object_object. The object whose mesh
                // or solid is used goes in as the second argument.
                uint32_t f = p->flags;
                if (f & PAIR_ENTITIES) {
                    bool run = obj_entity_motion_is_running(a) && obj_entity_motion_is_running(b);
                    if (run)
                        collide_entity_entity_running(a, b);
                    else
                        collide_object_object(a, b);
                } else if ((f & PAIR_MESH_B) && b->mesh) {
                    collide_object_object_response(a, b);
                } else if ((f & PAIR_MESH_A) && a->mesh) {
                    collide_object_object_response(b, a);
                } else if ((f & PAIR_DEBRIS_B) && b->type == OBJ_DEBRIS) {
                    collide_object_debris_solid(a, b);
                } else if ((f & PAIR_DEBRIS_A) && a->type == OBJ_DEBRIS) {
                    collide_object_debris_solid(b, a);
                } else {
                    collide_object_object(a, b);
                }
            }
        }
        // Read after the contact routine, so pairs made meanwhile, which enter at the head, wait
        // for the next pass; p must still be linked here.
        p = p->next;
    }
}
