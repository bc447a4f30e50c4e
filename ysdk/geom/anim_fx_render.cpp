#include "ysdk/geom/anim_fx_render.h"

#include "ysdk/geom/anim_fx_emitter.h"
#include "ysdk/geom/anim_fx_instance.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_3d_draw.h"
#include "ysdk/gr/gr_mode.h"

#include <algorithm>

namespace {

// The texture bm set for the next draw, tinted by a flat material; the mode
// follows the blending.
gr_mode use_material(const mesh_material *m, int bm, bool additive, float alpha) {
    gr_set_bitmap(bm, -1);
    // Flat materials tint; textured ones show their texture as it is.
    const bool flat = m && m->type == MESH_MATERIAL_FLAT;
    gr_set_color(flat ? m->r : 255, flat ? m->g : 255, flat ? m->b : 255,
                 std::clamp((int)(alpha * 255.0f), 0, 255));
    if (additive || (m && m->additive)) return gr_mode_glow;
    return gr_mode_sprite;
}

vector to_world(const anim_fx_mesh_instance &mi, const vector &p) {
    vector out;
    vector_unrotate(out, p, mi.draw_orient);
    return out + mi.draw_pos;
}

const mesh_material *first_material(const anim_fx_mesh &n) {
    const anim_fx *fx = n.owner;
    if (!fx || n.material_count <= 0) return nullptr;
    const int i = n.materials[0];
    return i >= 0 && i < fx->material_count ? &fx->materials[i] : nullptr;
}

void marker_particle(const anim_fx_emitter_instance &ei, int slot, float) {
    const anim_fx_emitter &e = *ei.emitter;
    const anim_fx_particle &p = ei.particles[(size_t)slot];
    const float u = p.life > 0.0f ? p.age / p.life : 1.0f;
    const float size = ei.size * anim_fx_particle_size_factor(e, u);
    const float alpha = ei.opacity * anim_fx_particle_alpha_factor(e, u);
    if (size <= 0.0f || alpha <= 0.0f) return;
    const mesh_material *m = anim_fx_emitter_material(e);
    // Animated textures run over the particle's life, or by its age.
    int bm = -1;
    if (m)
        bm = (e.flags & FX_EMIT_FRAME_BY_LIFE)
                 ? mesh_material_get_bitmap_by_fraction(m->first, u)
                 : mesh_material_get_bitmap(m->first, p.age * ANIM_FX_FPS);
    const gr_mode mode = use_material(m, bm, e.flags & FX_EMIT_ADDITIVE, alpha);
    gr_3d_marker(&p.pos, p.spin, size, mode);
}

void marker_sprite(const anim_fx_mesh_instance &mi) {
    const anim_fx_mesh &n = *mi.node;
    const mesh_material *m = first_material(n);
    const float alpha = m ? mesh_material_get_opacity(*m, mi.frame) : 1.0f;
    const int bm = m ? mesh_material_get_bitmap(m->first, mi.frame) : -1;
    const gr_mode mode = use_material(m, bm, false, alpha);
    const vector at = to_world(mi, mi.centre);
    const bool sized = n.frame_count > 0 && n.frames[0].width >= 0.0f;
    const float w = sized ? mi.width : n.radius, h = sized ? mi.height : n.radius;
    gr_3d_marker_ex(&at, 0.0f, w, h, mode);
}

void marker_points(const anim_fx_mesh_instance &mi) {
    const anim_fx_mesh &n = *mi.node;
    gr_set_bitmap(n.sprite_bitmap, -1);
    gr_set_color(255, 255, 255, 255);
    for (const vector &v : mi.vertices) {
        const vector at = vector_is_zero(mi.draw_pos) ? v : to_world(mi, v);
        gr_3d_marker(&at, 0.0f, n.sprite_size, gr_mode_glow);
    }
}

} // namespace

void anim_fx_render_use_markers() {
    anim_fx_render.particle = marker_particle;
    anim_fx_render.sprite = marker_sprite;
    anim_fx_render.point_list = marker_points;
}
