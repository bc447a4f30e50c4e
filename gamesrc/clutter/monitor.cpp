/*
 * Keeps a linked list of screen records and draws pictures into their bitmaps. The step
 * monitor_do_frame notes which props were drawn and moves to the next camera when the interval has
 * run out. After it, monitor_render_all drops records whose prop is gone and draws a camera view,
 * a blank or static. The flags carry state between calls: visible lets a screen be drawn, up to
 * date lets the drawing be skipped. A camera view is drawn on the real screen and copied off, so
 * it has to come before the player's own view.
 */
#include "gamesrc/clutter/monitor.h"

#include <algorithm>
#include <cstring>

#include "g_solid/g_decal.h"
#include "g_solid/render_walk.h"
#include "g_solid/solid.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/effects/bolt_emitter.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/gamewide/player_head.h"
#include "gamesrc/level/level_view.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj_render.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/containers/ring.h"
#include "ysdk/gr/mesh_material.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/bmpman/gr_lock_info.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_3d.h"
#include "ysdk/gr/gr_light.h"
#include "ysdk/os/stand_in.h"
#include "ysdk/strings/str_util.h"

namespace {

// A camera that is not sentient stands guard while it feeds a screen.
constexpr int32_t CAMERA_AI_MODE = 15;
constexpr float SELF_ILLUMINATION = 0.7f;
// Static seen from farther than this is left as it was drawn.
constexpr float STATIC_NEAR_SQ = 100.0f;

// The list's sentinel, not a monitor: head.next is the first record, and a walk ends when it comes
// back here.
monitor head;
bool list_ready = false;
// One state serves all screens, so the pattern on one depends on how many pixels were drawn before
// it.
uint32_t noise = MONITOR_NOISE_SEED;

// Lets the list be used before monitor_init has run. A second setup would lose the records already
// linked, hence the flag.
void ready() {
    if (list_ready) return;
    sentinel_init(&head);
    list_ready = true;
}

// The record owns its bitmap and its camera array, so both go with it. It is unlinked first, while
// its links are still valid; a bitmap of -1 was not created and needs no release.
void free_record(monitor *m) {
    sentinel_unlink(m);
    if (m->bitmap >= 0) bm_release(m->bitmap);
    varray_release(m->cameras);
    delete m;
}

// A handle can still resolve to an entity already flagged dead; here that counts as gone.
entity *live_entity(obj_handle h) {
    entity *e = entity_from_handle(h);
    return e && !(e->object::flags & OF_DEAD) ? e : nullptr;
}

// Lets go of the player only when the object under control is this very prop, so a player using
// another screen is left alone.
void release_viewer(player *p, obj_handle prop) {
    if (!p || game_player_controlled_object(p) != prop) return;
    clutter_hook.player_release(prop);
}

// Every screen material of the mesh shows the monitor's bitmap.
void take_screen_materials(monitor *m, ymesh *mesh) {
    int n = 0;
    mesh_material *mats = nullptr;
    ymesh_get_instance_materials(mesh, &n, &mats);
    for (int i = 0; i < n; i++) {
        mesh_material &mat = mats[i];
        if (str_icmp(mat.first.name, "screen.tga") != 0) continue;
        if (mat.glow.count > 0 && mat.glow.values) mat.glow.values[0] = SELF_ILLUMINATION;
        mat.first.bitmap = m->bitmap;
    }
}

// Writes each pixel of the locked screen; lit pixels white.
template <class Pixel> void fill_screen(monitor *m, Pixel lit) {
    gr_lock_info info{};
    // Without a bitmap or a lock nothing is drawn, and no unlock is due.
    if (m->bitmap < 0 || !gr_lock(m->bitmap, 0, &info, 2)) return;
    const int bpp = bm_bytes_per_pixel(info.format);
    for (int y = 0; y < info.height; y++) {
        // Rows are stepped by the pitch, which may be larger than width times pixel size.
        uint8_t *row = info.pixels + (size_t)y * info.pitch;
        for (int x = 0; x < info.width; x++) {
            // Asked once for each pixel, whatever the format, so a 64 by 64 static screen moves
            // the noise generator on by 4096 steps.
            const bool on = lit(m);
            if (bpp == 2) {
                const uint16_t v = on ? 0xFFFF : 0;
                std::memcpy(row + x * 2, &v, 2);
            } else if (bpp == 4) {
                // An unlit 4-byte pixel keeps its top byte set, unlike the 2-byte one, which is
                // all zero.
                const uint32_t v = on ? 0xFFFFFFFFu : 0xFF000000u;
                std::memcpy(row + x * 4, &v, 4);
            } else if (bpp > 0) {
                std::memset(row + x * bpp, on ? 0xFF : 0, (size_t)bpp);
            }
        }
    }
    gr_unlock(&info);
}

void draw_blank(monitor *m) {
    if (m->flags & MONITOR_UP_TO_DATE) return;
    fill_screen(m, [](monitor *) { return false; });
}

} // namespace

void monitor_init() {
    ready();
    monitor_free_all();
    // Restarting from the seed makes the sequence of static repeatable.
    noise = MONITOR_NOISE_SEED;
}

void monitor_level_init() {
    monitor_view_on = false;
}

void monitor_free_all() {
    ready();
    // free_record unlinks what it frees, so head.next is a new record at each turn and the loop
    // ends.
    while (!sentinel_empty(&head))
        free_record(head.next);
}

bool monitor_create(obj_handle clutter_handle, obj_handle camera, int width, int height,
                    int camera_flag) {
    ready();
    clutter *c = clutter_from_handle(clutter_handle);
    if (!c) return false;
    monitor *m = new monitor();
    m->clutter = clutter_handle;
    m->camera = camera;
    m->width = width;
    m->height = height;
    m->state = camera_flag == 1 ? MONITOR_CAMERA_VIEW : MONITOR_BLANK;
    // In the format the screen reads back in, so a capture is a copy.
    const int format = gr_read_pixels(0, 0, 0, 0, nullptr);
    // -1 marks a monitor without a bitmap, which fill_screen and free_record both allow for.
    m->bitmap = format > 0 && width > 0 && height > 0 ? bm_create(format, width, height) : -1;
    // Comes after the bitmap is made, because the materials take its number.
    if (c->mesh) take_screen_materials(m, c->mesh);
    timestamp_set(m->refresh, 0);
    m->interval = MONITOR_DEFAULT_INTERVAL;
    m->flags = MONITOR_VISIBLE;
    sentinel_append(&head, m);
    return true;
}

monitor *monitor_first() {
    ready();
    return sentinel_empty(&head) ? nullptr : head.next;
}

monitor *monitor_next(const monitor *m) {
    return m && m->next != &head ? m->next : nullptr;
}

monitor *monitor_find(obj_handle clutter_handle) {
    for (monitor *m = monitor_first(); m; m = monitor_next(m))
        if (m->clutter == clutter_handle) return m;
    return nullptr;
}

obj_handle monitor_get_camera(obj_handle clutter_handle) {
    monitor *m = monitor_find(clutter_handle);
    return m ? m->camera : -1;
}

void monitor_set_view(obj_handle clutter_handle, int state, int continuous, float interval) {
    monitor *m = monitor_find(clutter_handle);
    if (!m) return;
    m->state = state;
    if (continuous == 1) m->flags |= MONITOR_CONTINUOUS;
    m->interval = interval > 0.0f ? interval : MONITOR_DEFAULT_INTERVAL;
}

obj_handle monitor_add_camera(obj_handle clutter_handle, obj_handle camera) {
    monitor *m = monitor_find(clutter_handle);
    if (!m) return -1;
    // Taken before the current camera can change, so the first camera added to a monitor that had
    // none returns -1.
    const obj_handle before = m->camera;
    varray_push(m->cameras, camera);
    if (entity *e = entity_from_handle(camera))
        if (!entity_is_sentient(e)) e->ai.mode = CAMERA_AI_MODE;
    if (m->camera == -1) m->camera = camera;
    return before;
}

void monitor_request_update(obj_handle clutter_handle) {
    if (monitor *m = monitor_find(clutter_handle)) m->flags &= ~MONITOR_UP_TO_DATE;
}

void monitor_next_camera(monitor *m) {
    const int at = varray_find(m->cameras, m->camera);
    // A lone camera stays, and so does a current one that is not in the list, such as one given
    // only to monitor_create. The test also keeps the modulus below from being zero.
    if (m->cameras.count < 2 || at < 0) return;
    // With three cameras, place 2 goes to (2 + 1) % 3 = 0, the first again.
    m->camera = m->cameras.data[(at + 1) % m->cameras.count];
    // Static gives way once a living camera comes up; a blank screen stays blank.
    if (m->state == MONITOR_STATIC && live_entity(m->camera)) m->state = MONITOR_CAMERA_VIEW;
}

void monitor_do_frame() {
    for (monitor *m = monitor_first(); m; m = monitor_next(m)) {
        // Cleared first and set again only if the prop was drawn, so the flag does not outlive the
        // last view.
        m->flags &= ~MONITOR_VISIBLE;
        if (clutter *c = clutter_from_handle(m->clutter))
            if (c->flags & OF_RENDERED) m->flags |= MONITOR_VISIBLE;
        if (timestamp_elapsed(m->refresh)) {
            monitor_next_camera(m);
            // The interval is in seconds, the timer in milliseconds: 4.0 is passed on as 4000.5.
            timestamp_set(m->refresh, timestamp_ms_clamped(m->interval * 1000.0f + 0.5f));
        }
    }
}

void monitor_render_all(player *p) {
    const gameplay_camera &cam = level_get_camera();
    for (monitor *m = monitor_first(), *next; m; m = next) {
        // A record may go here: take the next one first.
        next = monitor_next(m);
        clutter *c = clutter_from_handle(m->clutter);
        if (!c) {
            // The handle is needed to find the player using the screen, so this comes before the
            // record is freed.
            release_viewer(p, m->clutter);
            free_record(m);
            continue;
        }
        if (!(m->flags & MONITOR_VISIBLE)) continue;
        if (m->state == MONITOR_CAMERA_VIEW && !live_entity(m->camera)) {
            // The test below sees the new state, so static can be drawn in this same pass.
            m->state = MONITOR_STATIC;
            release_viewer(p, m->clutter);
        }
        if (m->state == MONITOR_STATIC) {
            // Static seen from behind, or far off once drawn, stays.
            if (vector_dot(cam.orient.fvec, c->orient.fvec) > 0.0f) continue;
            // The limit is a squared distance: 100 means 10 units.
            if ((m->flags & MONITOR_UP_TO_DATE) &&
                vector_distance_squared(cam.pos, c->pos) > STATIC_NEAR_SQ)
                continue;
        }
        // Comes after the tests above, so even a continuous monitor leaves distant static undrawn.
        if (m->flags & MONITOR_CONTINUOUS) m->flags &= ~MONITOR_UP_TO_DATE;
        switch (m->state) {
        case MONITOR_CAMERA_VIEW:
            monitor_render(m);
            break;
        case MONITOR_BLANK:
            draw_blank(m);
            break;
        default:
            monitor_draw_static(m);
            break;
        }
    }
}

void monitor_render(monitor *m) {
    if (m->flags & MONITOR_UP_TO_DATE) return;
    entity *cam = live_entity(m->camera);
    // Returns with the flag still clear, so a later render tries again.
    if (!cam || !clutter_from_handle(m->clutter) || !level.solid) return;
    gr_set_clip(0, 0, m->width, m->height);
    gr_set_color(0, 0, 0, 255);
    gr_clear();
    gr_start_frame_3d(&cam->eye_orient, &cam->eye_pos, MONITOR_FOV, true, true);
    g_decal_do_frame();
    gr_light_update_all();
    obj_clear_render_marks();
    // Only the rooms this camera reaches count as seen while it draws.
    g_solid_clear_room_visible(level.solid);
    monitor_view_on = true;
    gameplay_apply_level_fog(false);
    g_solid_render(level.solid, cam->room, 0, level.has_sky_room ? &level.sky_orient : nullptr);
    gr_set_fog(false, 0, 0, 0, 0.0f, 0.0f);
    monitor_view_on = false;
    // Relies on the room visibility left by the walk above, which is why the marks were cleared
    // before it.
    for (bolt_emitter *e : level.bolt_emitters)
        if (bolt_emitter_room_visible(e)) bolt_emitter_render(e, cam->eye_pos);
    // Copies the picture after the last draw and before another view can overwrite it.
    gr_capture_to_bitmap(0, 0, m->width, m->height, m->bitmap);
    g_solid_reset_detail_stamps(level.solid);
    m->flags |= MONITOR_UP_TO_DATE;
    gr_reset_clip();
}

bool monitor_noise_next() {
    // The unsigned product wraps. The seed and the factor are both odd, so the state stays odd and
    // can never stick at zero. A pixel is lit when bit 18 is clear.
    noise *= 65539u;
    return (noise & 0x40000u) == 0;
}

uint32_t monitor_noise_state() {
    return noise;
}

void monitor_draw_static(monitor *m) {
    // The flag is not tested here, so a near screen gets fresh noise at each render; setting it
    // below serves the distance test in monitor_render_all.
    fill_screen(m, [](monitor *) { return monitor_noise_next(); });
    m->flags |= MONITOR_UP_TO_DATE;
}

STAND_IN(monitor_use_targets, decltype(monitor_use_targets));

int monitor_use_targets(object **out, int max) {
    if (auto fn = STAND_IN_OF(monitor_use_targets)) return fn(out, max);
    int n = 0;
    for (monitor *m = monitor_first(); m && n < max; m = monitor_next(m)) {
        // The handle may still resolve to a prop flagged dead, hence the second test.
        clutter *c = m->state == MONITOR_CAMERA_VIEW ? clutter_from_handle(m->clutter) : nullptr;
        if (c && !(c->flags & OF_DEAD)) out[n++] = c;
    }
    return n;
}
