#pragma once

// Interaction pairs: when an object is complete it is classified once
// against every older object, and the pairs that may touch are kept with
// flags that choose their collision routine. Each physics pass walks only
// these pairs.

#include "gamesrc/object/object.h"

#include <cstdint>

// Pair flags.
enum : uint32_t {
    PAIR_WIDE_SHOT = 0x1, // a wide projectile: dropped once the other lies behind it
    PAIR_MESH_A = 0x2,    // contact against a's mesh
    PAIR_MESH_B = 0x4,    // contact against b's mesh
    PAIR_DEBRIS_A = 0x8,  // a is debris: against its solid
    PAIR_DEBRIS_B = 0x10, // b is debris: against its solid
    PAIR_ENTITIES = 0x20, // two entities
};

constexpr int OBJ_MAX_PAIRS = 2048;

struct obj_pair {
    obj_pair *next = nullptr;
    object *a = nullptr; // the object whose classification built the pair
    object *b = nullptr;
    uint32_t flags = 0;
    // The active list backwards, and each object's own pairs ([0] of a,
    // [1] of b) in the active list's order: a pair leaves in place, and an
    // object's pairs are found without walking everyone's.
    obj_pair *prev = nullptr;
    obj_pair *next_of[2] = {nullptr, nullptr};
    obj_pair *prev_of[2] = {nullptr, nullptr};
};

// Start-up: every pair free.
void obj_pair_init();
// The object is complete (or shown): pairs with every object of obj_list.
void obj_notify_changed(object *o);
// A made object with pairs joins them now, unless its pairs wait for it
// to be shown (OF_PAIRS_PENDING).
void obj_pairs_join(object *o);
bool obj_pair_add(object *a, object *b);
// True when the pair is refused; else flags holds the pair's flags.
bool obj_pair_classify(object *a, object *b, uint32_t &flags);
// Frees every pair of the object.
void obj_interaction_remove(object *o);
// One physics pass over the pairs.
void obj_collide_objects();
// Whether o lies ahead of projectile w (and, with team checking, may be hit).
bool obj_pair_in_front(object *w, object *o, bool team_check);
// The four planes of a wide projectile's cone ahead, kept per projectile.
void obj_pair_weapon_planes(object *w);

obj_pair *obj_pair_first();
// The pairs of one object, in the active list's order.
obj_pair *obj_pair_first_of(const object *o);
inline obj_pair *obj_pair_next_of(const obj_pair *p, const object *o) {
    return p->next_of[p->a == o ? 0 : 1];
}
// The pair's place in the pool, 0 to OBJ_MAX_PAIRS - 1: for what other
// modules keep about a pair.
int obj_pair_index(const obj_pair *p);
int obj_pair_count();
// Pairs a full pool could not take since start-up.
int obj_pair_refused_full();
