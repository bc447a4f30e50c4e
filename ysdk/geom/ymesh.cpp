/*
 * Turns calls on a mesh handle into calls on the mesh, character or effect code, picking the
 * target with static_of, pose_of, character_of and is_fx, which give null or false for a null
 * handle or another kind. Because of this most functions are a chain of tests that falls through
 * to a neutral answer. Handles come from a fixed pool through take and go back through give_back,
 * which keep in_use in step with it. Materials and vertex colours take a longer path: private
 * materials are swapped into shared data for one draw, and colours are laid out in blocks that
 * sizing, lighting and drawing must all walk alike.
 */
#include "ysdk/geom/ymesh.h"

#include "ysdk/ca/ca_anim.h"
#include "ysdk/console/console.h"
#include "ysdk/containers/pool.h"
#include "ysdk/gr/gr_3d.h"
#include "ysdk/gr/gr_3d_draw.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

// Zero-initialised, so each hook is null until it is filled in, and that is why the hooks are
// tested before they are called.
ymesh_fx_hooks ymesh_fx{};

namespace {

pool<ymesh, YMESH_POOL_SIZE> ymesh_pool("ymesh");
// Which records are handed out: a free record's first word is the pool's link.
bool in_use[YMESH_POOL_SIZE];

// Refuses a null name, a name that does not fit, or a full pool with null, and leaves nothing
// allocated in these cases. The caller must fill in instance and data, or call give_back if
// loading fails.
ymesh *take(const char *name, int kind) {
    if (!name) return nullptr;
    // The limit counts the terminator: with 68 bytes a name of 67 characters fits and one of 68 is
    // refused, so the strcpy below stays within the record.
    if (std::strlen(name) >= YMESH_NAME_LEN) {
        console_printf("Mesh name %s is longer than %d characters\n", name, YMESH_NAME_LEN - 1);
        return nullptr;
    }
    ymesh *m = pool_alloc(ymesh_pool);
    if (!m) return nullptr;
    // Clears the pool's link out of the record. ymesh_free also relies on the zeroes: no
    // materials, a count of 0 and no instance.
    std::memset(m, 0, sizeof *m);
    in_use[ymesh_pool.index_of(m)] = true;
    std::strcpy(m->name, name);
    m->kind = kind;
    return m;
}

void give_back(ymesh *m) {
    // The mark is cleared before the record goes back, since from then on its kind field no longer
    // holds a kind and must not be read by the scans over the pool.
    in_use[ymesh_pool.index_of(m)] = false;
    pool_free(ymesh_pool, m);
}

// For kind 1 the shared mesh sits in instance and data stays null; for a character instance is the
// pose and data the shared part, which is why pose_of and character_of read different fields.
static_mesh *static_of(const ymesh *m) {
    return m && m->kind == YMESH_STATIC ? static_cast<static_mesh *>(m->instance) : nullptr;
}
ca_anim_instance *pose_of(const ymesh *m) {
    return m && m->kind == YMESH_CHARACTER ? static_cast<ca_anim_instance *>(m->instance) : nullptr;
}
base_character *character_of(const ymesh *m) {
    return m && m->kind == YMESH_CHARACTER ? static_cast<base_character *>(m->data) : nullptr;
}
bool is_fx(const ymesh *m) {
    return m && m->kind == YMESH_ANIM_FX;
}
// The character's mesh (its only one) and the set drawn and collided.
const mesh_lod_set *character_set(const ymesh *m) {
    const base_character *c = character_of(m);
    return c && c->first_submesh ? c->first_submesh->lod_set : nullptr;
}

// The texture list of a draw with the handle's own materials.
const int *instance_textures(const ymesh *m, std::vector<int> &out) {
    out.resize((size_t)m->instance_material_count);
    for (int i = 0; i < m->instance_material_count; i++)
        out[(size_t)i] = m->instance_materials[i].first.bitmap;
    return out.data();
}

// Rotates the point by orient and then adds pos. The order matters, as the offset is not itself
// rotated.
vector to_world(const vector &local, const vector &pos, const matrix &orient) {
    vector w;
    vector_unrotate(w, local, orient);
    return pos + w;
}

// The self-illumination floor of a batch: the first glow value of its
// material or, when higher, of another material of the submesh with the
// same texture.
float glow_floor(const submesh &sub, const mesh_lod &lod, const mesh_batch &b) {
    // A slot outside the LOD's texture list, or a material index beyond the submesh's materials,
    // gives a floor of 0, meaning no minimum light.
    if (b.texture_slot < 0 || b.texture_slot >= lod.texture_count) return 0.0f;
    const int mi = lod.material_index[b.texture_slot];
    if (mi >= sub.material_count) return 0.0f;
    auto first = [](const mesh_material &mat) {
        return mat.glow.count > 0 ? mat.glow.values[0] : 0.0f;
    };
    float best = first(sub.materials[mi]);
    const int bitmap = sub.materials[mi].first.bitmap;
    // Stops searching once full light is reached, since a higher value would be cut to 1 anyway.
    // With glows of 0.2 and 0.6 on two materials sharing a bitmap, both get a floor of 0.6.
    for (int i = 0; i < sub.material_count && best < 1.0f; i++)
        if (i != mi && sub.materials[i].first.bitmap == bitmap)
            best = std::max(best, first(sub.materials[i]));
    // A file's value may be anything; the floor is a fraction of full light.
    return best > 0.0f ? std::min(best, 1.0f) : 0.0f;
}

// One submesh's block: the header, then per LOD per batch per vertex red,
// green and blue.
uint8_t *light_block(const submesh &sub, const vector &pos, const matrix &orient, g_room *room,
                     uint8_t *out) {
    const mesh_lod_set *set = sub.lod_set;
    const int size = mesh_vertex_color_block_size(set);
    mesh_vertex_color_header h{};
    h.size = (uint32_t)size;
    uint8_t *colors = out + sizeof h;
    // A submesh without a LOD set still writes a header and moves on by its block size, so the
    // blocks that follow stay where the drawing code looks for them.
    if (!set) {
        std::memcpy(out, &h, sizeof h);
        return out + size;
    }
    const vector centre = to_world(set->centre, pos, orient);
    const mesh_lighting_services &light = mesh_get_lighting_services();
    // Lights are collected around the world centre before the instance starts, transformed while
    // it is active, and cleared after the last vertex. The colour calls below depend on that
    // order.
    if (light.collect_for_sphere) light.collect_for_sphere(room, centre, set->radius, false, true);
    const bool pushed = gr_start_instance(&centre, &orient);
    if (light.xform_collected) light.xform_collected();
    uint32_t at = sizeof h;
    for (int l = 0; l < set->lod_count; l++) {
        // Offsets count from the start of the block, header included. If LOD 0 has batches of 10
        // and 6 vertices, it takes 48 bytes and LOD 1 starts at the header size plus 48.
        h.lod_offset[l] = at;
        for (const mesh_batch &b : set->lods[l]->batches) {
            // The floor becomes a byte by truncation: 0.5 gives 127. Each channel is raised to it
            // separately, so a dim coloured light can come out greyer on a glowing batch.
            const uint8_t lowest = (uint8_t)(glow_floor(sub, *set->lods[l], b) * 255.0f);
            for (int v = 0; v < b.vertex_count; v++) {
                uint8_t c[3] = {0, 0, 0};
                if (light.calc_color)
                    light.calc_color(&c[0], &c[1], &c[2], true, b.positions[v], &b.normals[v],
                                     2.0f);
                for (uint8_t &ch : c)
                    *colors++ = std::max(ch, lowest);
            }
            at += 3u * b.vertex_count;
        }
    }
    // Ends the instance only if gr_start_instance reported one, which keeps starts and ends
    // paired.
    if (pushed) gr_end_instance();
    if (light.clear_collected) light.clear_collected();
    // The header is written last because its LOD offsets are only known once the loop has run; the
    // colours were already placed behind it.
    std::memcpy(out, &h, sizeof h);
    return out + size;
}

} // namespace

// ---- creation and release

static_mesh *ymesh_load_mesh(const char *name, int a, int b) {
    return mesh_load(name, a, b);
}

// The second argument is ignored. A character already loaded is reused, so handles with the same
// name share one base character.
base_character *ymesh_load_character(const char *name, int) {
    // A character a level's object names may be refused like any file it
    // names: no handle, not the end of the program.
    if (base_character *c = character_find(name)) return c;
    return character_load(name);
}

void *ymesh_load_anim_fx(const char *name, int value) {
    return ymesh_fx.load ? ymesh_fx.load(name, value) : nullptr;
}

// Takes the handle before loading, so a bad name or a full pool costs no load. If the load fails
// the handle goes back to the pool and the result is null.
ymesh *ymesh_create_static(const char *name, int a, int b) {
    ymesh *m = take(name, YMESH_STATIC);
    if (!m) return nullptr;
    m->instance = mesh_load(name, a, b);
    if (!m->instance) {
        give_back(m);
        return nullptr;
    }
    return m;
}

// Each handle gets a pose instance of its own over the shared character, so two handles of one
// file can play different motions. The last argument is ignored.
ymesh *ymesh_create_character(const char *name, int flag, int) {
    ymesh *m = take(name, YMESH_CHARACTER);
    if (!m) return nullptr;
    base_character *c = ymesh_load_character(name, flag);
    if (!c) {
        give_back(m);
        return nullptr;
    }
    m->data = c;
    m->instance = new ca_anim_instance(c);
    return m;
}

ymesh *ymesh_create_anim_fx(const char *name, int value) {
    // Both hooks are needed, as a handle with data but no instance would have nothing to play.
    // They are tested before a record is taken, so there is nothing to undo here.
    if (!ymesh_fx.load || !ymesh_fx.instance_create) return nullptr;
    ymesh *m = take(name, YMESH_ANIM_FX);
    if (!m) return nullptr;
    m->data = ymesh_fx.load(name, value);
    m->instance = m->data ? ymesh_fx.instance_create(m->data) : nullptr;
    if (!m->instance) {
        give_back(m);
        return nullptr;
    }
    return m;
}

// Frees only what the handle owns; a static mesh, a base character or effect data stays loaded.
// Null is ignored. The handle must not be used afterwards, since its record can be handed out
// again.
void ymesh_free(ymesh *m) {
    if (!m) return;
    if (m->kind == YMESH_CHARACTER) delete pose_of(m);
    if (is_fx(m) && ymesh_fx.instance_free) ymesh_fx.instance_free(m->instance);
    // Each material is destroyed before the array goes. A handle that never asked for private
    // materials has a count of 0 and a null array, so both steps do nothing.
    for (int i = 0; i < m->instance_material_count; i++)
        mesh_material_destroy(m->instance_materials[i]);
    delete[] m->instance_materials;
    give_back(m);
}

// Also drops the shared data from its cache, which affects the whole file and not just this
// handle. ymesh_character_in_use tells whether a handle still refers to a given base character.
void ymesh_free_with_data(ymesh *m) {
    if (!m) return;
    if (static_mesh *s = static_of(m)) mesh_cache_remove(s);
    if (base_character *c = character_of(m)) character_unload(c, false);
    if (is_fx(m) && ymesh_fx.free_data) ymesh_fx.free_data(m->data);
    ymesh_free(m);
}

int ymesh_get_type(const ymesh *m) {
    return m ? m->kind : YMESH_NONE;
}
const char *ymesh_get_filename(const ymesh *m) {
    return m ? m->name : "";
}
void *ymesh_get_instance(const ymesh *m) {
    return m && m->kind >= YMESH_STATIC && m->kind <= YMESH_ANIM_FX ? m->instance : nullptr;
}
ca_anim_instance *ymesh_get_pose(const ymesh *m) {
    return pose_of(m);
}
void *ymesh_get_data(const ymesh *m) {
    return m ? m->data : nullptr;
}
bool ymesh_character_is_loaded(const char *name) {
    return character_is_loaded(name);
}
// Scans the whole pool, asking in_use first because the kind of a free record is not meaningful. A
// null character ends the loop at once and gives false.
bool ymesh_character_in_use(const base_character *c) {
    for (int i = 0; c && i < YMESH_POOL_SIZE; i++)
        if (in_use[i] && character_of(ymesh_pool.record(i)) == c) return true;
    return false;
}
bool ymesh_mesh_is_loaded(const char *name) {
    return mesh_is_loaded(name);
}
int ymesh_pool_used() {
    return ymesh_pool.used_count;
}

// ---- structure queries

int ymesh_get_num_parts(const ymesh *m) {
    if (const static_mesh *s = static_of(m)) return s->submesh_count;
    if (const base_character *c = character_of(m)) return c->bone_count;
    if (is_fx(m) && ymesh_fx.node_count) return ymesh_fx.node_count(m->data);
    return -1;
}

// The first bone without a parent in bone order. Handles that are not characters, and characters
// with no such bone, give -1.
int ymesh_get_root_bone(const ymesh *m) {
    const base_character *c = character_of(m);
    if (!c) return -1;
    for (int i = 0; i < c->bone_count; i++)
        if (c->bones[i].parent < 0) return i;
    return -1;
}

// For a static mesh this is the submesh total divided by the number read: 6 in all with 2 read
// gives 3. The test for 0 avoids dividing by zero.
int ymesh_get_num_lod_sets(const ymesh *m) {
    if (const static_mesh *s = static_of(m))
        return s->submeshes_read > 0 ? s->submesh_count / s->submeshes_read : 0;
    if (const base_character *c = character_of(m)) return c->mesh_count;
    return is_fx(m) ? 1 : 0;
}

int ymesh_find_prop(const ymesh *m, const char *name) {
    if (const static_mesh *s = static_of(m)) return mesh_find_prop(s, name);
    if (const base_character *c = character_of(m)) return character_find_tag(c, name);
    if (is_fx(m) && ymesh_fx.find_node) return ymesh_fx.find_node(m->data, name);
    return -1;
}

bool ymesh_get_prop_transform(ymesh *m, int index, vector *pos, matrix *orient) {
    if (const static_mesh *s = static_of(m)) return mesh_get_prop(s, index, pos, orient);
    if (ca_anim_instance *a = pose_of(m)) {
        // The limit is the attach count and not the bone count. A -1 from a failed name search is
        // refused here too.
        if (index < 0 || index >= character_attach_count(a->base)) return false;
        const matrix43 t = ca_get_bone_matrix(a, index);
        if (pos) *pos = t.pos;
        if (orient) *orient = t.rot;
        return true;
    }
    if (is_fx(m) && ymesh_fx.node_transform)
        return ymesh_fx.node_transform(m->instance, index, pos, orient);
    return false;
}

// Nothing is written on failure, as the local transform goes to temporaries first. orient is
// written before pos is worked out from world_orient, so the two must not be the same matrix.
bool ymesh_get_prop_world_transform(ymesh *m, int index, const matrix &world_orient,
                                    const vector &world_pos, matrix *orient, vector *pos) {
    vector p;
    matrix o;
    if (!ymesh_get_prop_transform(m, index, &p, &o)) return false;
    if (orient) matrix_multiply(world_orient, o, *orient);
    if (pos) *pos = to_world(p, world_pos, world_orient);
    return true;
}

int ymesh_get_num_cspheres(const ymesh *m) {
    if (const static_mesh *s = static_of(m)) return s->csphere_count;
    if (const base_character *c = character_of(m)) return c->mesh ? c->mesh->csphere_count : 0;
    return 0;
}

int ymesh_find_csphere(const ymesh *m, const char *name) {
    if (const static_mesh *s = static_of(m)) return mesh_find_csphere(s, name);
    if (const base_character *c = character_of(m)) return mesh_find_csphere(c->mesh, name);
    return -1;
}

// For a static mesh the sphere comes straight from the file's data. For a character it follows the
// current pose, so the centre changes as the motion advances while the radius stays fixed. Both
// outputs are optional.
bool ymesh_get_csphere(ymesh *m, int i, vector *centre, float *radius) {
    if (const static_mesh *s = static_of(m)) {
        if (i < 0 || i >= s->csphere_count) return false;
        if (centre) *centre = s->cspheres[(size_t)i].centre;
        if (radius) *radius = s->cspheres[(size_t)i].radius;
        return true;
    }
    if (ca_anim_instance *a = pose_of(m)) {
        const static_mesh *cm = a->base->mesh;
        if (!cm || i < 0 || i >= cm->csphere_count) return false;
        const mesh_csphere &sp = cm->cspheres[(size_t)i];
        // The centre is given in its bone's space.
        const matrix43 bone = ca_get_bone_matrix(a, sp.parent);
        if (centre) matrix43_transform_point(*centre, bone, sp.centre);
        if (radius) *radius = sp.radius;
        return true;
    }
    return false;
}

bool ymesh_get_csphere_world(ymesh *m, int i, vector *centre, const vector &world_pos,
                             const matrix &world_orient) {
    vector local;
    if (!ymesh_get_csphere(m, i, &local, nullptr)) return false;
    if (centre) *centre = to_world(local, world_pos, world_orient);
    return true;
}

// Falls back to a sphere of radius 0 at the origin when the handle is null or its kind can give
// none, so the outputs given are set on that path too.
void ymesh_get_bsphere(const ymesh *m, vector *centre, float *radius) {
    if (const static_mesh *s = static_of(m)) return mesh_get_bsphere(s, centre, radius);
    if (const mesh_lod_set *set = character_set(m)) {
        if (centre) *centre = set->centre;
        if (radius) *radius = set->radius;
        return;
    }
    if (is_fx(m) && ymesh_fx.bsphere) return ymesh_fx.bsphere(m->data, -1, centre, radius);
    if (centre) *centre = zero_vector;
    if (radius) *radius = 0.0f;
}

// An index below 0 asks for the whole mesh. A static index that is out of range, or has no LOD
// set, leaves both outputs as they were, so callers should set them first. Characters ignore the
// index.
void ymesh_get_submesh_bsphere(const ymesh *m, int index, vector *centre, float *radius) {
    if (const static_mesh *s = static_of(m)) {
        if (index < 0) return mesh_get_bsphere(s, centre, radius);
        if (index >= s->submeshes_read || !s->submeshes[(size_t)index].lod_set) return;
        const mesh_lod_set *set = s->submeshes[(size_t)index].lod_set;
        if (centre) *centre = set->centre;
        if (radius) *radius = set->radius;
        return;
    }
    if (is_fx(m) && ymesh_fx.bsphere) return ymesh_fx.bsphere(m->data, index, centre, radius);
    ymesh_get_bsphere(m, centre, radius);
}

void ymesh_get_bbox(const ymesh *m, vector *min, vector *max) {
    if (const static_mesh *s = static_of(m)) return mesh_get_bbox(s, min, max);
    if (const mesh_lod_set *set = character_set(m)) {
        if (min) *min = set->box_min;
        if (max) *max = set->box_max;
        return;
    }
    // Effects have only a sphere to offer, so the box is a cube around the origin: a radius of 2.5
    // gives -2.5 to 2.5 on each axis. Without a sphere the box has no size.
    float r = 0.0f;
    if (is_fx(m) && ymesh_fx.bsphere) ymesh_fx.bsphere(m->data, -1, nullptr, &r);
    if (min) *min = {-r, -r, -r};
    if (max) *max = {r, r, r};
}

// ---- animation

void ymesh_advance(ymesh *m, float dt, int, const vector &pos, const matrix &orient, int) {
    if (ca_anim_instance *a = pose_of(m)) ca_advance(a, dt);
    if (is_fx(m) && ymesh_fx.advance) ymesh_fx.advance(m->instance, dt, pos, orient);
}

void ymesh_set_state_weight(ymesh *m, int motion, float weight) {
    if (ca_anim_instance *a = pose_of(m)) ca_set_weight(a, motion, weight);
    if (is_fx(m) && ymesh_fx.set_state_weight) ymesh_fx.set_state_weight(m->instance, weight);
}

// The motion number selects among a character's motions. The effect hooks take none, so for
// effects it is dropped here, as in the other state and action calls.
void ymesh_play_action(ymesh *m, int motion, float weight, int flags) {
    if (ca_anim_instance *a = pose_of(m)) ca_play_action(a, motion, weight, flags);
    if (is_fx(m) && ymesh_fx.play_action) ymesh_fx.play_action(m->instance, weight, flags);
}

void ymesh_stop_action(ymesh *m, int motion) {
    if (ca_anim_instance *a = pose_of(m)) ca_stop_action(a, motion);
    if (is_fx(m) && ymesh_fx.stop) ymesh_fx.stop(m->instance);
}

void ymesh_stop_all_states(ymesh *m) {
    if (ca_anim_instance *a = pose_of(m)) ca_stop_all_states(a);
    if (is_fx(m) && ymesh_fx.stop) ymesh_fx.stop(m->instance);
}

// Effects have one stop hook for states and actions alike, so this and ymesh_stop_all_states do
// the same to them.
void ymesh_stop_all_actions(ymesh *m) {
    if (ca_anim_instance *a = pose_of(m)) ca_stop_all_actions(a);
    if (is_fx(m) && ymesh_fx.stop) ymesh_fx.stop(m->instance);
}

// The time left belongs to the playing instance, while the length below is read from the shared
// effect data. Both give 0 when there is nothing to ask.
float ymesh_get_action_time_left(ymesh *m, int motion) {
    if (ca_anim_instance *a = pose_of(m)) return ca_get_time_left(a, motion);
    if (is_fx(m) && ymesh_fx.time_left) return ymesh_fx.time_left(m->instance);
    return 0.0f;
}

float ymesh_get_action_length(ymesh *m, int motion) {
    if (ca_anim_instance *a = pose_of(m)) return ca_get_length(a, motion);
    if (is_fx(m) && ymesh_fx.length) return ymesh_fx.length(m->data);
    return 0.0f;
}

bool ymesh_check_event(ymesh *m, const char *name) {
    ca_anim_instance *a = pose_of(m);
    return a && ca_check_event(a, name);
}

void ymesh_preload_textures(ymesh *m) {
    if (is_fx(m) && ymesh_fx.preload_textures) ymesh_fx.preload_textures(m->data);
}

void ymesh_set_node_hidden(ymesh *m, int node, bool hidden, bool same_name) {
    if (is_fx(m) && ymesh_fx.set_node_hidden)
        ymesh_fx.set_node_hidden(m->instance, node, hidden, same_name);
}

// ---- drawing and collision

bool ymesh_render(ymesh *m, const vector &pos, const matrix &orient,
                  const ymesh_render_info &info) {
    return ymesh_render_ex(m, -1, pos, orient, info);
}

// A part below 0 draws everything. Static meshes and effects honour the part; a character is drawn
// whole. The result tells whether something was drawn. The caller's info is copied because
// textures and colours are changed along the way.
bool ymesh_render_ex(ymesh *m, int part, const vector &pos, const matrix &orient,
                     const ymesh_render_info &given) {
    if (!m) return false;
    ymesh_render_info info = given;
    bool drawn = false;
    if (static_mesh *s = static_of(m)) {
        if (s->submeshes_read < 1) return false;
        submesh &first = s->submeshes[0];
        // The submesh is shared by every handle of this file, so its own material pointer is saved
        // here and put back after the loop. An early return between the two would leave other
        // handles drawing with this one's materials.
        mesh_material *shared = first.materials;
        std::vector<int> textures;
        if (m->use_instance_materials) {
            first.materials = m->instance_materials;
            info.textures = instance_textures(m, textures);
        }
        const uint8_t *colors = info.vertex_colors;
        for (int i = 0; i < s->submeshes_read; i++) {
            const mesh_lod_set *set = s->submeshes[(size_t)i].lod_set;
            info.vertex_colors = colors;
            // The pointer moves on before the part test, so skipped submeshes still use up their
            // block. With blocks of 120 and 80 bytes, drawing only part 1 uses the colours at byte
            // 120.
            if (colors) colors += mesh_vertex_color_header_at(colors).size;
            if (part >= 0 && i != part) continue;
            // A fresh copy for each submesh, since the renderer gets a pointer it may write
            // through and the next submesh must start from the same settings.
            ymesh_render_info one = info;
            if (set) drawn |= mesh_render_instance(set, nullptr, &pos, &orient, &one);
        }
        first.materials = shared;
        return drawn;
    }
    if (ca_anim_instance *a = pose_of(m)) {
        // A base character has one mesh, drawn for every variant.
        submesh *sub = a->base->first_submesh;
        // Left before the materials are swapped, so there is nothing to restore on this path.
        if (!sub || !sub->lod_set) return false;
        mesh_material *shared = sub->materials;
        std::vector<int> textures;
        if (m->use_instance_materials) {
            sub->materials = m->instance_materials;
            info.textures = instance_textures(m, textures);
        }
        drawn = mesh_render_instance(sub->lod_set, a, &pos, &orient, &info);
        sub->materials = shared;
        return drawn;
    }
    if (is_fx(m) && ymesh_fx.render) {
        // Effects do the swap in their own module: the private materials go in before the draw and
        // null puts the shared ones back right after it.
        if (m->use_instance_materials && ymesh_fx.use_materials)
            ymesh_fx.use_materials(m->data, m->instance_materials);
        drawn = ymesh_fx.render(m->instance, part, pos, orient, &info);
        if (m->use_instance_materials && ymesh_fx.use_materials)
            ymesh_fx.use_materials(m->data, nullptr);
    }
    return drawn;
}

bool ymesh_collide(ymesh *m, mesh_query *q, mesh_hit *hit, bool reset) {
    if (const static_mesh *s = static_of(m)) return mesh_collide(s, q, hit, reset);
    if (ca_anim_instance *a = pose_of(m))
        return character_collide(character_set(m), a, q, hit, reset);
    // Kinds that cannot be hit still honour reset, so a caller comparing hits afterwards reads a
    // fraction of 1 and no triangle instead of old contents.
    if (reset) {
        hit->fraction = 1.0f;
        hit->triangle = nullptr;
    }
    return false;
}

// The first successful call copies the materials and later calls return the same array, so changes
// a caller made to it are kept. The outputs are cleared first, so each early return reports none.
void ymesh_get_instance_materials(ymesh *m, int *count, mesh_material **materials) {
    if (count) *count = 0;
    if (materials) *materials = nullptr;
    if (!m) return;
    if (!m->instance_materials) {
        const mesh_material *from = nullptr;
        int n = 0;
        bool first_only = true;
        if (const static_mesh *s = static_of(m)) {
            // Only a mesh of a single submesh with at most one switch entry.
            if (s->submeshes_read == 1 && s->switches[0].entry_count <= 1) {
                from = s->submeshes[0].materials;
                n = s->submeshes[0].material_count;
            }
        } else if (const base_character *c = character_of(m)) {
            if (c->first_submesh) {
                from = c->first_submesh->materials;
                n = c->first_submesh->material_count;
            }
        } else if (is_fx(m) && ymesh_fx.material_count && ymesh_fx.materials) {
            n = ymesh_fx.material_count(m->data);
            from = ymesh_fx.materials(m->data);
            first_only = false;
        }
        // Returns before the use flag is set, so a handle without materials of its own goes on
        // drawing with the shared ones.
        if (n <= 0 || !from) return;
        m->instance_materials = new mesh_material[(size_t)n];
        m->instance_material_count = n;
        for (int i = 0; i < n; i++)
            mesh_material_copy(m->instance_materials[i], from[i], first_only);
    }
    m->use_instance_materials = 1;
    if (count) *count = m->instance_material_count;
    if (materials) *materials = m->instance_materials;
}

// The number of bytes ymesh_light_vertex_colors needs for the same handle. Both go through the
// submeshes in the same way with the same block size, so a change to one must be made to the
// other.
int ymesh_vertex_color_size(const ymesh *m) {
    if (const static_mesh *s = static_of(m)) {
        int n = 0;
        for (int i = 0; i < s->submeshes_read; i++)
            n += mesh_vertex_color_block_size(s->submeshes[(size_t)i].lod_set);
        return n;
    }
    if (character_of(m)) return mesh_vertex_color_block_size(character_set(m));
    return 0;
}

// The buffer must hold at least ymesh_vertex_color_size bytes. Blocks are written in submesh
// order, which is how ymesh_render_ex steps through them. Effects and null handles give false and
// write nothing.
bool ymesh_light_vertex_colors(ymesh *m, g_room *room, const vector &pos, const matrix &orient,
                               uint8_t *buffer) {
    if (!buffer) return false;
    if (const static_mesh *s = static_of(m)) {
        for (int i = 0; i < s->submeshes_read; i++)
            buffer = light_block(s->submeshes[(size_t)i], pos, orient, room, buffer);
        return true;
    }
    if (const base_character *c = character_of(m)) {
        if (!c->first_submesh) return false;
        light_block(*c->first_submesh, pos, orient, room, buffer);
        return true;
    }
    return false;
}

// ---- cache marks

void ymesh_keep_data(ymesh *m) {
    if (static_mesh *s = static_of(m)) mesh_keep(s);
    if (base_character *c = character_of(m)) character_keep(c);
    if (is_fx(m) && ymesh_fx.keep) ymesh_fx.keep(m->data);
}

// Marks everything loaded at this moment in the three caches, so ymesh_free_unkept can later drop
// what came in without a mark.
void ymesh_keep_all_loaded() {
    mesh_keep_all();
    if (ymesh_fx.keep_all) ymesh_fx.keep_all();
    character_keep_all();
}

void ymesh_free_unkept() {
    mesh_free_unkept();
    if (ymesh_fx.free_unkept) ymesh_fx.free_unkept();
    character_unload_unkept();
}

// Handles go first, because their poses and effect instances refer to shared data that the later
// calls free. The effect hooks must still be set here, as ymesh_free uses them to release
// instances.
void ymesh_shutdown() {
    for (int i = 0; i < YMESH_POOL_SIZE; i++)
        if (in_use[i]) ymesh_free(ymesh_pool.record(i));
    ca_shutdown();
    mesh_cache_free_all();
    if (ymesh_fx.free_all) ymesh_fx.free_all();
}
