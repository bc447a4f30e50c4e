/*
 * Cuts the triangles of a mesh against a box and keeps the pieces as a textured decal. Creating a
 * decal takes a record from the free ring, runs the chosen submeshes through the clipper and
 * stores each surviving polygon with its texture coordinates. Records, polygons and vertices live
 * in fixed arrays and move between free and used rings, with a counter for each pool that must
 * change together with its ring. A decal ends when its owner frees it; losing its mesh only
 * empties it.
 */
#include "gamesrc/effects/mesh_decal.h"

#include "ysdk/ca/character.h"
#include "ysdk/containers/ring.h"
#include "ysdk/mesh/mesh.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/gr/gr_clip.h"

namespace {

mesh_decal decals[MESH_DECAL_COUNT];
mesh_decal_poly polys[MESH_DECAL_POLY_COUNT];
mesh_decal_vertex verts[MESH_DECAL_VERTEX_COUNT];
mesh_decal *free_decals = nullptr, *used_decals = nullptr;
mesh_decal_poly *free_polys = nullptr;
mesh_decal_vertex *free_verts = nullptr;
int decals_free = 0, polys_free = 0, verts_free = 0;
bool ready = false;

// Points on the side the normal points to give a positive distance.
plane plane_through(const vector &normal, const vector &point) {
    return {normal, -vector_dot(normal, point)};
}

// Gives back the decal's polygons and their vertices.
void drop_polys(mesh_decal *d) {
    // Vertices go back before their polygon, because the polygon holds the only link to them. Each
    // removal moves the ring head on, and the loops end when it is null.
    while (mesh_decal_poly *p = d->polys) {
        while (mesh_decal_vertex *v = p->verts) {
            ring_remove(p->verts, v);
            ring_append(free_verts, v);
            verts_free++;
        }
        ring_remove(d->polys, p);
        ring_append(free_polys, p);
        polys_free++;
    }
}

// Keeps a clipped polygon when the pools can hold it whole.
void store(mesh_decal *d, const vector *points, int n, const mesh_decal_info &in) {
    // Both pools are checked before anything is taken, so a polygon is stored whole or not at all.
    // When the pools run low a decal can therefore lack some of its pieces.
    if (!free_polys || verts_free < n) return;
    mesh_decal_poly *p = free_polys;
    ring_remove(free_polys, p);
    polys_free--;
    p->verts = nullptr;
    // Maps the square of side 2 * size onto 0..1. With size 0.06, an offset of -0.06 along the
    // right vector gives u = 0, the start point 0.5 and +0.06 gives 1.
    const float k = 1.0f / (2.0f * in.size);
    for (int i = 0; i < n; i++) {
        mesh_decal_vertex *v = free_verts;
        ring_remove(free_verts, v);
        verts_free--;
        vector local;
        vector_rotate(local, points[i] - in.start, in.orient);
        v->pos = points[i];
        v->u = local.x * k + 0.5f;
        v->v = local.y * k + 0.5f;
        ring_append(p->verts, v);
    }
    ring_append(d->polys, p);
}

// Works on the first level of detail only. A submesh without it, or a batch missing positions,
// normals or triangles, is passed over without an error.
void clip_submesh(mesh_decal *d, const mesh_lod_set *set, const vector &toward_start,
                  const plane *planes, const mesh_decal_info &in) {
    if (!set || set->lod_count < 1 || !set->lods[0]) return;
    for (const mesh_batch &b : set->lods[0]->batches) {
        if (!b.positions || !b.normals || !b.triangles) continue;
        for (int t = 0; t < b.triangle_count; t++) {
            const mesh_triangle &tri = b.triangles[t];
            // The normal of the first corner decides for the whole triangle, and an exactly
            // sideways one counts as front. With neither the front nor the back flag set, no
            // triangle is taken.
            const bool facing = vector_dot(toward_start, b.normals[tri.v[0]]) >= 0.0f;
            if (!(in.flags & (facing ? MESH_DECAL_FRONT : MESH_DECAL_BACK))) continue;
            // Batch positions are relative to the set's centre; adding it brings them into the
            // mesh coordinates of the box planes.
            const vector corners[3] = {b.positions[tri.v[0]] + set->centre,
                                       b.positions[tri.v[1]] + set->centre,
                                       b.positions[tri.v[2]] + set->centre};
            vector out[POLY_CLIP_MAX_POINTS];
            // Each plane can add one corner to a convex polygon, so a triangle cut by all six can
            // end up with as many as 9 points.
            const int n = poly_clip_planes(3, corners, out, planes, 6);
            if (n > 0) store(d, out, n, in);
        }
    }
}

} // namespace

void mesh_decal_init() {
    // Everything goes back to the free rings whatever its state, so decals handed out earlier must
    // not be used or freed afterwards.
    free_decals = used_decals = nullptr;
    free_polys = nullptr;
    free_verts = nullptr;
    for (mesh_decal &d : decals) {
        d.bitmap = -1;
        d.polys = nullptr;
        d.mesh = nullptr;
        ring_append(free_decals, &d);
    }
    for (mesh_decal_poly &p : polys)
        ring_append(free_polys, &p);
    for (mesh_decal_vertex &v : verts)
        ring_append(free_verts, &v);
    decals_free = MESH_DECAL_COUNT;
    polys_free = MESH_DECAL_POLY_COUNT;
    verts_free = MESH_DECAL_VERTEX_COUNT;
    ready = true;
}

mesh_decal *mesh_decal_create(const mesh_decal_info &in) {
    if (!ready) mesh_decal_init();
    // The size must be above zero because store divides by it.
    if (!free_decals || !in.mesh || !(in.size > 0.0f)) return nullptr;
    const vector &a = in.start, &r = in.orient.rvec, &u = in.orient.uvec, &f = in.orient.fvec;
    const float s = in.size;
    // The slab between start and end along f, and the square of side 2s
    // around the start across it.
    const plane planes[6] = {plane_through(-f, a),         plane_through(f, in.end),
                             plane_through(-r, a - r * s), plane_through(r, a + r * s),
                             plane_through(u, a + u * s),  plane_through(-u, a - u * s)};
    // The record joins the used ring before clipping, so that mesh_decal_free can undo it below if
    // nothing was stored.
    mesh_decal *d = free_decals;
    ring_remove(free_decals, d);
    ring_append(used_decals, d);
    decals_free--;
    d->polys = nullptr;
    vector toward_start;
    vector_normalized_safe(toward_start, a - in.end);
    const static_mesh &m = *in.mesh;
    for (int k = 0; k < m.submeshes_read; k++) {
        // Without the part flag all submeshes are tried, and in.part is ignored.
        if ((in.flags & MESH_DECAL_PART) && k != in.part) continue;
        clip_submesh(d, m.submeshes[size_t(k)].lod_set, toward_start, planes, in);
    }
    // Also reached when triangles lay in the box but the polygon or vertex pool could not hold any
    // of them.
    if (!d->polys) {
        mesh_decal_free(d);
        return nullptr;
    }
    d->bitmap = in.bitmap;
    d->mesh = in.mesh;
    return d;
}

void mesh_decal_free(mesh_decal *d) {
    if (!d) return;
    // An emptied decal passes through here without harm, since its polygon ring is already null.
    drop_polys(d);
    d->bitmap = -1;
    d->mesh = nullptr;
    ring_remove(used_decals, d);
    ring_append(free_decals, d);
    decals_free++;
}

const static_mesh *mesh_decal_mesh_of(const ymesh *m) {
    // A character yields the mesh of its base_character data, or null while it has none.
    if (!m) return nullptr;
    if (m->kind == YMESH_STATIC) return static_cast<const static_mesh *>(m->instance);
    if (m->kind == YMESH_CHARACTER && m->data)
        return static_cast<const base_character *>(m->data)->mesh;
    return nullptr;
}

void mesh_decal_mesh_freed(const static_mesh *m) {
    // The records stay in the used ring, so the walk is not disturbed, and each owner must still
    // free its own. The mesh pointer is only compared, never followed.
    if (mesh_decal *d = used_decals) do {
            if (d->mesh == m) {
                drop_polys(d);
                d->mesh = nullptr;
            }
            d = d->next;
        } while (d != used_decals);
}

int mesh_decal_free_count() {
    return decals_free;
}

int mesh_decal_poly_free_count() {
    return polys_free;
}

int mesh_decal_vertex_free_count() {
    return verts_free;
}
