#include "ysdk/geom/anim_fx_render.h"

#include "ysdk/geom/anim_fx_emitter.h"
#include "ysdk/geom/anim_fx_instance.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_3d.h"
#include "ysdk/gr/gr_fx.h"
#include "ysdk/os/hook.h"

#include <algorithm>
#include <vector>

namespace {

// The records of the node being drawn; reused so a draw allocates nothing
// once the largest node has been seen. Main thread only.
std::vector<gr_fx_triangle> triangles;
std::vector<gr_fx_point> points;

const mesh_material *first_material(const anim_fx_mesh &n) {
    const anim_fx *fx = n.owner;
    if (!fx || n.material_count <= 0) return nullptr;
    const int i = n.materials[0];
    return i >= 0 && i < fx->material_count ? &fx->materials[i] : nullptr;
}

// A face's entry in the effect's material table: the layer its triangle
// is sorted and drawn by; -1 when it has none.
int face_layer(const anim_fx_mesh &n, const anim_fx_face &f) {
    const anim_fx *fx = n.owner;
    int i = f.material >= 0 && f.material < n.material_count ? n.materials[f.material]
                                                             : fx->default_material_index;
    return i >= 0 && i < fx->material_count ? i : -1;
}

void draw_mesh(const anim_fx_mesh_instance &mi) {
    const anim_fx_mesh &n = *mi.node;
    if (!n.owner || mi.vertices.empty() || (int)mi.vertices.size() > GR_FX_MAX_VERTICES) return;
    const int vertex_count = (int)mi.vertices.size();
    // One lighting point per normal group, at that group's vertex.
    points.assign((size_t)n.group_count, gr_fx_point{});
    for (int g = 0; g < n.group_count; g++) {
        const int v = n.groups[g].vertex;
        if (v >= 0 && v < vertex_count) points[(size_t)g].pos = mi.vertices[(size_t)v];
    }
    triangles.clear();
    const bool have_uvs = mi.uvs.size() >= (size_t)n.face_count * 3;
    for (int i = 0; i < n.face_count; i++) {
        const anim_fx_face &f = n.faces[i];
        const int layer = face_layer(n, f);
        if (layer < 0) continue;
        gr_fx_triangle t{};
        bool ok = true;
        for (int k = 0; k < 3; k++) {
            ok &= f.vertex[k] >= 0 && f.vertex[k] < vertex_count;
            t.vertex[k] = (uint16_t)f.vertex[k];
            // Out of range: a corner without a lighting point, drawn white.
            t.point[k] = f.group[k] >= 0 && f.group[k] < std::min(n.group_count, 0xFFFF)
                             ? (uint16_t)f.group[k]
                             : (uint16_t)0xFFFF;
            const anim_fx_uv uv = have_uvs ? mi.uvs[(size_t)i * 3 + k] : anim_fx_uv{0, 0};
            // Effects carry one coordinate set; the second texture uses it too.
            for (int set = 0; set < 2; set++) {
                t.uv[set][k][0] = uv.u;
                t.uv[set][k][1] = uv.v;
            }
        }
        if (!ok) continue;
        t.layer = (uint16_t)layer;
        triangles.push_back(t);
    }
    if (triangles.empty()) return;
    gr_fx_mesh m;
    m.vertex_count = vertex_count;
    m.vertices = mi.vertices.data();
    m.triangle_count = (int)triangles.size();
    m.triangles = triangles.data();
    m.point_count = (int)points.size();
    m.points = points.data();
    m.material_count = n.owner->material_count;
    m.materials = n.owner->materials;
    if ((n.flags & FX_MESH_FULL_BRIGHT) || anim_fx_full_bright) m.flags |= GR_FX_FULL_BRIGHT;
    m.start_time = n.start_time * ANIM_FX_FPS;
    // Vertices are in node space when the node is drawn at a place.
    m.placed = !vector_is_zero(mi.draw_pos);
    m.pos = mi.draw_pos;
    m.orient = mi.draw_orient;
    gr_3d_effect_mesh(&m, mi.frame);
}

vector to_world(const anim_fx_mesh_instance &mi, const vector &p) {
    vector out;
    vector_unrotate(out, p, mi.draw_orient);
    return out + mi.draw_pos;
}

void draw_sprite(const anim_fx_mesh_instance &mi) {
    const anim_fx_mesh &n = *mi.node;
    gr_fx_sprite s;
    s.flags = (n.flags & FX_MESH_AXIS_SPRITE) ? GR_FX_BEAM : GR_FX_SPRITE;
    s.pos = to_world(mi, mi.centre);
    // A negative frame-0 width sizes the sprite by the node's radius.
    const bool sized = n.frame_count > 0 && n.frames[0].width >= 0.0f;
    s.radius = n.radius;
    if (sized) s.width = mi.width, s.height = mi.height;
    if (s.flags & GR_FX_BEAM) {
        // A beam runs height long along its axis and is width across.
        vector_unrotate(s.axis, n.sprite_axis, mi.draw_orient);
        s.length = sized ? mi.height : n.radius;
        s.radius = (sized ? mi.width : n.radius) * 0.5f;
    }
    s.material = first_material(n);
    gr_3d_effect_sprites(&s, mi.frame);
}

void draw_points(const anim_fx_mesh_instance &mi) {
    const anim_fx_mesh &n = *mi.node;
    const bool placed = !vector_is_zero(mi.draw_pos);
    if (placed) gr_start_instance(&mi.draw_pos, &mi.draw_orient);
    gr_set_color(255, 255, 255, 255);
    for (const vector &v : mi.vertices)
        gr_3d_effect_marker(&v, n.sprite_bitmap, n.sprite_size);
    if (placed) gr_end_instance();
}

void draw_particle(const anim_fx_emitter_instance &ei, int slot, float frame) {
    const anim_fx_emitter &e = *ei.emitter;
    const anim_fx_particle &p = ei.particles[(size_t)slot];
    const gr_fx_particle particle = {p.age, p.life, p.spin, p.pos, p.vel};
    gr_fx_emitter r;
    r.material = anim_fx_emitter_material(e);
    // Only textured emitters draw; the material's frames replace this one.
    r.bitmap = r.material ? mesh_material_get_bitmap(r.material->first, 0.0f) : -1;
    r.size = ei.size;
    r.alpha = ei.opacity;
    r.fade_in_end = e.grow_in;
    r.fade_out_start = e.shrink_out;
    r.alpha_in_end = e.fade_in;
    r.alpha_out_start = e.fade_out;
    r.stretch = e.streak_length;
    // The emitter's additive, frame-by-life and streak bits are the
    // renderer's full-bright, life-frame and spark bits.
    r.flags = (uint32_t)e.flags &
              (GR_FX_EMITTER_FULL_BRIGHT | GR_FX_EMITTER_LIFE_FRAMES | GR_FX_EMITTER_SPARKS);
    r.particles = &particle;
    r.particle_count = 1;
    gr_3d_emitter(&r, 0, frame);
}

} // namespace

void anim_fx_render_use_device() {
    HOOK(anim_fx_render, particle, draw_particle);
    HOOK(anim_fx_render, sprite, draw_sprite);
    HOOK(anim_fx_render, mesh, draw_mesh);
    HOOK(anim_fx_render, point_list, draw_points);
}
