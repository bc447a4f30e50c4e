#pragma once

// The game's collision questions: segments, rays and swept collision spheres
// against mover brushes, the level solid, the meshes of entities, clutter
// and corpses and the bodies an object is paired with; and the contact
// recording of each physics pass, which writes the earliest contact of a
// pass into the bodies' collide_info records.

#include "gamesrc/object/object.h"
#include "gamesrc/object/physics.h"

struct g_collide_hit;
struct g_solid;

// Collide flags of the line queries.
enum : int {
    CF_FIRST_HIT = 0x01,
    CF_SKIP_SEE_THROUGH = 0x02,
    CF_SKIP_FLAG7 = 0x04,
    CF_ALPHA_SEE_THROUGH = 0x08,
    CF_ALPHA_FLAG7 = 0x10,
    CF_SKIP_BREAKABLE = 0x20,
    CF_LIQUID = 0x40,
    CF_FLAG13 = 0x80,
};

// The result of collide_ray_pick.
struct pick_info {
    vector pos{0, 0, 0};
    float distance = 1e9f; // 1e9: nothing
    obj_handle handle = -1;
    g_face *face = nullptr;
};

// Half extents of the box that stands for an entity in a ray pick.
constexpr float PICK_HALF_WIDTH = 0.25f;
constexpr float PICK_HALF_HEIGHT = 0.85f;
constexpr float PICK_CROUCH_DROP = 0.425f;

int collide_flags_to_solid_filter(int flags);
void collide_info_copy(collide_info &dst, const collide_info &src);
void obj_sphere_list_add(varray<physics_sphere> &spheres, float x, float y, float z, float radius,
                         float value, float data);

// Segment against the mover brushes, then the level solid; info may be null.
// The nearest contact wins, its fraction along the whole segment.
bool collide_line_level(const vector &start, const vector &end, int flags, collide_info *info);
// Segment against the level solid alone; hit's fraction starts at 1.
bool collide_line_level_solid(const vector &start, const vector &end, int flags,
                              g_collide_hit &hit);
// Line of sight: true when the segment touches the mesh of an entity, clutter
// object or corpse (of reach at least min_radius), or the level; info gets
// the level's part.
bool collide_line_entities(const vector &start, const vector &end, float min_radius, int flags,
                           const object *ignore_a, const object *ignore_b, collide_info *info);
// Nearest level face or object along a ray.
bool collide_ray_pick(const vector &start, vector end, const object *ignore, pick_info &pick,
                      float radius);
// Sweeps the body's spheres (its orientation) from start to end against the
// mover brushes and the level; info's fraction is the limit.
bool collide_sphere_sweep(const vector &start, const vector &end, const physics_info &pinfo,
                          collide_info &info);
// Sweeps obj's spheres against the bodies it is paired with, but ignore.
bool collide_object_pairs_sweep(object *obj, const vector &start, const vector &end,
                                collide_info &info, const object *ignore);
// Where a point moving along the unit dir for info.fraction units first
// leaves a solid through a face's front; the distance travelled plus 0.02.
float collide_point_exit_solids(const vector &start, const vector &dir, collide_info &info);
// Whether p moving by v passes out through the plane from behind it; t the
// crossing fraction.
bool collide_point_move_plane(const vector &p, const vector &v, const plane &pl, float &t);

// ---- contact recording of a pass

// Two bodies, sphere against sphere.
bool collide_object_object(object *a, object *b);
// Two entities that both run: circles in the horizontal plane.
bool collide_entity_entity_running(object *a, object *b);
// Body a against the mesh of b.
bool collide_object_object_response(object *a, object *b);
// Body a against the solid that debris b carries.
bool collide_object_debris_solid(object *a, object *b);
// The piece of level a debris object carries instead of a mesh (its
// type_class); null for a mesh piece and for any other object.
inline g_solid *debris_solid(const object *o) {
    return o && o->type == OBJ_DEBRIS ? static_cast<g_solid *>(o->type_class) : nullptr;
}
// A body against the mover brushes and the level; contacts within 0.01 of
// the earliest are merged.
bool collide_object_world(object *obj);

constexpr int COLLIDE_WORLD_MAX_CONTACTS = 16;
constexpr float COLLIDE_WORLD_MERGE = 0.01f;
