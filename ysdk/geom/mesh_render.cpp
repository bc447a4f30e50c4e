/*
 * Draws one submesh through Direct3D with transform, lighting and clipping done in software.
 * mesh_render settles the light colour, level of detail, light rig, textures and pose, then hands
 * one level to the static or the skinned draw. Both start an instance, call begin_draw for the
 * state that the batches share, and pass each batch to draw_batch, which picks triangles, fills
 * the shared vertex and index buffers and issues the draws. Scratch arrays and the light rig are
 * file-wide, so draws must not overlap and the rig must be set before vertices are lit. The shared
 * buffer cursors carry over from batch to batch and are wound back together.
 */
#include "ysdk/geom/mesh_render.h"

#include "ysdk/ca/ca_anim.h"
#include "ysdk/gr/directx/gr_direct3d.h"
#include "ysdk/gr/directx/gr_direct3d_texture.h"
#include "ysdk/gr/gr_3d.h"
#include "ysdk/gr/gr_clip.h"
#include "ysdk/mesh/mesh.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

// Besides limiting the levels in mesh_lod_choose, any value other than 0 makes mesh_light_setup
// leave out the dynamic light.
int mesh_detail_level = 0;
bool (*mesh_network_game)() = nullptr;
// Acts in three places: mesh_lod_choose returns level 0, the key light is made 1.5 times stronger,
// and its direction stays fixed to the mesh. The unlit flags and a level given in info->variant
// still take precedence for the level.
uint8_t mesh_force_full_detail = 0;
// Written by mesh_light_setup and read for each lit vertex by mesh_vertex_light, so it must hold
// the current mesh's lights until its draw is over.
mesh_light_rig mesh_rig;

namespace {

mesh_lighting_services lighting{};

const gr_mode unlit_mode = gr_mode_make(0, 0, 0, 3, 4, 0);
const gr_mode unlit_glow_mode = gr_mode_make(0, 0, 0, 2, 0, 0);
const gr_mode extra_pass_mode = gr_mode_make(2, 1, 2, 2, 1, 3);
const gr_mode skinned_mode = gr_mode_make(1, 2, 3, 3, 5, 0);

// View-space positions, clip codes and the guard-rectangle mark of one
// batch's vertices, by their number in the batch.
vector view_pos[MESH_BATCH_MAX_VERTICES];
// Indexed by batch vertex number, like view_pos, and valid only for vertices the current batch
// uses; other entries may be left from an earlier batch.
uint8_t view_codes[MESH_BATCH_MAX_VERTICES];
uint8_t outside[MESH_BATCH_MAX_VERTICES];
// The triangles of a batch that face the eye; the vertices they use, in
// batch order, and where each went in the shared buffer.
uint8_t faces_eye[MESH_BATCH_MAX_INDICES / 3 + 1];
int facing[MESH_BATCH_MAX_INDICES / 3 + 1];
uint16_t used[MESH_BATCH_MAX_VERTICES];
uint16_t sent_as[MESH_BATCH_MAX_VERTICES];
uint8_t is_used[MESH_BATCH_MAX_VERTICES];

// CLIP_TRIANGLES cuts triangles at the view volume and needs spare room in the buffers.
// DROP_AT_GUARD discards a whole triangle as soon as one corner reaches the guard rectangle or is
// not in front of the eye.
enum clip_rule { CLIP_TRIANGLES, DROP_AT_GUARD };

// Rounds to nearest by adding a half before truncating: 99.6 becomes 100.1 and then 100. The input
// must lie in 0..255, since nothing is clamped here.
uint8_t round_byte(float c) {
    return (uint8_t)(int)(c + 0.5f);
}

uint32_t argb(uint8_t r, uint8_t g, uint8_t b, int a) {
    return (uint32_t)(a & 0xFF) << 24 | (uint32_t)r << 16 | (uint32_t)g << 8 | b;
}

// The screen vertex of a view-space point.
void project(gr_d3d_vertex &o, float x, float y, float z) {
    // z must be above zero because of this division; draw_batch checks each corner of a clipped
    // piece before it calls this.
    const float w = 1.0f / z;
    o.x = gr_view.half_w * x * w + gr_view.centre_x;
    o.y = gr_view.centre_neg_half_h * y * w + gr_view.centre_y;
    o.z = gr_depth_scale(w);
    o.rhw = w * gr_direct3d_rhw_factor;
    o.specular = (uint32_t)gr_fog_byte(z) << 24;
}

} // namespace

// Needs n in the mesh's space, like the rig's directions. A light behind the surface has a
// negative dot product, which is held at 0 so that it cannot darken the others. The sum is capped
// at 255: key 200, fill 60 and ambient 30 on a channel, all at full strength, give 290 and are
// stored as 255.
void mesh_vertex_light(const vector *n, uint8_t *r, uint8_t *g, uint8_t *b) {
    const mesh_light_rig &rig = mesh_rig;
    const float fk = std::max(0.0f, vector_dot(*n, rig.key_dir));
    const float ff = std::max(0.0f, vector_dot(*n, rig.fill_dir));
    const float fd = std::max(0.0f, vector_dot(*n, rig.dynamic_dir));
    uint8_t *out[3] = {r, g, b};
    for (int ch = 0; ch < 3; ch++)
        *out[ch] = round_byte(std::min(255.0f, fk * rig.key[ch] + ff * rig.fill[ch] +
                                                   fd * rig.dynamic[ch] + rig.ambient[ch]));
}

namespace {

// Chosen once per batch as a template argument, so the vertex loop carries no run-time test for
// it. Given colours win over flat, and flat wins over lit, as fill_by_colour orders them.
enum colour_source { COLOUR_LIT, COLOUR_FLAT, COLOUR_GIVEN };

// What the vertex writer needs of one draw.
struct view_xform {
    matrix m; // the view rotation, scaled, in the instance's space
    // Minus the eye's dot product with each matrix row, so that row . p + offset equals row . (p -
    // eye) without subtracting the eye at each vertex.
    vector offset;
    bool perspective;
    uint8_t alpha;
    uint32_t flat;
    // In screen coordinates, compared with projected positions when triangles are dropped rather
    // than clipped.
    float guard_left, guard_right, guard_top, guard_bottom;
};

// Transforms, projects, codes and colours the used vertices of a batch into
// the shared buffer, one after the other; a shared vertex copies its source
// and keeps its own texture coordinates.
template <bool Clip, colour_source Colour>
void fill_vertices(const mesh_batch &b, const vector *positions, const vector *normals,
                   gr_d3d_vertex *out, const view_xform &x, float U, float V, const uint8_t *colors,
                   int count) {
    const matrix &m = x.m;
    const gr_view_info &view = gr_view;
    const float half_w = view.half_w, cx = view.centre_x, nhh = view.centre_neg_half_h,
                cy = view.centre_y, rhw_factor = gr_direct3d_rhw_factor;
    const float fog_scale = gr_screen.fog_scale;
    // The far plane is tested in perspective views alone; otherwise each vertex has the same
    // depth, flat_z.
    const bool far_on = view.perspective && view.far_clip_on;
    const float far_z = view.far_z;
    for (int j = 0; j < count; j++) {
        const int i = used[j];
        gr_d3d_vertex &o = out[j];
        int src = i;
        // A positive entry tells how many places back the vertex's source lies, and a source may
        // itself be a duplicate. With duplicates[5] = 2, duplicates[3] = 1 and duplicates[2] = 0
        // the walk goes 5, 3, 2. Each step goes to a lower number, so it ends.
        if (b.duplicates)
            while (b.duplicates[src] > 0)
                src -= b.duplicates[src];
        // The copy relies on used being in ascending order: the source has a lower number and is
        // already written. If no kept triangle uses the source, it has no place in the buffer, and
        // the vertex is worked out here from the source's position, normal and colour.
        if (src != i && is_used[src]) {
            o = out[sent_as[src]];
            view_pos[i] = view_pos[src];
            view_codes[i] = view_codes[src];
            outside[i] = outside[src];
        } else {
            const vector &p = positions[src];
            const float vx = m.rvec.x * p.x + m.rvec.y * p.y + m.rvec.z * p.z + x.offset.x;
            const float vy = m.uvec.x * p.x + m.uvec.y * p.y + m.uvec.z * p.z + x.offset.y;
            const float vz = x.perspective
                                 ? m.fvec.x * p.x + m.fvec.y * p.y + m.fvec.z * p.z + x.offset.z
                                 : view.flat_z;
            view_pos[i] = {vx, vy, vz};
            if (vz > 0.0f) {
                const float w = 1.0f / vz;
                o.x = half_w * vx * w + cx;
                o.y = nhh * vy * w + cy;
                o.z = w * 0.000588f;
                o.rhw = w * rhw_factor;
                // Fog falls linearly from 255 at the eye to 0 and travels in the top byte of
                // specular. With a fog_scale of 0.5, a depth of 100 gives 255 - 50 = 205.
                const float f = std::clamp(255.0f - vz * fog_scale, 0.0f, 255.0f);
                o.specular = (uint32_t)(int)(f + 0.5f) << 24;
            } else {
                // A point at or behind the eye cannot be divided by its depth. In perspective such
                // a vertex has at least one clip code or is marked outside, so no triangle is
                // drawn straight from this zeroed position; the clipper works from view_pos
                // instead.
                o = gr_d3d_vertex{0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
            }
            if (Clip) {
                // The scaled matrix puts the side planes at x = z, x = -z, y = z and y = -z, so
                // plain comparisons suffice. The point (3, 0, 2) gets the right code because 3 >
                // 2. The behind code is needed for a point exactly at the eye, (0, 0, 0), which
                // passes the four side tests.
                uint8_t c = 0;
                if (vx > vz) c |= GR_CODE_RIGHT;
                if (vy > vz) c |= GR_CODE_TOP;
                if (-vz > vx) c |= GR_CODE_LEFT;
                if (-vz > vy) c |= GR_CODE_BOTTOM;
                if (x.perspective && vz <= 0.0f) c |= GR_CODE_BEHIND;
                if (far_on && vz > far_z) c |= GR_CODE_FAR;
                view_codes[i] = c;
            } else {
                view_codes[i] = 0;
                // The depth test must stand beside the rectangle tests, because a zeroed vertex
                // has screen position (0, 0), which could lie inside the rectangle. Codes are set
                // to 0 so that draw_batch sends each triangle that survives the guard test
                // straight to the index buffer.
                outside[i] = vz <= 0.0f || o.x <= x.guard_left || o.x >= x.guard_right ||
                             o.y <= x.guard_top || o.y >= x.guard_bottom;
            }
            if (Colour == COLOUR_GIVEN) {
                o.diffuse =
                    argb(colors[3 * src], colors[3 * src + 1], colors[3 * src + 2], x.alpha);
            } else if (Colour == COLOUR_FLAT) {
                o.diffuse = x.flat;
            } else {
                uint8_t r, g, b;
                mesh_vertex_light(&normals[src], &r, &g, &b);
                o.diffuse = argb(r, g, b, x.alpha);
            }
        }
        // Indexed by i and not src: duplicates share a position and a colour but may differ in
        // texture coordinates. U and V are the scale that setting the texture gave back, or 1 for
        // unlit draws.
        o.u0 = b.uvs ? b.uvs[2 * i] * U : 0.0f;
        o.v0 = b.uvs ? b.uvs[2 * i + 1] * V : 0.0f;
        o.u1 = o.v1 = 0.0f;
    }
}

template <bool Clip>
void fill_by_colour(const mesh_batch &b, const vector *positions, const vector *normals,
                    gr_d3d_vertex *out, const view_xform &x, float U, float V,
                    const uint8_t *colors, bool unlit, int count) {
    if (colors)
        fill_vertices<Clip, COLOUR_GIVEN>(b, positions, normals, out, x, U, V, colors, count);
    else if (unlit)
        fill_vertices<Clip, COLOUR_FLAT>(b, positions, normals, out, x, U, V, nullptr, count);
    else
        fill_vertices<Clip, COLOUR_LIT>(b, positions, normals, out, x, U, V, nullptr, count);
}

} // namespace

int mesh_vertex_color_block_size(const mesh_lod_set *set) {
    // The header, then three bytes per vertex over all levels and batches: a single level with
    // batches of 10 and 6 vertices takes 16 + 48 = 64 bytes. The draw functions step through the
    // colours in the same order. A null set counts as the header alone.
    int n = (int)sizeof(mesh_vertex_color_header);
    if (!set) return n;
    for (int l = 0; l < set->lod_count; l++)
        for (const mesh_batch &b : set->lods[l]->batches)
            n += 3 * b.vertex_count;
    return n;
}

void mesh_set_forced_lod(uint8_t on) {
    mesh_force_full_detail = on;
}

void mesh_set_lighting_services(const mesh_lighting_services &services) {
    lighting = services;
}

const mesh_lighting_services &mesh_get_lighting_services() {
    return lighting;
}

// The set must have at least one level, or the clamp's upper bound would fall below its lower one.
// The search runs from the coarsest level down: with distances 0, 10, 30 and d = 20, level 2 fails
// and level 1 is taken. With mesh_detail_level at 1, a distance of 5 still gives level 1.
int mesh_lod_choose(const mesh_lod_set *set, float d, int render_flags) {
    const int last = set->lod_count - 1;
    if (render_flags & (MESH_RENDER_UNLIT | MESH_RENDER_UNLIT_GLOW)) return last;
    if (mesh_force_full_detail || set->lod_count == 1) return 0;
    const int lowest = std::clamp(mesh_detail_level, 0, last);
    for (int i = last; i > lowest; i--)
        if (d >= set->distances[i]) return i;
    return lowest;
}

// info supplies the light colour and the orientation for the key and fill lights, so mesh_render
// fills in the colour first. pos and orient serve the dynamic light alone.
void mesh_light_setup(const ymesh_render_info *info, const vector *pos, const matrix *orient) {
    mesh_light_rig &rig = mesh_rig;
    const float R = info->light_r, G = info->light_g, B = info->light_b;
    const float grey = 0.33f * R + 0.66f * G + 0.33f * B;
    float ar = 0.0f, ag = 0.0f, ab = 0.0f;
    if (lighting.ambient) lighting.ambient(&ar, &ag, &ab);
    rig.ambient[0] = ar * 255.0f;
    rig.ambient[1] = ag * 255.0f;
    rig.ambient[2] = ab * 255.0f;

    // A light value of 140 gives 182 normally, and 273, held at 255, under forced full detail.
    const float k = mesh_force_full_detail ? 1.3f * 1.5f : 1.3f;
    rig.key[0] = std::clamp(k * R, 0.0f, 255.0f);
    rig.key[1] = std::clamp(k * G, 0.0f, 255.0f);
    rig.key[2] = std::clamp(k * B, 0.0f, 255.0f);
    if (mesh_force_full_detail) {
        // Not turned by info->orient, unlike the other branch: the light keeps the same side of
        // the mesh however the mesh is turned.
        rig.key_dir = {0.336861f, 0.421076f, 0.842152f};
    } else {
        rig.key_dir = {0.455842f, 0.569802f, 0.683763f};
        vector_unrotate_in_place(rig.key_dir, info->orient);
    }

    // Left unclamped, and can pass 255 for a bright light; mesh_vertex_light caps the final sum.
    rig.fill[0] = rig.fill[1] = (grey + G) / 2.0f * 1.5f * 0.75f;
    rig.fill[2] = (grey + B) / 2.0f * 1.5f * 0.75f;
    // This vector's length is 2/3, not 1, so a unit normal facing the fill light squarely receives
    // two thirds of the fill colour.
    rig.fill_dir = {-4.0f / 9.0f, -2.0f / 9.0f, -4.0f / 9.0f};
    vector_unrotate_in_place(rig.fill_dir, info->orient);

    // Cleared before the early returns below, so that the dynamic light of the mesh drawn before
    // does not linger in the rig.
    rig.dynamic_dir = {0, 0, 0};
    rig.dynamic[0] = rig.dynamic[1] = rig.dynamic[2] = 0.0f;
    if (mesh_detail_level != 0 || !lighting.collected_count || !lighting.collected) return;
    // The nearest dynamic light that reaches the position.
    const int n = lighting.collected_count();
    // Squared distances are compared, which avoids a root per light; FLT_MAX remaining after the
    // loop means that no light reached the position. Of two lights equally near, the first wins.
    float best = FLT_MAX, best_r2 = 1.0f;
    vector best_pos{};
    float colour[3] = {};
    for (int i = 0; i < n; i++) {
        vector lp;
        float radius, r, g, b;
        bool dynamic;
        if (!lighting.collected(i, &lp, &radius, &r, &g, &b, &dynamic) || !dynamic) continue;
        const float d2 = vector_distance_squared(lp, *pos), r2 = radius * radius;
        if (d2 > r2 || d2 >= best) continue;
        best = d2;
        best_r2 = r2;
        best_pos = lp;
        colour[0] = r, colour[1] = g, colour[2] = b;
    }
    if (best == FLT_MAX) return;
    vector dir = best_pos - *pos;
    vector_normalize_safe(dir);
    // Gives the light a fixed height before normalizing again, so a light below the mesh still
    // shines from above: (0.6, -0.8, 0) becomes (0.6, 0.5, 0) and then about (0.77, 0.64, 0).
    if (info->flags & MESH_RENDER_FLAT_DYNAMIC) {
        dir.y = 0.5f;
        vector_normalize_safe(dir);
    }
    vector_rotate_in_place(dir, *orient);
    rig.dynamic_dir = dir;
    // Fades linearly with distance: at distance 3 from a light of radius 12 the factor is (1 -
    // 0.25) * 255 = 191.25, and at the radius it is 0. The test on best_r2 avoids 0 / 0 for a
    // light of no radius lying exactly at the position.
    const float f = best_r2 > 0.0f ? (1.0f - std::sqrt(best / best_r2)) * 255.0f : 0.0f;
    for (int c = 0; c < 3; c++)
        rig.dynamic[c] = f * colour[c];
}

namespace {

// What every batch of one draw shares.
struct batch_draw {
    view_xform xf;
    clip_rule rule;
    // Extra vertices and indices asked for per batch, for the pieces that clipping adds; 0 when
    // triangles are dropped instead.
    int reserve;
    bool unlit;
    vector eye;
    bool perspective;
    const ymesh_render_info *info;
};

// Call it after gr_start_instance has succeeded, since it reads the matrix and eye from gr_view in
// the instance's space. The caller must set gr_direct3d_batch_suspended back to 0 once its batches
// are done.
batch_draw begin_draw(const ymesh_render_info *info) {
    batch_draw d;
    d.info = info;
    d.unlit = info->flags & (MESH_RENDER_UNLIT | MESH_RENDER_UNLIT_GLOW);
    // Without a guard band every triangle at the edge is clipped; with one,
    // only draws that ask for it, the rest being dropped at the guard
    // rectangle. A device that would clip by itself gets ours.
    d.rule =
        gr_direct3d_bad_guard_band || !gr_projection_guard || (info->flags & MESH_RENDER_MAY_CLIP)
            ? CLIP_TRIANGLES
            : DROP_AT_GUARD;
    d.reserve = d.rule == CLIP_TRIANGLES ? MESH_CLIP_RESERVE : 0;
    const plat_gfx_caps &caps = plat_gfx_get_caps();
    // What is already queued has to go out before the mode changes and before the meshes write
    // into the same shared buffers.
    gr_direct3d_flush_batch();
    gr_direct3d_batch_suspended = 1;
    // With both unlit flags set, MESH_RENDER_UNLIT decides the mode. Lit draws get their mode from
    // the caller.
    if (d.unlit)
        gr_direct3d_set_mode((info->flags & MESH_RENDER_UNLIT) ? unlit_mode : unlit_glow_mode);
    const matrix &m = gr_view.scaled_matrix;
    d.eye = gr_view.eye_local;
    d.perspective = gr_view.perspective;
    view_xform &xf = d.xf;
    xf.m = m;
    xf.offset = {-vector_dot(m.rvec, d.eye), -vector_dot(m.uvec, d.eye),
                 d.perspective ? -vector_dot(m.fvec, d.eye) : 0.0f};
    xf.perspective = d.perspective;
    xf.alpha = (uint8_t)info->alpha;
    // Opacity comes from info->alpha; the alpha of flat_color is not used.
    xf.flat = argb(info->flat_color.r, info->flat_color.g, info->flat_color.b, info->alpha);
    xf.guard_left = caps.guard_left, xf.guard_right = caps.guard_right;
    xf.guard_top = caps.guard_top, xf.guard_bottom = caps.guard_bottom;
    return d;
}

// One batch whose texture and mode are set: its triangles facing the eye by
// the given planes (null: the planes of the positions), clipped or dropped
// at the edges, with only the vertices they use, from the given positions
// and normals. False when the shared buffers could not be had.
bool draw_batch(const batch_draw &d, const mesh_batch &b, const vector *positions,
                const vector *normals, const plane *planes, float U, float V,
                const uint8_t *batch_colors, bool &drawn) {
    // The counts must fit the scratch arrays, MESH_BATCH_MAX_VERTICES and MESH_BATCH_MAX_INDICES /
    // 3, as nothing here checks them.
    const int vc = b.vertex_count, tc = b.triangle_count;
    const int reserve = d.reserve;
    const view_xform &xf = d.xf;
    const matrix &m = xf.m;
    const vector eye = d.eye;
    const bool perspective = d.perspective;

    // Facing is decided in the mesh's own space, before any vertex is
    // transformed: those of the triangles turned away cost nothing.
    if (planes) {
        // One plane test per triangle in a loop the compiler can widen.
        const float ex = eye.x, ey = eye.y, ez = eye.z;
        // In perspective a triangle faces the eye when the eye lies on the positive side of its
        // plane. Without perspective all sight lines are parallel, so the sign of the normal along
        // the view direction decides, and the eye's position plays no part.
        const float fx = m.fvec.x, fy = m.fvec.y, fz = m.fvec.z;
        if (perspective)
            for (int t = 0; t < tc; t++) {
                const plane &pl = planes[t];
                faces_eye[t] = pl.normal.x * ex + pl.normal.y * ey + pl.normal.z * ez + pl.d > 0.0f;
            }
        else
            for (int t = 0; t < tc; t++) {
                const plane &pl = planes[t];
                faces_eye[t] = fx * pl.normal.x + fy * pl.normal.y + fz * pl.normal.z <= 0.0f;
            }
    } else {
        for (int t = 0; t < tc; t++) {
            const mesh_triangle &tri = b.triangles[t];
            // Skinned positions change with the pose, so stored planes would be out of date; the
            // plane is rebuilt from the corners, whose winding decides which side is the front.
            vector n;
            vector_cross(n, positions[tri.v[1]] - positions[tri.v[0]],
                         positions[tri.v[2]] - positions[tri.v[1]]);
            plane pl;
            plane_from_normal_point(pl, n, positions[tri.v[0]]);
            faces_eye[t] =
                perspective ? plane_dist(pl, eye) > 0.0f : vector_dot(m.fvec, pl.normal) <= 0.0f;
        }
    }
    int nf = 0;
    std::fill(is_used, is_used + vc, 0);
    // Without branches: which side a triangle shows follows no pattern the
    // processor could guess.
    for (int t = 0; t < tc; t++) {
        const mesh_triangle &tri = b.triangles[t];
        const uint8_t keep = faces_eye[t] | ((tri.flags & MESH_TRI_TWO_SIDED) != 0);
        // Written for each triangle, but nf moves on only past kept ones, so a rejected number is
        // overwritten by the next. Keeps of 1, 0, 1 leave facing = 0, 2 and nf = 2.
        facing[nf] = t;
        nf += keep;
        is_used[tri.v[0]] |= keep;
        is_used[tri.v[1]] |= keep;
        is_used[tri.v[2]] |= keep;
    }
    // Nothing to draw is not a failure: false would make the caller give up on the remaining
    // batches.
    if (nf == 0) return true;
    int nu = 0;
    for (int i = 0; i < vc; i++)
        if (is_used[i]) {
            // Packs the used vertices without gaps: flags 1, 0, 1 give used = 0, 2, with
            // sent_as[0] = 0 and sent_as[2] = 1.
            sent_as[i] = (uint16_t)nu;
            used[nu++] = (uint16_t)i;
        }

    // Room in the shared buffers behind what is queued, else both start over.
    const int need_v = nu + reserve, need_i = 3 * nf + reserve;
    int &vcur = gr_direct3d_vertex_cursor, &icur = gr_direct3d_index_cursor;
    // The two cursors are reset together because one lock flag, chosen by the vertex cursor,
    // serves both buffers. Discard gives fresh memory at the start; no-overwrite promises the
    // device that data of earlier draws stays untouched, which holds because writing begins at the
    // cursors.
    if (vcur + need_v > GR_D3D_VERTICES || icur + need_i > GR_D3D_INDICES) vcur = icur = 0;
    const uint32_t lock = vcur == 0 ? PLAT_LOCK_DISCARD : PLAT_LOCK_NO_OVERWRITE;
    gr_d3d_vertex *out = plat_gfx_lock_vertices(vcur, lock);
    uint16_t *idx = plat_gfx_lock_indices(icur, lock);
    if (!out || !idx) return false;

    if (d.rule == CLIP_TRIANGLES)
        fill_by_colour<true>(b, positions, normals, out, xf, U, V, batch_colors, d.unlit, nu);
    else
        fill_by_colour<false>(b, positions, normals, out, xf, U, V, batch_colors, d.unlit, nu);

    int nv = nu, ni = 0;
    for (int k = 0; k < nf; k++) {
        const mesh_triangle &tri = b.triangles[facing[k]];
        const int a0 = tri.v[0], a1 = tri.v[1], a2 = tri.v[2];
        if (d.rule == DROP_AT_GUARD && (outside[a0] | outside[a1] | outside[a2])) continue;
        const uint8_t c0 = view_codes[a0], c1 = view_codes[a1], c2 = view_codes[a2];
        // All three corners lie beyond the same plane, so nothing of the triangle can show.
        // Corners coded right, left and none share no bit and go on to the clipper.
        if (c0 & c1 & c2) continue;
        const uint8_t or_codes = c0 | c1 | c2;
        if (!or_codes) {
            // Indices count from the start of the shared buffer, not of the batch: with vcur at
            // 100, a vertex sent as 4 becomes 104.
            idx[ni++] = (uint16_t)(vcur + sent_as[a0]);
            idx[ni++] = (uint16_t)(vcur + sent_as[a1]);
            idx[ni++] = (uint16_t)(vcur + sent_as[a2]);
            continue;
        }
        // Clipped against the view volume; the piece is appended as new
        // vertices and a fan.
        gr_vertex corners[3];
        gr_vertex *list[GR_CLIP_LIST_SIZE], *work[GR_CLIP_LIST_SIZE];
        const int src[3] = {a0, a1, a2};
        for (int c = 0; c < 3; c++) {
            gr_vertex &g = corners[c];
            // Colour and texture coordinates are read back from the finished vertex, so lighting
            // is not repeated and U and V are already applied. The position has to come from
            // view_pos, because clipping works before projection.
            const gr_d3d_vertex &o = out[sent_as[src[c]]];
            g = gr_vertex{};
            g.x = view_pos[src[c]].x;
            g.y = view_pos[src[c]].y;
            g.z = view_pos[src[c]].z;
            g.codes = view_codes[src[c]];
            g.u = o.u0;
            g.v = o.v0;
            g.a = (uint8_t)(o.diffuse >> 24);
            g.r = (uint8_t)(o.diffuse >> 16);
            g.g = (uint8_t)(o.diffuse >> 8);
            g.b = (uint8_t)o.diffuse;
            list[c] = &g;
        }
        int n = 3;
        uint8_t codes[2] = {or_codes, 0};
        gr_vertex **piece =
            clip_poly_to_frustum(list, work, &n, codes, GR_CLIP_UV | GR_CLIP_RGB | GR_CLIP_ALPHA);
        // A piece is dropped whole if fewer than three corners remain or its vertices would
        // overrun the reserve behind the nu ordinary ones. The loop below also refuses a corner at
        // zero or negative depth, which project could not divide by.
        bool keep = n >= 3 && !codes[1] && nv + n <= nu + reserve && ni + 3 * (n - 2) <= need_i;
        for (int c = 0; c < n && keep; c++)
            keep = piece[c]->z > 0.0f;
        if (keep) {
            for (int c = 0; c < n; c++) {
                const gr_vertex &g = *piece[c];
                gr_d3d_vertex &o = out[nv + c];
                project(o, g.x, g.y, g.z);
                o.diffuse = argb(g.r, g.g, g.b, g.a);
                o.u0 = g.u;
                o.v0 = g.v;
                o.u1 = o.v1 = 0.0f;
            }
            // A fan around the piece's first corner: five corners give the triangles 0 1 2, 0 2 3
            // and 0 3 4.
            for (int c = 0; c + 2 < n; c++) {
                idx[ni++] = (uint16_t)(vcur + nv);
                idx[ni++] = (uint16_t)(vcur + nv + c + 1);
                idx[ni++] = (uint16_t)(vcur + nv + c + 2);
            }
            nv += n;
        }
        // Needed for dropped pieces as well as kept ones, so it stands outside the test.
        clip_free_list(piece, n);
    }
    plat_gfx_unlock_vertices();
    plat_gfx_unlock_indices();
    if (ni > 0) {
        plat_gfx_draw(PLAT_PRIM_TRIANGLES, vcur, nv, icur, ni / 3);
        drawn = true;
        // Extra passes draw the same vertices and indices again with another texture, so they cost
        // no further transform. A negative texture means no pass, and one that cannot be set is
        // passed over.
        if (!d.unlit)
            for (int pass : {d.info->second_pass_texture, d.info->third_pass_texture}) {
                if (pass < 0) continue;
                if (!gr_direct3d_set_texture(0, pass, 0, nullptr, nullptr, true)) continue;
                gr_direct3d_set_mode(extra_pass_mode);
                plat_gfx_draw(PLAT_PRIM_TRIANGLES, vcur, nv, icur, ni / 3);
            }
    }
    // Moves past all vertices written, clipped pieces included, so the next batch's lock leaves
    // this draw's data alone.
    vcur += nv;
    icur += ni;
    return true;
}

// Skinned positions and normals of one batch.
vector skin_pos[MESH_BATCH_MAX_VERTICES];
// Filled for vertices that are their own source; fill_vertices looks normals up by source, so a
// duplicate's entry is not read.
vector skin_nrm[MESH_BATCH_MAX_VERTICES];

} // namespace

bool mesh_draw_static(const mesh_lod *lod, const vector *pos, const matrix *orient,
                      const ymesh_render_info *info, const int *textures, const uint8_t *colors) {
    if (!textures) textures = lod->textures;
    const bool pushed = gr_start_instance(pos, orient);
    bool drawn = false;
    if (pushed) {
        const batch_draw d = begin_draw(info);
        for (const mesh_batch &b : lod->batches) {
            const int vc = b.vertex_count, tc = b.triangle_count;
            const uint8_t *batch_colors = colors;
            // Advanced before any batch can be skipped: the colours cover each batch, drawn or
            // not, and later batches would otherwise take the wrong ones.
            if (colors) colors += 3 * vc;
            if (b.texture_slot < 0 || tc < 1) continue;
            const int tex = textures[b.texture_slot];
            if (tex < 0) continue;
            float U = 1.0f, V = 1.0f;
            // An unlit draw keeps the mode set in begin_draw and sets no texture, though a batch
            // whose texture is negative has been skipped by then.
            if (!d.unlit) {
                if (!gr_direct3d_set_texture(0, tex, 0, &U, &V, true)) continue;
                gr_direct3d_set_mode(b.mode);
            }
            // False means the shared buffers could not be locked, so the rest of the mesh is
            // abandoned; drawn still reports batches that went out earlier.
            if (!draw_batch(d, b, b.positions, b.normals, b.planes, U, V, batch_colors, drawn))
                break;
        }
        gr_direct3d_batch_suspended = 0;
    }
    gr_end_instance();
    return drawn;
}

namespace {

// What a character's morph draws from: one active motion at its tick, its
// vertex numbers mapped through a table of map_count entries.
struct morph_source {
    const motion_slot *motion;
    int tick;
    int map_count;
};

// Adapts motion_sample_morph to the callback that mesh_morph_batch expects. ctx must point to a
// morph_source that outlives the call. Without a map, the map length is passed as 0.
void sample_morph(void *ctx, vector *out, int count, const int16_t *map) {
    const morph_source &m = *static_cast<const morph_source *>(ctx);
    motion_sample_morph(m.motion, out, count, m.tick, map, map ? m.map_count : 0);
}

} // namespace

bool mesh_draw_skinned(const mesh_lod *lod, bool full_detail, const vector *pos,
                       const matrix *orient, ca_anim_instance *pose, const ymesh_render_info *info,
                       const int *textures, const uint8_t *colors) {
    if (!textures) textures = lod->textures;
    // At full detail the first active motion with morph keys moves the mesh.
    morph_source morph{nullptr, 0, lod->vertex_count};
    // Stops at the first match, as morph.motion is then no longer null. Below full detail the loop
    // does not run and the batches keep their own positions.
    for (int i = 0; full_detail && i < pose->active_count && !morph.motion; i++) {
        const ca_active_motion &m = pose->active[i];
        if (motion_has_morph(pose->base->motions[m.motion]))
            morph = {pose->base->motions[m.motion], m.tick, lod->vertex_count};
    }
    const bool pushed = gr_start_instance(pos, orient);
    bool drawn = false;
    if (pushed) {
        const batch_draw d = begin_draw(info);
        if (!d.unlit) gr_direct3d_set_mode(skinned_mode);
        for (size_t bi = 0; bi < lod->batches.size(); bi++) {
            const mesh_batch &b = lod->batches[bi];
            const int vc = b.vertex_count, tc = b.triangle_count;
            const uint8_t *batch_colors = colors;
            if (colors) colors += 3 * vc;
            if (b.texture_slot < 0 || tc < 1 || !b.skin) continue;
            const int tex = textures[b.texture_slot];
            if (tex < 0) continue;
            float U = 1.0f, V = 1.0f;
            if (!d.unlit && !gr_direct3d_set_texture(0, tex, 0, &U, &V, true)) continue;
            // The morph comes before skinning, so its offsets are in the mesh's rest space and are
            // carried along by the pose.
            const vector *from =
                morph.motion ? mesh_morph_batch(lod, (int)bi, sample_morph, &morph) : b.positions;
            for (int v = 0; v < vc; v++)
                if (!b.duplicates || b.duplicates[v] <= 0)
                    ca_skin_vertex(pose->skin, b.skin + 8 * v, from[v], b.normals[v], skin_pos[v],
                                   skin_nrm[v]);
                else
                    skin_pos[v] = skin_pos[v - b.duplicates[v]];
            if (!draw_batch(d, b, skin_pos, skin_nrm, nullptr, U, V, batch_colors, drawn)) break;
        }
        gr_direct3d_batch_suspended = 0;
    }
    gr_end_instance();
    return drawn;
}

bool mesh_render(const mesh_lod_set *set, const vector *pos, const matrix *orient,
                 ca_anim_instance *pose, ymesh_render_info *info) {
    if (!set || gr_screen.mode != GR_RENDERER_DIRECT3D) return false;
    if (!(info->flags & MESH_RENDER_KEEP_LIGHT) && !info->vertex_colors) {
        float r = 0.0f, g = 0.0f, b = 0.0f;
        if (lighting.ambient) lighting.ambient(&r, &g, &b);
        // Truncated, and held at 255 rather than wrapping past it.
        auto byte = [](float c) { return (uint8_t)(int)std::clamp(c * 255.0f, 0.0f, 255.0f); };
        info->light_r = byte(r);
        info->light_g = byte(g);
        info->light_b = byte(b);
    }
    float distance = gr_3d_size(pos);
    if (pose && mesh_network_game && mesh_network_game()) distance *= 2.5f;
    // A level the caller chose (entities by their class's distances) wins.
    const int l = info->variant >= 0 ? std::min(info->variant, set->lod_count - 1)
                                     : mesh_lod_choose(set, distance, info->flags);
    mesh_light_setup(info, pos, orient);
    if ((info->flags & (MESH_RENDER_UNLIT | MESH_RENDER_UNLIT_GLOW)) &&
        !(info->flags & MESH_RENDER_KEEP_FLAT))
        info->flat_color = {0, 0, 0, 0};
    const mesh_lod *lod = set->lods[l];
    const uint8_t *colors = nullptr;
    if (info->vertex_colors)
        colors =
            info->vertex_colors + mesh_vertex_color_header_at(info->vertex_colors).lod_offset[l];
    int remapped[MESH_MAX_TEXTURES];
    const int *textures = nullptr;
    if (info->textures) {
        for (int j = 0; j < lod->texture_count; j++)
            remapped[j] = info->textures[lod->material_index[j]];
        textures = remapped;
    }
    if (!pose) return mesh_draw_static(lod, pos, orient, info, textures, colors);
    // Below full detail the skinning matrices are refreshed every second draw.
    if (l == 0) {
        ca_evaluate(pose);
        pose->evaluated = 1;
    } else {
        pose->evaluated ^= 1;
        if (pose->evaluated) ca_evaluate(pose);
    }
    return mesh_draw_skinned(lod, l == 0, pos, orient, pose, info, textures, colors);
}

bool mesh_render_instance(const mesh_lod_set *set, ca_anim_instance *pose, const vector *pos,
                          const matrix *orient, ymesh_render_info *info) {
    if (gr_screen.mode != GR_RENDERER_DIRECT3D || !set) return false;
    vector at = *pos;
    if (!(info->flags & MESH_RENDER_AT_CENTRE)) {
        vector centre, world;
        vector_unrotate(world, mesh_submesh_get_center(set, centre), *orient);
        at += world;
    }
    return mesh_render(set, &at, orient, pose, info);
}

const vector *mesh_morph_batch(const mesh_lod *lod, int batch, mesh_morph_sampler sample,
                               void *ctx) {
    static vector morphed[MESH_MORPH_MAX_VERTICES];
    const mesh_batch &b = lod->batches[(size_t)batch];
    if (b.vertex_count > MESH_MORPH_MAX_VERTICES || !sample) return b.positions;
    std::copy(b.positions, b.positions + b.vertex_count, morphed);
    sample(ctx, morphed, b.vertex_count, b.morph);
    return morphed;
}
