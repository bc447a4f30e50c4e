#pragma once

// Where the objects that line and range queries look for (entities,
// clutter, corpses) stand, on a grid of the level's floor plan, so that a
// query looks at the objects near its line or point and not at all of
// them. The object frame keeps it: it is filled when the objects' own
// updates begin (where the AI makes its sight lines and choices), follows
// objects made, moved by hand or deleted while they run, and is put away
// when they end; outside that span it answers nothing and callers walk
// their lists.
//
//   object *found[OBJ_MAX_OBJECTS];
//   if (obj_index_ready()) n = obj_index_along(from, to, OBJ_INDEX_ENTITIES, found);

#include "ysdk/math/vector.h"

#include <cstdint>

struct object;

// Type masks of the queries.
constexpr uint32_t OBJ_INDEX_ENTITIES = 1u << 0; // OBJ_ENTITY
constexpr uint32_t OBJ_INDEX_CLUTTER = 1u << 4;  // OBJ_CLUTTER
constexpr uint32_t OBJ_INDEX_CORPSES = 1u << 7;  // OBJ_CORPSE

// The object frame's span: every indexed object placed where it stands.
void obj_index_fill();
void obj_index_put_away();
bool obj_index_ready();

// An object made or moved by hand while the index is ready; one deleted.
void obj_index_place(object *o);
void obj_index_remove(object *o);

// The indexed objects of the types in mask that may touch the segment (a
// box around each object, with room for small moves, lies across it),
// each once, in no set order; out holds OBJ_MAX_OBJECTS. Callers test each
// one exactly.
int obj_index_along(const vector &a, const vector &b, uint32_t mask, object **out);
// Those whose position may lie within the square of the floor plan of
// half side r around centre, in the order of their type lists.
int obj_index_near(const vector &centre, float r, uint32_t mask, object **out);

// Queries answered and objects they handed out, for benchmarks and tests.
struct obj_index_counts {
    long queries = 0, candidates = 0;
};
const obj_index_counts &obj_index_get_counts();
