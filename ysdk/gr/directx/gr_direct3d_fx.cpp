/*
 * Draws effect meshes, sprites, ribbons, particles and bolts by turning each into polygons,
 * markers, beams or lines. Where there is a material, its animated values are read for the moment
 * of the draw and become colour, alpha, bitmap and mode; the current bitmap and colour are set
 * before the drawing calls. A mesh is rotated, culled and sorted far to near, then its points are
 * lit and each triangle is drawn in one or more passes. Lighting comes through the hooks in
 * gr_fx_lights. The mesh path works in file-wide scratch arrays, so one mesh must be finished
 * before the next starts.
 */
#include "ysdk/gr/directx/gr_direct3d_fx.h"

#include "ysdk/bmpman/bmpman.h"
#include "ysdk/gr/mesh_material.h"
#include "ysdk/gr/directx/gr_d3d_render.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_3d.h"
#include "ysdk/math/fastmath.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Each hook is tested before its call. Without calc_color everything is lit white; without the
// others the matching highlight or sphere coordinates are not computed.
gr_fx_light_hooks gr_fx_lights = {};
// Nonzero makes every effect mesh skip lighting, whatever its own flags; emitters look only at
// their own flag.
uint8_t gr_fx_full_bright = 0;
// View-space copies of the current mesh's vertices under the same indices. An entry holds this
// mesh's data only once its mark in rotated is set.
gr_vertex gr_direct3d_effect_vertices[GR_FX_MAX_VERTICES];

namespace {

const gr_mode mode_alpha_tested = gr_mode_make(1, 2, 3, 3, 5, 0);
const gr_mode mode_specular = gr_mode_make(0, 0, 0, 2, 1, 0);
const gr_mode mode_environment = gr_mode_make(1, 1, 0, 3, 1, 0);
const gr_mode mode_bolt_lines_additive = gr_mode_make(0, 0, 0, 2, 4, 0);
const gr_mode mode_flat_alpha_ztest = gr_mode_make(0, 0, 0, 3, 1, 0);

uint8_t byte_of(float v) {
    // Rounds to nearest and clamps before the cast, which would otherwise wrap: 127.5 gives 128
    // and 300 gives 255.
    return (uint8_t)std::clamp((int)std::lround(v), 0, 255);
}

// A material's tracks at the time of the draw.
struct sampled_material {
    // Kind 0 is one texture or a flat colour, 1 a mix of two textures, 2 an untextured pass in the
    // material's colour. Other kinds get no base pass.
    int kind;
    bool additive;
    uint8_t r, g, b;
    float ambient; // lit colours are raised to ambient x 255: the self-illumination
    float specular, environment;
    int bitmap[2]; // the frames of its two textures
    int reflection;
    float fade; // weight of the second frame (kind 1)
    float alpha;
};

// The mix of the two textures runs on its own clock: meshes pass the time since their start,
// sprites pass the same time twice.
sampled_material sample(const mesh_material &m, float time, float fade_time) {
    sampled_material s;
    s.kind = m.type;
    s.additive = m.additive != 0;
    s.r = m.r, s.g = m.g, s.b = m.b;
    s.ambient = mesh_material_get_glow(m, time);
    s.specular = m.specular_level;
    s.environment = m.reflection_amount;
    s.bitmap[0] = mesh_material_get_bitmap(m.first, time);
    s.bitmap[1] = mesh_material_get_bitmap(m.second, time);
    // The fallback frame can itself be negative, which is why the environment pass tests the
    // result again.
    s.reflection = m.reflection_bitmap >= 0 ? m.reflection_bitmap : s.bitmap[0];
    s.fade = mesh_material_get_mix(m, fade_time);
    s.alpha = mesh_material_get_opacity(m, time);
    return s;
}

// --- effect meshes

std::vector<gr_sort_record> sorted;
// Triangles share vertices, so a mark here saves rotating the same vertex again within one mesh.
uint8_t rotated[GR_FX_MAX_VERTICES];

// Crossing b - a with c - b gives the same direction as with c - a. The corner order decides which
// way the normal points, and so which side passes the visibility test.
vector triangle_normal(const gr_fx_mesh *m, const gr_fx_triangle &t) {
    const vector &a = m->vertices[t.vertex[0]], &b = m->vertices[t.vertex[1]],
                 &c = m->vertices[t.vertex[2]];
    vector n;
    vector_cross(n, b - a, c - b);
    return vector_normalized_safe(n, n);
}

// Fills in colour, highlight and sphere coordinates for the three corners' lighting points. Each
// point is done once per draw, so a point shared by several triangles keeps the material values of
// the first one drawn.
void light_points(gr_fx_mesh *m, const gr_fx_triangle &t, const sampled_material &mat,
                  bool full_bright) {
    for (int k = 0; k < 3; k++) {
        // An index past the point list means the corner has no lighting point; draw_triangle then
        // uses white and the triangle's own coordinates.
        if (t.point[k] >= m->point_count) continue;
        gr_fx_point &p = m->points[t.point[k]];
        if (p.lit) continue;
        p.lit = 1;
        if (full_bright || !gr_fx_lights.calc_color) {
            p.r = p.g = p.b = 255;
        } else {
            gr_fx_lights.calc_color(&p.r, &p.g, &p.b, true, p.pos, &p.normal, 2.0f);
            // Self-illumination is a lower limit, not an addition: an ambient of 0.5 lifts every
            // channel to at least 128 and leaves brighter ones alone.
            const uint8_t floor_value = byte_of(mat.ambient * 255.0f);
            p.r = std::max(p.r, floor_value);
            p.g = std::max(p.g, floor_value);
            p.b = std::max(p.b, floor_value);
        }
        if (mat.kind == 2) {
            p.r = (uint8_t)(p.r * mat.r / 255);
            p.g = (uint8_t)(p.g * mat.g / 255);
            p.b = (uint8_t)(p.b * mat.b / 255);
        }
        // Points outlive the draw, so a highlight from an earlier one must be cleared.
        p.has_specular = 0;
        if (mat.specular > 0.0f && gr_fx_lights.calc_point)
            p.has_specular = gr_fx_lights.calc_point(p.pos, p.normal, &p.sr, &p.sg, &p.sb,
                                                     mat.specular, 0.0f, true);
        if (mat.environment > 0.0f && gr_fx_lights.sphere_map_uv)
            gr_fx_lights.sphere_map_uv(&p.su, &p.sv, p.pos, p.normal);
    }
}

// One pass of a triangle: vertex colours scaled by weight, the given
// coordinates, alpha and mode.
void draw_triangle(const gr_fx_mesh *m, const gr_fx_triangle &t, int set, float weight, int alpha,
                   int bitmap, int flags, gr_mode mode, bool specular_colours, bool sphere_uv) {
    gr_vertex v[3];
    gr_vertex *p[3];
    for (int k = 0; k < 3; k++) {
        // Works on a copy, because other passes and neighbouring triangles read the same rotated
        // vertex and need it without this pass's colour and coordinates.
        v[k] = gr_direct3d_effect_vertices[t.vertex[k]];
        // The copy lives on the stack, so it must not carry the pool mark.
        v[k].flags &= ~GR_VERTEX_FROM_POOL;
        const gr_fx_point *pt = t.point[k] < m->point_count ? &m->points[t.point[k]] : nullptr;
        uint8_t r = 255, g = 255, b = 255;
        if (pt) {
            r = specular_colours ? pt->sr : pt->r;
            g = specular_colours ? pt->sg : pt->g;
            b = specular_colours ? pt->sb : pt->b;
        }
        v[k].r = byte_of(r * weight);
        v[k].g = byte_of(g * weight);
        v[k].b = byte_of(b * weight);
        // In the highlight pass alpha follows the brightness: (90, 60, 30) gives 60. The alpha
        // argument then reaches only gr_set_color.
        v[k].a = specular_colours ? (uint8_t)((r + g + b) / 3) : (uint8_t)alpha;
        v[k].u = sphere_uv && pt ? pt->su : t.uv[set][k][0];
        v[k].v = sphere_uv && pt ? pt->sv : t.uv[set][k][1];
        p[k] = &v[k];
    }
    gr_set_bitmap(bitmap, -1);
    gr_set_color(255, 255, 255, alpha);
    gr_direct3d_polygon(3, p, flags, mode, false, 0.0f);
}

gr_mode textured_mode(const gr_fx_mesh *m, const sampled_material &mat, int bitmap) {
    // The order of these tests matters: an unlit mesh ignores the additive setting, and an
    // additive material ignores the bitmap's alpha.
    if (m->flags & GR_FX_UNLIT) return gr_mode_mesh_ztest;
    if (mat.additive) return gr_mode_glow_wrap;
    if (bm_has_alpha(bitmap)) return mode_alpha_tested;
    return gr_mode_mesh_vertex_alpha_b;
}

// --- sprites

// A segment's quad as two triangles: corners start left, start right, end
// right, end left; u across and v along.
void segment_quad(const vector (&pts)[4], gr_mode mode) {
    static const float uvs[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Both triangles share the diagonal from corner 0 to corner 2 and run the same way round.
    static const int tris[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (const int *tri : tris) {
        gr_vertex v[3];
        gr_vertex *p[3];
        for (int k = 0; k < 3; k++) {
            v[k] = gr_vertex{};
            gr_rotate_vertex(&v[k], &pts[tri[k]]);
            v[k].u = uvs[tri[k]][0];
            v[k].v = uvs[tri[k]][1];
            p[k] = &v[k];
        }
        // The flags announce coordinates only, so the caller has to set the bitmap and colour
        // beforehand.
        gr_direct3d_polygon(3, p, GR_TMAP_UV, mode, false, 0.0f);
    }
}

// A quad from a to b, half_w to each side across the view from the eye.
void eye_quad(const vector &a, const vector &b, float half_w, gr_mode mode) {
    // The cross product is at right angles to both the segment and the line of sight, so the quad
    // turns its width to the eye. A segment (0, 2, 0) seen along (0, 0, 10) gives (20, 0, 0),
    // which normalizes to (1, 0, 0) and is then scaled to half_w.
    vector along = b - a, to_eye = (a + b) * 0.5f - gr_view.eye_local, side;
    vector_cross(side, along, to_eye);
    vector_normalized_safe(side, side);
    side = side * half_w;
    segment_quad({a - side, a + side, b + side, b - side}, mode);
}

} // namespace

// Returns true when at least one triangle survived culling, even if its layer had no material and
// nothing was drawn for it. Meshes larger than the scratch arrays are refused before anything is
// touched.
bool gr_direct3d_effect_mesh(gr_fx_mesh *m, float time) {
    if (!m || !m->vertices || m->vertex_count <= 0 || m->vertex_count > GR_FX_MAX_VERTICES)
        return false;
    // The instance stays in force until gr_end_instance at the bottom, so no return may be added
    // in between without ending it.
    if (m->placed) gr_start_instance(&m->pos, &m->orient);
    const bool full_bright = gr_fx_full_bright || (m->flags & GR_FX_FULL_BRIGHT);
    if (!full_bright && gr_fx_lights.xform_collected) gr_fx_lights.xform_collected();
    std::fill(rotated, rotated + m->vertex_count, 0);
    for (int i = 0; i < m->point_count; i++)
        m->points[i].lit = 0;
    sorted.clear();
    // Lighting points without a normal take the mean of their faces'.
    bool need_normals = false;
    for (int i = 0; i < m->point_count; i++)
        if (!m->points[i].normal_done) {
            // The sum starts from zero. Once finished, normal_done keeps the result for later
            // draws until someone clears it.
            m->points[i].normal = {0, 0, 0};
            need_normals = true;
        }
    for (int i = 0; i < m->triangle_count; i++) {
        const gr_fx_triangle &t = m->triangles[i];
        // A triangle with a bad vertex index is dropped before any of its vertices is read.
        bool ok = true;
        for (int k = 0; k < 3; k++)
            ok &= t.vertex[k] < m->vertex_count;
        if (!ok) continue;
        const vector n = triangle_normal(m, t);
        // This comes before the culling below, so faces that are off screen or turned away still
        // count towards the mean.
        if (need_normals)
            for (int k = 0; k < 3; k++)
                if (t.point[k] < m->point_count && !m->points[t.point[k]].normal_done)
                    m->points[t.point[k]].normal += n;
        // A bit survives the AND only when all three corners have it, meaning the triangle lies
        // wholly outside one edge of the view. Codes 1, 1 and 3 leave 1 and are skipped; codes 1,
        // 2 and 3 leave 0 and are kept.
        uint8_t and_codes = 0xFF;
        float far_z = -1e30f;
        for (int k = 0; k < 3; k++) {
            gr_vertex &v = gr_direct3d_effect_vertices[t.vertex[k]];
            if (!rotated[t.vertex[k]]) {
                v = gr_vertex{};
                gr_rotate_vertex(&v, &m->vertices[t.vertex[k]]);
                rotated[t.vertex[k]] = 1;
            }
            and_codes &= v.codes;
            far_z = std::max(far_z, v.z);
        }
        if (and_codes) continue;
        if (!gr_face_visible(&n, &m->vertices[t.vertex[0]])) continue;
        // The key is the farthest corner's depth plus 61 for each layer. Layer 1 at depth 10
        // scores 71 and is drawn before layer 0 at depth 40, but after layer 0 at depth 80. The
        // record points into the mesh's triangle array, which must stay put until the draw.
        sorted.push_back({{61.0f * t.layer + far_z, 0, 0}, (void *)&t});
    }
    if (need_normals)
        for (int i = 0; i < m->point_count; i++)
            if (!m->points[i].normal_done) {
                // Normalizing the sum gives the direction of the mean, so the number of faces is
                // not needed. It has to wait until all triangles have been added.
                vector_normalized_safe(m->points[i].normal, m->points[i].normal);
                m->points[i].normal_done = 1;
            }
    gr_sort_by_depth(sorted.data(), (int)sorted.size(), true);
    gr_set_color(255, 255, 255, 255);
    for (const gr_sort_record &s : sorted) {
        const gr_fx_triangle &t = *(const gr_fx_triangle *)s.item;
        if (t.layer >= m->material_count) continue;
        const sampled_material mat = sample(m->materials[t.layer], time, time - m->start_time);
        // Must precede the passes, which read the colours, highlights and sphere coordinates it
        // stores in the points.
        light_points(m, t, mat, full_bright);
        const float a = mat.alpha;
        const int alpha = byte_of(a * 255.0f);
        const int tex_flags = GR_TMAP_UV | GR_TMAP_RGB;
        switch (mat.kind) {
        case 0:
            if (mat.bitmap[0] < 0)
                draw_triangle(m, t, 0, 1.0f, alpha, -1, GR_TMAP_RGB, gr_mode_flat_alpha_zbuf, false,
                              false);
            else
                draw_triangle(m, t, 0, 1.0f, alpha, mat.bitmap[0], tex_flags,
                              textured_mode(m, mat, mat.bitmap[0]), false, false);
            break;
        case 1: {
            const float o = mat.fade;
            for (int frame = 0; frame < 2; frame++) {
                // The weight scales both colour and alpha. With a fade of 0.25 and an opacity of
                // 0.8, the first frame gets weight 0.75 and alpha 153, the second 0.25 and alpha
                // 51.
                const float w = frame ? o : 1.0f - o;
                const int bm = mat.bitmap[frame];
                draw_triangle(
                    m, t, 0, w, byte_of(w * a * 255.0f), bm, bm >= 0 ? tex_flags : GR_TMAP_RGB,
                    bm >= 0 ? textured_mode(m, mat, bm) : gr_mode_flat_alpha_zbuf, false, false);
            }
            break;
        }
        case 2:
            draw_triangle(m, t, 0, 1.0f, alpha, -1, GR_TMAP_RGB, gr_mode_flat_alpha_zbuf, false,
                          false);
            break;
        default:
            break;
        }
        bool specular = false;
        // One corner with a highlight is enough to give the whole triangle the extra pass.
        for (int k = 0; k < 3; k++)
            if (t.point[k] < m->point_count) specular |= m->points[t.point[k]].has_specular != 0;
        if (specular)
            draw_triangle(m, t, 0, 1.0f, 255, -1, GR_TMAP_RGB | GR_TMAP_ALPHA, mode_specular, true,
                          false);
        if (mat.environment > 0.0f && mat.reflection >= 0)
            draw_triangle(m, t, 0, 1.0f, byte_of(a * mat.environment * 255.0f), mat.reflection,
                          GR_TMAP_UV, mode_environment, false, true);
    }
    if (m->placed) gr_end_instance();
    return !sorted.empty();
}

// Draws a sprite or beam once for kind 0 and twice, crossfaded, for kind 1. Other kinds, and
// sprites with neither shape flag, return false.
bool gr_direct3d_effect_sprites(const gr_fx_sprite *s, float time) {
    if (!s || !s->material) return false;
    const sampled_material mat = sample(*s->material, time, time);
    const float a = mat.alpha;
    const gr_mode mode = mat.additive ? gr_mode_glow : gr_mode_sprite;
    struct layer {
        int bitmap;
        float weight;
    } layers[2];
    int n = 0;
    if (mat.kind == 0) {
        layers[n++] = {mat.bitmap[0], 1.0f};
    } else if (mat.kind == 1) {
        layers[n++] = {mat.bitmap[0], 1.0f - mat.fade};
        layers[n++] = {mat.bitmap[1], mat.fade};
    } else {
        return false;
    }
    bool drawn = false;
    for (int i = 0; i < n; i++) {
        // In a crossfade the weight dims colour as well as alpha: a fade of 0.25 gives colours of
        // 191 and 64. Kind 0 stays white.
        const int c = byte_of(layers[i].weight * 255.0f);
        gr_set_bitmap(layers[i].bitmap, -1);
        gr_set_color(mat.kind == 1 ? c : 255, mat.kind == 1 ? c : 255, mat.kind == 1 ? c : 255,
                     byte_of(layers[i].weight * a * 255.0f));
        if (s->flags & GR_FX_BEAM) {
            // The position is the beam's middle, so it reaches half the length each way. Beams use
            // the glow mode whatever the material says, and win over the sprite flag.
            const vector half = s->axis * (s->length * 0.5f);
            const vector p1 = s->pos - half, p2 = s->pos + half;
            drawn |= gr_direct3d_beam(&p1, &p2, s->radius * 2.0f, gr_mode_glow);
        } else if (s->flags & GR_FX_SPRITE) {
            // A negative height means the sprite has no separate width and height and is sized by
            // its radius.
            drawn |= s->height >= 0.0f
                         ? gr_direct3d_marker_ex(&s->pos, 0.0f, s->width, s->height, mode)
                         : gr_direct3d_marker(&s->pos, 0.0f, s->radius, mode);
        }
    }
    return drawn;
}

// Sets no colour, so the marker takes whatever colour is current.
bool gr_direct3d_effect_marker(const vector *pos, int bitmap, float radius) {
    gr_set_bitmap(bitmap, -1);
    return gr_direct3d_marker(pos, 0.0f, radius, gr_mode_glow);
}

// Draws a ribbon through the points, one quad per pair, so at least two points are needed.
bool gr_direct3d_effect_shape(const gr_fx_shape *shape, int bitmap) {
    if (!shape || shape->count < 2 || !shape->points) return false;
    gr_set_bitmap(bitmap, -1);
    gr_set_color(255, 255, 255, 255);
    const float half = shape->width * 0.5f;
    const vector eye = gr_view.eye_local;
    for (int i = 1; i < shape->count; i++) {
        const vector &a = shape->points[i - 1], &b = shape->points[i];
        // Each point's corners lie across its direction towards the next one.
        vector da = b - a, db = i + 1 < shape->count ? shape->points[i + 1] - b : da;
        vector_normalized_safe(da, da);
        vector_normalized_safe(db, db);
        auto offset = [&](const vector &p, const vector &d) {
            vector to_eye = eye - p, n;
            vector_cross(n, d, to_eye);
            vector_normalized_safe(n, n);
            return n * half;
        };
        // The end offset of one segment is computed from the same point and direction as the start
        // offset of the next, so neighbouring quads meet edge to edge. The last point has no
        // successor and reuses its segment's direction.
        const vector oa = offset(a, da), ob = offset(b, db);
        segment_quad({a - oa, a + oa, b + ob, b - ob}, gr_mode_glow);
    }
    return true;
}

// Draws particle i of the emitter as a spark triangle or a marker. Returns false for bad arguments
// and for a particle outside its lifetime.
bool gr_direct3d_emitter(const gr_fx_emitter *e, int i, float time) {
    if (!e || e->bitmap < 0 || (e->bitmap & 0x40000000) || i < 0 || i >= e->particle_count ||
        !e->particles)
        return false;
    const gr_fx_particle &p = e->particles[i];
    // This also refuses a lifetime of zero, so the division below is never by zero.
    if (p.age < 0.0f || p.age >= p.lifetime) return false;
    const float t = p.age / p.lifetime;
    // Size grows in and shrinks out over the life fraction. With fade_out_start at 0.8, a fraction
    // of 0.9 gives 0.1 / 0.2 = half size. A fade_in_end of 0 or a fade_out_start of 1 never enters
    // its branch, so neither divides by zero. Alpha below follows the same pattern with its own
    // limits.
    float g = 1.0f;
    if (t < e->fade_in_end)
        g = t / e->fade_in_end;
    else if (t > e->fade_out_start)
        g = (1.0f - t) / (1.0f - e->fade_out_start);
    const float radius = 2.0f * e->size * g;
    float alpha = e->alpha;
    if (t < e->alpha_in_end)
        alpha *= t / e->alpha_in_end;
    else if (t > e->alpha_out_start)
        alpha *= (1.0f - t) / (1.0f - e->alpha_out_start);
    const mesh_material *mat = e->material;
    const bool full_bright = (e->flags & GR_FX_EMITTER_FULL_BRIGHT) != 0;
    const bool additive = mat && mat->additive;
    uint8_t r = 255, g8 = 255, b = 255;
    if (!full_bright && gr_fx_lights.calc_color) {
        // A particle has no surface, so it is lit without a normal.
        gr_fx_lights.calc_color(&r, &g8, &b, true, p.pos, nullptr, 1.0f);
        const float ambient = mat ? mesh_material_get_glow(*mat, time) : 0.0f;
        const uint8_t floor_value = byte_of(ambient * 255.0f);
        r = std::max(r, floor_value);
        g8 = std::max(g8, floor_value);
        b = std::max(b, floor_value);
    }
    if (e->flags & GR_FX_EMITTER_SPARKS) {
        if (mat) {
            r = (uint8_t)(r * mat->r / 255);
            g8 = (uint8_t)(g8 * mat->g / 255);
            b = (uint8_t)(b * mat->b / 255);
        }
        vector n;
        vector f = gr_view.scaled_matrix.fvec;
        // The matrix carries the view's scale, so its forward vector is brought to unit length
        // before the cross product.
        vector_normalized_safe(f, f);
        vector_cross(n, f, p.velocity);
        vector_normalized_safe(n, n);
        const vector side = n * (radius * 0.25f);
        // The tail trails against the velocity and shrinks with the size ramp: with g and stretch
        // at 1, a speed of 30 puts it 3.2 units behind the particle.
        const vector tail = p.pos - p.velocity * (1.0f / 15.0f * 1.6f * g * e->stretch);
        const vector pts[3] = {p.pos + side, p.pos - side, tail};
        gr_vertex v[3];
        gr_vertex *pv[3];
        for (int k = 0; k < 3; k++) {
            v[k] = gr_vertex{};
            gr_rotate_vertex(&v[k], &pts[k]);
            v[k].r = r;
            v[k].g = g8;
            v[k].b = b;
            v[k].a = byte_of(alpha * 255.0f);
            pv[k] = &v[k];
        }
        return gr_direct3d_polygon(3, pv, GR_TMAP_RGB | GR_TMAP_ALPHA,
                                   additive ? gr_mode_flat_add : mode_flat_alpha_ztest, false,
                                   0.0f);
    }
    // The texture's frame by life fraction, or at 15 frames a second of age.
    const bool by_life = (e->flags & GR_FX_EMITTER_LIFE_FRAMES) != 0;
    auto frame = [&](const mesh_material_texture &tex) {
        const int bm = by_life ? mesh_material_get_bitmap_by_fraction(tex, t)
                               : mesh_material_get_bitmap(tex, p.age * 15.0f);
        // A texture without a usable frame falls back to the emitter's own bitmap, which was
        // checked at the top.
        return bm >= 0 ? bm : e->bitmap;
    };
    const gr_mode mode = additive || full_bright ? gr_mode_glow : gr_mode_sprite;
    if (full_bright) r = g8 = b = 255;
    if (mat && mat->type == MESH_MATERIAL_TWO_TEXTURES) {
        const float o = mesh_material_get_mix(*mat, p.age * 14.999999f);
        bool drawn = false;
        for (int k = 0; k < 2; k++) {
            const float w = k ? o : 1.0f - o;
            gr_set_bitmap(frame(k ? mat->second : mat->first), -1);
            // Both layers share the lit colour by weight: a red of 200 with a mix of 0.25 is drawn
            // as 150, then 50.
            gr_set_color(byte_of(r * w), byte_of(g8 * w), byte_of(b * w),
                         byte_of(alpha * w * 255.0f));
            drawn |= gr_direct3d_marker(&p.pos, p.angle, radius, mode);
        }
        return drawn;
    }
    gr_set_bitmap(mat ? frame(mat->first) : e->bitmap, -1);
    gr_set_color(r, g8, b, byte_of(alpha * 255.0f));
    return gr_direct3d_marker(&p.pos, p.angle, radius, mode);
}

// Without a bitmap the strands are plain lines in the bolt's colour; with one they are quads
// turned to the eye. Steady replaces the random flicker of brightness and width with fixed values.
bool gr_direct3d_bolt(const gr_fx_bolt *bolt, const vector *eye, bool steady) {
    if (!bolt) return false;
    (void)eye;
    const bool additive = (bolt->flags & GR_FX_BOLT_ADDITIVE) != 0;
    bool drawn = false;
    if (bolt->bitmap < 0) {
        gr_set_color(bolt->r, bolt->g, bolt->b, bolt->a);
        const gr_mode mode = additive ? mode_bolt_lines_additive : gr_mode_flat_alpha_zbuf_b;
        for (const gr_fx_bolt_strand &s : bolt->strands)
            for (int i = 1; s.points && i < s.count; i++)
                drawn |= gr_direct3d_line_world(&s.points[i - 1], &s.points[i], mode);
        return drawn;
    }
    gr_set_bitmap(bolt->bitmap, -1);
    const gr_mode mode = additive ? gr_mode_glow : gr_mode_sprite;
    for (const gr_fx_bolt_strand &s : bolt->strands) {
        if (!s.alive || !s.points || s.count < 2) continue;
        // Drawn anew for each strand, so strands flicker independently of each other. A fading
        // bolt also ramps up over its first 0.1 of age: at 0.05 the brightness is halved.
        float e = steady ? 0.5f : frand_range(0.1f, 1.0f);
        if ((bolt->flags & GR_FX_BOLT_FADING) && bolt->age < 0.1f) e *= bolt->age * 10.0f;
        // Rounding up keeps a faint channel from vanishing: 1 at brightness 0.1 stays 1, while 0
        // stays 0.
        auto up = [&](uint8_t c) { return (int)std::min(255.0f, std::ceil(c * e)); };
        gr_set_color(up(bolt->r), up(bolt->g), up(bolt->b), bolt->a);
        // This goes to each side of the line, so a steady bolt of width 4 reaches 3 each way and
        // is 6 across.
        const float half = bolt->width * (steady ? 0.75f : frand_range(0.5f, 1.0f));
        for (int i = 1; i < s.count; i++)
            eye_quad(s.points[i - 1], s.points[i], half, mode);
        drawn = true;
    }
    return drawn;
}

// Sorts in place from the largest key[0] to the smallest, so the farthest is drawn first. Equal
// keys may change their order, and a count of 0 or 1 does nothing.
void gr_sort_by_depth(gr_sort_record *records, int count, bool tolerance) {
    auto before = [tolerance](const gr_sort_record &a, const gr_sort_record &b) {
        // Any key that is larger by more than 0.003 puts a record first. (5, 0, 0) and (4, 1, 0)
        // therefore each come before the other, which std::sort does not allow; the loops below
        // still end, because j only falls. Effect meshes leave keys 1 and 2 at zero, so only the
        // first counts for them.
        if (tolerance)
            for (int k = 0; k < 3; k++)
                if (a.key[k] > b.key[k] + 0.003f) return true;
        return a.key[0] > b.key[0];
    };
    // The gaps halve down to 1, for instance 5, 2, 1 for ten records; the last round is a plain
    // insertion sort over nearly ordered data.
    for (int gap = count / 2; gap > 0; gap /= 2)
        for (int i = gap; i < count; i++) {
            // Copied out because the shifting below overwrites its slot.
            const gr_sort_record r = records[i];
            int j = i;
            for (; j >= gap && before(r, records[j - gap]); j -= gap)
                records[j] = records[j - gap];
            records[j] = r;
        }
}
