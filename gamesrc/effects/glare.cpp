/*
 * Draws light glares: a beam sprite along the light's axis and a corona facing the viewer, which
 * can also flash the viewer's screen. Classes come from effects.tbl, and each glare is an object
 * that refers to its class by index and dies with its parent. For each view glare_queue_room
 * queues the glares and marks those accepted, the queue draws the beams through glare_render, and
 * glare_render_all then draws the marked coronas and clears the marks. Alpha and size are kept per
 * local player, so coronas swell and fade over several frames.
 */
#include "gamesrc/effects/glare.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "g_solid/collide.h"
#include "g_solid/face.h"
#include "g_solid/g_csg.h"
#include "g_solid/types.h"
#include "gamesrc/gamewide/class_read.h"
#include "gamesrc/gamewide/game.h"
#include "gamesrc/gamewide/local_players.h"
#include "gamesrc/gamewide/player_head.h"
#include "gamesrc/level/level_view.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/entity_head.h"
#include "gamesrc/object/obj_frame.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/obj_render.h"
#include "gamesrc/object/phys_hooks.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/geom/mesh_collide.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_3d.h"
#include "ysdk/gr/gr_3d_draw.h"
#include "ysdk/math/collide.h"
#include "ysdk/math/fastmath.h"
#include "ysdk/os/error.h"
#include "ysdk/os/hook.h"
#include "ysdk/os/stand_in.h"
#include "ysdk/parse/parse.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/yfile/yfile.h"

glare_info glare_classes[GLARE_MAX_CLASSES];
int glare_num_classes = 0;

namespace {

constexpr float RAD_TO_DEG = 57.29578f;
constexpr float PI2 = 6.2831855f;
// What the corona and its flash count on.
constexpr float CORONA_NEAR = 40.0f;
constexpr float FLASH_RANGE = 12.0f;
constexpr float FLASH_ALPHA_SCALE = 64.0f;
// In alpha steps out of 255: a flash of 64 is gone in about 0.4 seconds.
constexpr float FLASH_FADE_PER_SECOND = 170.0f;
// A hidden corona shrinks by these each frame until it is too faint.
constexpr float FADE_ALPHA = 0.8f, FADE_SIZE = 0.6f, FADE_GONE = 0.05f;
constexpr float BEAM_MIN_ALPHA = 2.0f / 255.0f;

// Corona sprites: 0x6010C41 for objects, 0x6110C41 for drawn classes; the
// beam 0x6110C42.
const gr_mode mode_corona = gr_mode_make(1, 2, 3, 2, 0, 3);
const gr_mode mode_class_corona = gr_mode_make(1, 2, 3, 2, 1, 3);
const gr_mode mode_beam = gr_mode_make(2, 2, 3, 2, 1, 3);

// One flash per local player, indexed as local_index returns it.
glare_flash flashes[GLARE_LOCAL_PLAYERS];

uint8_t byte_of(float f) {
    return (uint8_t)std::clamp((int)(f * 255.0f), 0, 255);
}

// Both vectors must be of unit length. Rounding can still push their dot product just past 1,
// where acos would give NaN, hence the clamp.
float angle_degrees(const vector &a, const vector &b) {
    return std::acos(std::clamp(vector_dot(a, b), -1.0f, 1.0f)) * RAD_TO_DEG;
}

// Null for an index outside the classes now loaded; callers then draw nothing.
const glare_info *class_of(const glare *g) {
    return g->class_index >= 0 && g->class_index < glare_num_classes
               ? &glare_classes[g->class_index]
               : nullptr;
}

int bitmap_of(parse_ctx &ctx) {
    return bm_load(class_read_text(ctx).c_str(), -1, false);
}

// The record is reset first, so a block missing from the table leaves its defaults. The corona,
// beam and reflection blocks are each optional, but inside a block every field is required and in
// this order. The table gives the full cone angle and the class keeps half: 90 becomes 45.
void parse_entry(parse_ctx &ctx, glare_info &c) {
    c = glare_info{};
    c.name = class_read_text(ctx);
    parse_required(ctx, "$Light Color:");
    int rgba[4];
    parse_color_values(ctx, rgba);
    for (int k = 0; k < 4; k++)
        c.light_color[k] = (uint8_t)rgba[k];
    if (parse_optional(ctx, "$Corona Bitmap:")) {
        c.corona_bitmap = bitmap_of(ctx);
        c.cone_half_angle = class_required_float(ctx, "$Cone Angle:") * 0.5f;
        c.intensity = class_required_float(ctx, "$Intensity:");
        c.radius_distance = class_required_float(ctx, "$Radius Distance Factor:");
        c.radius_scale = class_required_float(ctx, "$Radius Scale Factor:");
        c.diminish_distance = class_required_float(ctx, "$Diminish Distance:");
    }
    if (parse_optional(ctx, "$Volumetric Bitmap:")) {
        c.volumetric_bitmap = bitmap_of(ctx);
        c.volumetric_height = class_required_float(ctx, "$Volumetric Height:");
        c.volumetric_length = class_required_float(ctx, "$Volumetric Length:");
    }
    if (parse_optional(ctx, "$Reflection Bitmap:")) c.reflection_bitmap = bitmap_of(ctx);
}

void clear_names() {
    for (glare_info &c : glare_classes)
        c.name = "";
}

object *make_record(void *, int) {
    return new (std::nothrow) glare();
}

void unmake_record(object *o) {
    delete static_cast<glare *>(o);
}

// The index of p among the local players; the viewer is player 0 while
// there are no players.
int local_index(const player *p) {
    // Null maps to slot 0, while a player who is not local gives -1, which callers must check
    // before indexing.
    if (!p) return 0;
    for (int i = 0; i < GLARE_LOCAL_PLAYERS && i < local_player_count; i++)
        if (local_players[i] == p) return i;
    return -1;
}

int viewer_index() {
    player *p = local_player;
    return local_index(p);
}

object *local_entity() {
    return obj_from_handle(game_player_entity(local_player));
}

bool segment_meets_box(const vector &mn, const vector &mx, const vector &a, const vector &b) {
    vector p;
    return collide_segment_aabb(mn, mx, a, b, p);
}

// An object drawn this frame whose mesh the ray from the eye meets.
bool occluder_blocks(const glare *g, object *o, const vector &eye, const vector &at) {
    // The viewer's own body and the glare's parent never hide it; otherwise a light would be
    // blocked by the very thing it is mounted on.
    if (!o || !(o->flags & OF_RENDERED) || !o->mesh || o == local_entity() ||
        o->handle == g->parent_handle)
        return false;
    const physics_info &p = o->physics_info;
    // The cheap box test spares most objects the mesh test.
    if (!segment_meets_box(p.box_min, p.box_max, eye, at)) return false;
    mesh_query q;
    q.mesh_pos = p.cur_pos;
    q.mesh_orient = p.cur_orient;
    q.start = eye;
    q.delta = at - eye;
    q.flags = MESH_QUERY_FIRST_HIT;
    mesh_hit hit;
    return ymesh_collide(o->mesh, &q, &hit, true);
}

bool brush_box_met(const object *b, const vector &eye, const vector &at) {
    // A cube around the centre, wide enough for the larger of the two radii, holds the brush
    // however it is turned.
    const float r = std::max(b->radius, b->physics_info.reach);
    const vector &c = b->physics_info.cur_pos;
    return segment_meets_box(c - vector{r, r, r}, c + vector{r, r, r}, eye, at);
}

// The segment against a mover brush's solid in the brush's own frame.
bool brush_blocks(object *b, const vector &eye, const vector &at) {
    g_solid *s = static_cast<g_solid *>(b->type_class);
    if (!s || !(b->flags & OF_RENDERED) || !brush_box_met(b, eye, at)) return false;
    g_collide_query q;
    q.position = b->physics_info.cur_pos;
    q.orientation = b->physics_info.cur_orient;
    q.start = eye;
    q.delta = at - eye;
    q.flags = G_COLLIDE_FIRST_HIT;
    g_collide_hit hit;
    g_solid_collide(s, &q, &hit, true);
    return hit.count > 0;
}

void apply_flash(player *p, const glare_info &c, float f) {
    // The flash wants the light before the viewer and a red light.
    if (!(f * f > 0.0f) || c.light_color[0] == 0) return;
    // Squaring f keeps weak flashes faint: with intensity 1, f of 1 gives alpha 64 but f of 0.5
    // only 16.
    glare_screen_flash_set(p, c.light_color[0], c.light_color[1], c.light_color[2],
                           (int)(f * f * c.intensity * FLASH_ALPHA_SCALE));
}

// The beam along the forward axis, at the given alpha.
void draw_beam(const glare_info &c, const vector &pos, const matrix &orient, float length,
               float width, float alpha) {
    gr_set_color(255, 255, 255, byte_of(alpha));
    gr_set_bitmap(c.volumetric_bitmap, -1);
    const vector tip = pos + orient.fvec * length;
    gr_3d_beam(&tip, &pos, width, mode_beam);
}

// Half visible at the edge of the light's cone, gone well inside it where
// the corona shows.
float beam_alpha(const glare_info &c, float angle) {
    // The ramp reaches 25 degrees to each side of the cone's edge. With a half angle of 30, a view
    // angle of 5 gives 0, 30 gives 0.5 and 55 gives 1.
    return (std::clamp((angle - c.cone_half_angle) * 0.04f, -1.0f, 1.0f) + 1.0f) * 0.5f;
}

// The beam of a fighter's glare follows where the fighter aims. False hides
// it.
bool fighter_beam(const glare *g, float &length, float &width) {
    // length and width come in as the class values and are changed only when the hook supplies an
    // aim point. A glare without a live host, or with a fixed beam, keeps them.
    object *host = obj_from_handle(g->parent_handle);
    if (!host || (g->glare_flags & GLARE_FIXED_BEAM)) return true;
    vector aim;
    if (!glare_hook.beam_aim(host, &aim)) return true;
    vector to = aim - g->pos;
    const float d = vector_length(to);
    if (d <= 0.0001f) return false;
    to *= 1.0f / d;
    // The cosine between the aim and the host's forward axis: an aim behind the host hides the
    // beam, and one off to the side shortens it.
    const float e = vector_dot(to, host->orient.fvec);
    if (e < 0.0f) return false;
    const float full = length, full_width = width;
    // The random 0.05 either way makes the beam flicker from frame to frame.
    length = std::max(e * full, 0.3f) + frand_range(-0.05f, 0.05f);
    // The width shrinks with the length towards 0.3. For a full length of 4, width 1 and e of 0.5,
    // the length is about 2 and the width about 0.65.
    width = length / full * (full_width - 0.3f) + 0.3f;
    return true;
}

} // namespace

glare_services glare_hook = {};

void glare_read_table() {
    glare_num_classes = 0;
    parse_ctx ctx;
    if (parse_open(ctx, "effects.tbl", YFILE_ANY_PATH_TYPE) != 0)
        ERROR_FATAL("Unable to open effects.tbl");
    if (parse_skip_to(ctx, "#Glares", nullptr)) {
        parse_required(ctx, "#Glares");
        // The table holds 64 classes; reading stops at the 64th.
        while (glare_num_classes < GLARE_MAX_CLASSES && parse_optional(ctx, "$Name:"))
            parse_entry(ctx, glare_classes[glare_num_classes++]);
        // With the table full, further entries may stand before the end mark, so it is required
        // only when reading stopped for want of a name.
        if (glare_num_classes < GLARE_MAX_CLASSES) parse_required(ctx, "#End");
    }
    parse_close(ctx);
}

void glare_init() {
    static bool exit_registered = false;
    // glare_init may run again, but the exit handler must be registered once.
    if (!exit_registered) {
        std::atexit(clear_names);
        exit_registered = true;
    }
    for (glare_flash &f : flashes)
        f = glare_flash{};
    glare_read_table();
}

int glare_find_class(const char *name) {
    return class_find_by_name(glare_classes, glare_num_classes, name);
}

glare *glare_from_object(object *o) {
    // The type check is what makes the downcast valid.
    return o && o->type == OBJ_GLARE ? static_cast<glare *>(o) : nullptr;
}

namespace {

glare *create(object *host, int glare_class, const vector &pos, const matrix &orient) {
    const glare_info &c = glare_classes[glare_class];
    obj_create_info info;
    info.pos = pos;
    info.orient = orient;
    // The object's radius has to cover the beam, whichever of its two dimensions is larger.
    info.radius = std::max(c.volumetric_height, c.volumetric_length);
    object *o =
        obj_create(OBJ_GLARE, 0, host->handle, info, OF_NO_PAIRS | OF_NO_PLAYER_COLLIDE, nullptr);
    glare *g = glare_from_object(o);
    // An object that came back with another type is deleted, so that it does not linger without an
    // owner.
    if (!g) {
        if (o) obj_delete(o);
        return nullptr;
    }
    g->class_index = glare_class;
    // -1 and null mean that no blocker is remembered yet; glare_is_visible fills these in.
    g->occluder = g->occluder_brush = -1;
    g->blocker_face = nullptr;
    g->on = 1;
    g->rod = 0;
    return g;
}

bool class_ok(int glare_class) {
    return glare_class >= 0 && glare_class < glare_num_classes;
}

object *live(obj_handle h) {
    // A handle can still lead to an object already marked dead, so the flag is tested as well.
    object *o = obj_from_handle(h);
    return o && !(o->flags & OF_DEAD) ? o : nullptr;
}

} // namespace

glare *glare_create(obj_handle host, int prop, int glare_class, bool fixed_beam) {
    object *h = live(host);
    if (!class_ok(glare_class) || !h) return nullptr;
    glare *g = create(h, glare_class, h->pos, h->orient);
    if (!g) return nullptr;
    // The host and the prop tag must be set before obj_follow_host places the glare by them.
    g->host_handle = h->handle;
    g->host_tag = prop;
    g->glare_flags = fixed_beam ? uint32_t(GLARE_FIXED_BEAM) : 0u;
    // Onto the prop point at once; the object frame keeps it there.
    obj_follow_host(g, h);
    return g;
}

glare *glare_create_rod(obj_handle host, int glare_class, int prop1, int prop2) {
    object *h = live(host);
    if (!class_ok(glare_class) || !h) return nullptr;
    vector ends[2];
    const int props[2] = {prop1, prop2};
    for (int k = 0; k < 2; k++) {
        // Without a mesh the offset stays zero and both ends fall on the host's position.
        vector local{0, 0, 0};
        matrix unused;
        if (h->mesh) ymesh_get_prop_transform(h->mesh, props[k], &local, &unused);
        vector world;
        vector_unrotate(world, local, h->orient);
        ends[k] = h->pos + world;
    }
    glare *g = create(h, glare_class, (ends[0] + ends[1]) * 0.5f, h->orient);
    if (!g) return nullptr;
    g->rod = 1;
    // The ends are kept in world space, as the host stands at this moment. The corona is later
    // stretched between them, and visibility is tested at their midpoint.
    g->rod_end[0] = ends[0];
    g->rod_end[1] = ends[1];
    g->glare_flags = 0;
    return g;
}

// Drawing looks the class up by index each time, so the change shows at the next draw, and the
// corona's kept alpha and size blend over to the new class.
void glare_set_class_by_parent(obj_handle host, int glare_class) {
    if (!class_ok(glare_class)) return;
    for (object *o = obj_type_first(OBJ_GLARE); o; o = obj_type_next(o))
        if (o->parent_handle == host) static_cast<glare *>(o)->class_index = glare_class;
}

void glare_move(object *o) {
    // A parent handle of -1 means the glare has no parent and stays. The glare is only marked
    // here, not deleted, so a walk over the objects can go on.
    if (o->parent_handle != -1 && !obj_from_handle(o->parent_handle)) o->flags |= OF_DEAD;
}

namespace {

// The host's room was not reached by this view's walk: nothing of the
// glare shows.
bool host_room_unseen(const glare *g) {
    // A host that is gone or has no room does not count as unseen, so the glare still draws.
    object *host = obj_from_handle(g->parent_handle);
    return host && host->room && !host->room->visible;
}

} // namespace

void glare_render(object *o) {
    glare *g = glare_from_object(o);
    const glare_info *c = g ? class_of(g) : nullptr;
    // Only the beam is drawn here; a class with just a corona leaves at once.
    if (!c || c->volumetric_bitmap < 0 || host_room_unseen(g)) return;
    const vector &eye = gr_view.eye_world;
    vector to_eye = eye - g->pos;
    vector_normalize_safe(to_eye);
    // The angle runs from the light's axis to the eye. Looking straight into the light fades the
    // beam out, and seeing it from the side shows it in full.
    const float alpha = beam_alpha(*c, angle_degrees(g->orient.fvec, to_eye));
    if (alpha < BEAM_MIN_ALPHA) return;
    float length = c->volumetric_length, width = c->volumetric_height;
    if (!fighter_beam(g, length, width)) return;
    // glare_draw_corona only ever enlarges the radius, so it is brought back to the beam's size
    // here.
    g->radius = std::max(c->volumetric_height, c->volumetric_length);
    // Fog scaling is switched on after the last early return, so it is always switched off again
    // below.
    gameplay_apply_level_fog_scaled(true);
    draw_beam(*c, g->pos, g->orient, length, width, alpha);
    gameplay_apply_level_fog_scaled(false);
}

// Whatever blocked the light last time is tried first, since it most likely still does. If it no
// longer blocks, it is forgotten and the full search runs: level geometry, then mover brushes,
// then entities. The blocker found is kept for the next call.
bool glare_is_visible(glare *g, const vector &eye) {
    const vector at = g->rod ? (g->rod_end[0] + g->rod_end[1]) * 0.5f : g->pos;
    if (g->occluder != -1) {
        object *o = live(g->occluder);
        if (o && occluder_blocks(g, o, eye, at)) return false;
        g->occluder = -1;
    }
    if (g->occluder_brush != -1) {
        object *b = obj_from_handle(g->occluder_brush);
        if (b && brush_blocks(b, eye, at)) return false;
        g->occluder_brush = -1;
    }
    // A kept face is good only while no face was freed since.
    if (g->blocker_face && g->blocker_face_stamp != g_face_free_count()) g->blocker_face = nullptr;
    if (level.solid) {
        g_collide_query q;
        // The remembered face goes in as the first one to try; null simply starts without a hint.
        q.first_face = g->blocker_face;
        q.start = eye;
        q.delta = at - eye;
        q.flags = G_COLLIDE_FIRST_HIT | G_COLLIDE_LOCAL;
        g_collide_hit hit;
        g_solid_collide(level.solid, &q, &hit, true);
        if (hit.count > 0) {
            g->blocker_face = hit.face;
            // The stamp must be stored with the face: a later change in the free count tells that
            // the pointer may be stale.
            g->blocker_face_stamp = g_face_free_count();
            return false;
        }
    }
    for (object *b = obj_type_first(OBJ_MOVER_BRUSH); b; b = obj_type_next(b))
        if (brush_blocks(b, eye, at)) {
            g->occluder_brush = b->handle;
            return false;
        }
    object *me = local_entity();
    // With no body for the viewer there is no room to compare, so the entity search is skipped and
    // the glare counts as visible.
    if (!me) return true;
    object *my_vehicle = obj_entity_rides_vehicle(me) ? obj_from_handle(me->host_handle) : nullptr;
    for (object *e = obj_type_first(OBJ_ENTITY); e; e = obj_type_next(e)) {
        // Only entities in the viewer's room are searched. The viewer's own vehicle is left out,
        // as are entities riding in one.
        if (e->room != me->room || e == my_vehicle || obj_entity_rides_vehicle(e)) continue;
        if (occluder_blocks(g, e, eye, at)) {
            g->occluder = e->handle;
            return false;
        }
    }
    return true;
}

void glare_render_all(bool reflections) {
    // Reflections need a level switch that nothing sets.
    (void)reflections;
    const int p = viewer_index();
    if (p < 0) return;
    gameplay_apply_level_fog_scaled(true);
    for (object *o = obj_type_first(OBJ_GLARE); o; o = obj_type_next(o)) {
        glare *g = static_cast<glare *>(o);
        if (o->flags & OF_NOT_QUEUED) continue;
        // A glare that was not queued in this view starts again from zero, so it swells up afresh
        // when it comes back.
        if (g->glare_flags & GLARE_DRAWN)
            glare_draw_corona(g, p);
        else
            g->alpha[p] = g->size[p] = 0.0f;
        // The mark holds for one view only; glare_queue_room must set it again.
        g->glare_flags &= ~GLARE_DRAWN;
    }
    gameplay_apply_level_fog_scaled(false);
}

void glare_draw_corona(glare *g, int p) {
    const glare_info *c = class_of(g);
    if (!c || c->corona_bitmap < 0 || p < 0 || p >= GLARE_LOCAL_PLAYERS || host_room_unseen(g))
        return;
    // A cut in progress may free the kept face.
    if (g_csg_in_progress()) g->blocker_face = nullptr;
    const vector &eye = gr_view.eye_world;
    const matrix &view = gr_view.orient_world;
    // A rod is tested and measured at its middle. In the test below, an even handle is checked on
    // even frames and an odd one on odd frames, which spreads the cost; in between, the last
    // result in visible stands.
    const vector at = g->rod ? (g->rod_end[0] + g->rod_end[1]) * 0.5f : g->pos;
    // The test runs every other frame per glare.
    if (((uint32_t(g->handle) ^ uint32_t(frame_count)) & 1) == 0)
        g->visible = glare_is_visible(g, eye) ? 1 : 0;
    vector dir = at - eye;
    const float d = vector_length(dir);
    // At distance zero there is no direction to divide out, so nothing is drawn.
    if (!(d > 0.0f)) return;
    dir *= 1.0f / d;
    const float half_fov = view_fov * 0.5f;
    // 1 at the centre of the view, 0 at half the field of view and negative beyond. With view_fov
    // 90, a glare 9 degrees off centre gets 0.8.
    const float w = (half_fov - angle_degrees(view.fvec, dir)) / half_fov;
    const float angle = angle_degrees(g->orient.fvec, -dir);
    const float cone = c->cone_half_angle;
    float alpha = g->alpha[p], size = g->size[p];
    if (g->on && g->visible) {
        // In the centre of the view this is 1 at 40 units and 0.5 at 80, before intensity.
        float a = (w + 1.0f) * 0.5f * (CORONA_NEAR / d);
        // Brightness runs out 10 degrees past the cone's edge; the size below takes 20.
        if (angle > cone) a *= 1.0f - (angle - cone) * 0.1f;
        a = std::clamp(a * c->intensity, 0.0f, 1.0f);
        // Averaging with the last value smooths the change: from 0 towards 1 it goes 0.5, 0.75,
        // 0.875.
        alpha = (a + alpha) * 0.5f;
        // Size grows with the square root of distance. At 25 units in the centre, with distance
        // factor 1, diminish 2 and scale 0.5, it is (5 - 2) x 0.5 = 1.5.
        float s = (std::sqrt(d) * c->radius_distance - c->diminish_distance) * c->radius_scale *
                  (w + 1.0f) * 0.5f;
        if (angle > cone) s *= 1.0f - (angle - cone) * 0.05f;
        size = (std::max(s, 0.0f) + size) * 0.5f;
        // A cone of 0 lets no light out straight at the viewer.
        const float facing = cone > 0.0f ? std::max((cone - angle) / cone, 0.0f) : 0.0f;
        // Nothing flashes from 12 units outwards. At 6 units, centred, with intensity 1 and facing
        // 0.5, f is 0.5.
        const float f = std::clamp(
            (FLASH_RANGE - d) / d * c->intensity * std::max(w, 0.0f) * facing, 0.0f, 1.0f);
        player *viewer = p < local_player_count ? local_players[p] : nullptr;
        apply_flash(viewer, *c, f);
    } else {
        // A hidden or switched-off corona shrinks from its last values; one that never showed has
        // nothing to fade. A size of 1 falls below 0.05 on the sixth frame.
        if (!(alpha > 0.0f && size > 0.0f)) return;
        alpha *= FADE_ALPHA;
        size *= FADE_SIZE;
        if (alpha < FADE_GONE || size < FADE_GONE) {
            g->alpha[p] = g->size[p] = 0.0f;
            return;
        }
    }
    g->alpha[p] = alpha;
    g->size[p] = size;
    // glare_queue_room queues the glare with this radius, so it has to cover the corona too.
    g->radius = std::max(g->radius, size);
    // The sprite turns further the nearer the glare is to the edge of the view, and the opposite
    // way on the left side.
    float rotation = (1.0f - w) * 0.5f;
    if (vector_dot(view.rvec, dir) < 0.0f) rotation = -rotation;
    gr_set_color(255, 255, 255, byte_of(alpha));
    gr_set_bitmap(c->corona_bitmap, -1);
    if (g->rod)
        gr_3d_strip_eye(&g->rod_end[0], &g->rod_end[1], size, mode_corona);
    else
        gr_3d_marker(&at, rotation, size, mode_corona);
}

// Draws a class with no glare object behind it. There is no visibility test, no smoothing over
// frames and no screen flash, and the corona's size does not depend on distance.
void glare_draw_at(int glare_class, const vector &pos, const matrix &orient, bool random_rotation) {
    if (!class_ok(glare_class)) return;
    const glare_info &c = glare_classes[glare_class];
    const vector &eye = gr_view.eye_world;
    vector dir = pos - eye;
    const float d = vector_length(dir);
    if (!(d > 0.0f)) return;
    dir *= 1.0f / d;
    float angle = angle_degrees(orient.fvec, -dir);
    // Folds the back half onto the front, so the light looks the same from both sides: 170 degrees
    // becomes 10.
    if (angle > 90.0f) angle = 180.0f - angle;
    if (c.volumetric_bitmap >= 0)
        draw_beam(c, pos, orient, c.volumetric_length, c.volumetric_height, beam_alpha(c, angle));
    if (c.corona_bitmap < 0) return;
    const float half_fov = view_fov * 0.5f;
    const float w = (half_fov - angle_degrees(gr_view.orient_world.fvec, dir)) / half_fov;
    const float cone = c.cone_half_angle;
    float a = (w + 1.0f) * 0.5f * (CORONA_NEAR / d);
    float size = (w + 1.0f) * 0.5f * c.radius_scale;
    if (angle > cone) {
        a *= 1.0f - (angle - cone) * 0.1f;
        size *= 1.0f - (angle - cone) * 0.05f;
    }
    a = std::clamp(a * c.intensity, 0.0f, 1.0f);
    gr_set_color(255, 255, 255, byte_of(a));
    gr_set_bitmap(c.corona_bitmap, -1);
    // Well outside the cone the size goes negative, so it is held at 0.
    gr_3d_marker(&pos, random_rotation ? frand_range(0.0f, PI2) : 0.0f, std::max(size, 0.0f),
                 mode_class_corona);
}

void glare_screen_flash_set(player *p, int r, int g, int b, int alpha) {
    const int i = local_index(p);
    if (i < 0) return;
    // The newest flash replaces the one before it, even a stronger one; flashes do not add up.
    flashes[i] = {(uint8_t)r, (uint8_t)g, (uint8_t)b, std::clamp(alpha, 0, 255)};
}

void glare_screen_flash_draw(player *p) {
    const int i = local_index(p);
    if (i < 0) return;
    glare_flash &f = flashes[i];
    if (f.alpha < 1) return;
    int x, y, w, h;
    gr_get_clip(&x, &y, &w, &h);
    gr_set_color(f.r, f.g, f.b, f.alpha);
    gr_rect(0, 0, w, h, gr_mode_flat_alpha);
    // While the game is paused the flash is still drawn but does not fade.
    if (!game_is_paused())
        f.alpha = std::max(f.alpha - (int)(frametime * FLASH_FADE_PER_SECOND), 0);
}

const glare_flash &glare_get_flash(int local_player_index) {
    // The clamp makes any index give a real entry, so the reference is always valid.
    return flashes[std::clamp(local_player_index, 0, GLARE_LOCAL_PLAYERS - 1)];
}

bool glare_queue_at(int glare_class, const vector &pos, const matrix &orient, uint8_t flag) {
    const int slot = obj_glare_slot_take(glare_class, pos, orient, flag);
    // A bad class index still needs some radius for the queue; glare_draw_at then draws nothing
    // for it.
    const float radius = class_ok(glare_class) ? glare_classes[glare_class].radius_scale : 1.0f;
    return obj_render_queue({slot, pos, pos, radius, glare_draw_slot, 1, 0, 1});
}

void glare_draw_slot(int slot) {
    if (const obj_glare_slot *g = obj_get_glare_slot(slot))
        glare_draw_at(g->glare_class, g->pos, g->orient, g->flag != 0);
}

void glare_queue_room(g_room *room) {
    for (object *o = obj_type_first(OBJ_GLARE); o; o = obj_type_next(o)) {
        glare *g = static_cast<glare *>(o);
        // A switched-off glare is not queued, so it stays unmarked and glare_render_all resets its
        // corona.
        if (o->room != room || !g->on) continue;
        // Only a light beam is drawn through the queue; a plain glare is
        // just tested for visibility.
        const glare_info *c = class_of(g);
        const bool beam = c && c->volumetric_bitmap >= 0;
        void (*draw)(int) = beam ? obj_render_by_handle : nullptr;
        obj_queue_entry e{o->handle, o->pos, o->pos, o->radius, draw, uint8_t(beam ? 1 : 0), 0, 1};
        // The mark is set only when the queue accepts the entry; it is what lets glare_render_all
        // draw the corona.
        if (obj_render_queue(e)) g->glare_flags |= GLARE_DRAWN;
    }
}

namespace {
STAND_IN(glare_switch_headlamp, decltype(glare_switch_headlamp));
} // namespace

void glare_switch_headlamp(object *o, bool on) {
    if (auto fn = STAND_IN_OF(glare_switch_headlamp)) return fn(o, on);
    glare *g = glare_from_object(o);
    // Only glares made with a fixed beam obey the switch; others are left as they are.
    if (g && (g->glare_flags & GLARE_FIXED_BEAM)) g->on = on ? 1 : 0;
}

void glare_install() {
    // make and unmake belong together: the record is allocated as a glare and must be deleted as
    // one.
    HOOK(obj_type_table[OBJ_GLARE], make, make_record);
    HOOK(obj_type_table[OBJ_GLARE], unmake, unmake_record);
    HOOK(obj_type_table[OBJ_GLARE], remove, object_does_nothing);
    HOOK(obj_type_table[OBJ_GLARE], move, glare_move);
    HOOK(obj_type_table[OBJ_GLARE], render, glare_render);
    obj_fill_quiet_hooks(OBJ_GLARE);
}
