// The program started with "-level quarry01": the hall's props come from the
// level (lamps with coronas, an exploding barrel, a clock, a monitor, two
// coils); the monitor shows static, then the steady picture of a camera entity in
// the yard, then static again once that camera is gone; lightning arcs
// between the coils while their emitter is on and not while it is off; the
// shot lamp breaks into its corpse and the barrel goes up in a fireball.
// "quit" ends it with exit code 0.
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/clutter/monitor.h"
#include "gamesrc/effects/bolt_emitter.h"
#include "gamesrc/effects/glare.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_light.h"
#include "gamesrc/object/obj_damage.h"
#include "gamesrc/particle/explosion.h"
#include "tests/support/program_child.h"
#include "tools/levels/sample_level.h"
#include "ysdk/console/console.h"
#include "tests/support/clutter_probes.h"
#include "tests/support/effects_probes.h"
#include "tests/support/particle_probes.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace program_child;

constexpr int W = 640, H = 480;

run_log run;

enum phase { START, STATIC, CAMERA_VIEW, CAMERA_GONE, BOLT_OFF, BOLT_ON, LAMP, BARREL, QUITTING };
phase at = START;
int game_frames = 0, phase_frames = 0;
obj_handle camera = -1;
std::vector<rgb> without_bolt;
std::vector<rgb> camera_picture;
int most_bolt = 0;
float since = 0.0f;

void next(phase p) {
    at = p;
    phase_frames = 0;
    since = level.level_time;
}

void look(const vector &from, const vector &dir) {
    matrix m;
    matrix_from_fvec(m, dir);
    hold_view(from, m);
}

// A rectangle of the frame, read at once, on a grid of step pixels.
std::vector<rgb> area(int x0, int y0, int x1, int y1, int step) {
    gr_direct3d_flush_batch();
    std::vector<uint8_t> px((size_t)(x1 - x0) * (y1 - y0) * 4);
    std::vector<rgb> out;
    if (!plat_gfx_read_frame(x0, y0, x1 - x0, y1 - y0, px.data())) return out;
    for (int y = 0; y < y1 - y0; y += step)
        for (int x = 0; x < x1 - x0; x += step) {
            const uint8_t *p = &px[((size_t)y * (x1 - x0) + x) * 4];
            out.push_back({p[2], p[1], p[0]});
        }
    return out;
}

// The middle of the monitor's screen seen from 2.4 units in front of it.
std::vector<rgb> screen_middle() {
    return area(W / 2 - 40, H / 2 - 30, W / 2 + 40, H / 2 + 30, 4);
}

int count(const std::vector<rgb> &px, bool (*is)(const rgb &)) {
    int n = 0;
    for (const rgb &c : px)
        n += is(c);
    return n;
}

// Static under the hall's bluish light: near grey, dark or lit.
bool grey(const rgb &c) {
    return std::abs(c.r - c.b) < 24 && std::abs(c.g - c.b) < 24;
}
bool sky_blue(const rgb &c) {
    return c.b > c.r + 40 && c.b > 120;
}
bool lit(const rgb &c) {
    return c.r + c.g + c.b > 300;
}
bool dark(const rgb &c) {
    return c.r + c.g + c.b < 150;
}

// Between the coils, seen side on from 3.5 units: the arc's span.
std::vector<rgb> between_coils() {
    return area(200, 150, 440, 330, 3);
}

int changed(const std::vector<rgb> &a, const std::vector<rgb> &b) {
    int n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); i++)
        n += std::abs(a[i].r - b[i].r) + std::abs(a[i].g - b[i].g) + std::abs(a[i].b - b[i].b) > 40;
    return n;
}

void look_at_monitor() {
    look(SAMPLE_MONITOR - vector{0, 0, 2.4f}, {0, 0, 1});
}

void trace(const char *step) {
    if (!run.frame_ended(step, 4000, at)) return;
    if (gameseq_get_state() != GS_GAMEPLAY) return;
    game_frames++;
    phase_frames++;
    object *monitor_prop = obj_find_by_uid(SAMPLE_UID_MONITOR);
    bolt_emitter *arc = bolt_emitter_find(SAMPLE_UID_BOLT);
    switch (at) {
    case START: {
        // The patrolling guard would walk between the view and the props.
        if (object *guard = obj_find_by_uid(SAMPLE_UID_GUARD)) obj_delete(guard);
        if (game_frames < 3) break;
        run.check(clutter_count() == 9,
                  "the level made " + std::to_string(clutter_count()) + " props");
        run.check(clutter_level_count() == 9, "level props without their index");
        run.check(clutter_clock_count() == 1, "the clock is not on the clock list");
        run.check(monitor_count() == 1 && monitor_prop, "the monitor is missing");
        int glares = 0;
        for (object *o = obj_type_first(OBJ_GLARE); o; o = obj_type_next(o))
            glares++;
        run.check(glares == 3, "the three lamps have " + std::to_string(glares) + " coronas");
        run.check(arc && arc->room &&
                      arc->target == obj_find_by_uid(SAMPLE_UID_COIL_TARGET)->handle,
                  "the arc has no target or room");
        if (!monitor_prop || !arc) {
            quit(at);
            break;
        }
        look_at_monitor();
        next(STATIC);
        break;
    }
    case STATIC: {
        if (phase_frames < 4) break;
        // A screen without a camera shows black and white noise.
        const std::vector<rgb> px = screen_middle();
        run.check(monitor_find(monitor_prop->handle)->state == MONITOR_STATIC, "no static");
        run.check(count(px, grey) == (int)px.size() && count(px, lit) > (int)px.size() / 5 &&
                      count(px, dark) > (int)px.size() / 5,
                  "the screen shows no static: " + std::to_string(count(px, grey)) + " grey, " +
                      std::to_string(count(px, lit)) + " lit, " + std::to_string(count(px, dark)) +
                      " dark of " + std::to_string(px.size()) + ", e.g. " + describe(px[0]) +
                      describe(px[1]) + describe(px[2]) + describe(px[3]));
        // A camera entity stands in the yard; the entity frame keeps its eye.
        const vector eye{46, 6, 10};
        matrix along_x;
        matrix_from_fvec(along_x, vector{1, 0, 0});
        entity *e = entity_create_named("guard", "camera", -1, eye, along_x, 0, -1);
        run.check(e != nullptr, "the camera entity could not be made");
        if (!e) {
            quit(at);
            break;
        }
        camera = e->handle;
        // The level's people walking and idling through the yard would move
        // the picture: they leave, the camera's picture of the yard holds.
        for (entity *other = entity_first(); other; other = entity_next(other))
            if (other != e && !other->player) obj_hide(other);
        // The yard lamp blinks; held on, the picture changes only when the
        // monitor's drawing does.
        for (level_light *l : level.lights)
            if (l->uid == SAMPLE_UID_YARD_LAMP) {
                l->state = LEVEL_LIGHT_ON;
                level_light_create(l);
            }
        monitor_add_camera(monitor_prop->handle, camera);
        monitor_set_view(monitor_prop->handle, MONITOR_CAMERA_VIEW, 1, 0);
        next(CAMERA_VIEW);
        break;
    }
    case CAMERA_VIEW: {
        // The camera's picture of the yard: steady from frame to frame, where
        // static is noise that changes every frame.
        if (phase_frames == 4) camera_picture = screen_middle();
        if (phase_frames < 8) break;
        const std::vector<rgb> px = screen_middle();
        run.check(monitor_find(monitor_prop->handle)->state == MONITOR_CAMERA_VIEW,
                  "the monitor left its camera");
        const int moved = changed(camera_picture, px);
        const bool noise =
            count(px, lit) > (int)px.size() / 5 && count(px, dark) > (int)px.size() / 5;
        run.check(!px.empty() && moved < (int)px.size() / 10 && !noise,
                  "the screen does not show the camera's picture: " + std::to_string(moved) +
                      " of " + std::to_string(px.size()) + " changed, e.g. " +
                      describe(px[px.size() / 2]));
        obj_delete(obj_from_handle(camera));
        next(CAMERA_GONE);
        break;
    }
    case CAMERA_GONE: {
        if (phase_frames < 4) break;
        const std::vector<rgb> px = screen_middle();
        run.check(monitor_find(monitor_prop->handle)->state == MONITOR_STATIC,
                  "a screen whose camera is gone does not turn to static");
        run.check(count(px, sky_blue) == 0 && count(px, grey) == (int)px.size(),
                  "the screen still shows the gone camera's view");
        // Side on to the arc, from the hall's middle.
        look({SAMPLE_BOLT_START.x + 3.5f, SAMPLE_BOLT_START.y,
              (SAMPLE_BOLT_START.z + SAMPLE_BOLT_END.z) * 0.5f},
             {-1, 0, 0});
        bolt_emitter_off(arc);
        next(BOLT_OFF);
        break;
    }
    case BOLT_OFF:
        if (phase_frames < 4) break;
        run.check(bolt_live_count(arc) == 0, "bolts live while the emitter is off");
        without_bolt = between_coils();
        bolt_emitter_on(arc);
        next(BOLT_ON);
        break;
    case BOLT_ON:
        most_bolt = std::max(most_bolt, changed(without_bolt, between_coils()));
        if (phase_frames < 12) break;
        run.check(most_bolt > 40, "no arc drawn between the coils: " + std::to_string(most_bolt));
        if (object *lamp = obj_find_by_uid(SAMPLE_UID_HALL_LAMP_2))
            obj_apply_damage(lamp->handle, 20.0f, -1, DAMAGE_BULLET, nullptr, -1, false);
        next(LAMP);
        break;
    case LAMP: {
        // Its corpse comes 75 ms of play after its death.
        if (level.level_time - since < 0.3f) break;
        int broken = 0;
        for (object *o = obj_type_first(OBJ_CLUTTER); o; o = obj_type_next(o))
            broken += static_cast<clutter *>(o)->class_index == clutter_find_class("lamp_broken");
        run.check(broken == 1, "the shot lamp did not become its corpse");
        if (object *barrel = obj_find_by_uid(SAMPLE_UID_BARREL))
            obj_apply_damage(barrel->handle, 100.0f, -1, DAMAGE_EXPLOSIVE, nullptr, -1, false);
        next(BARREL);
        break;
    }
    case BARREL:
        if (level.level_time - since < 0.1f) break;
        run.check(obj_find_by_uid(SAMPLE_UID_BARREL) == nullptr, "the barrel outlived its damage");
        run.check(explosion_running_count() > 0, "the barrel went without a fireball");
        quit(at);
        break;
    case QUITTING:
        break;
    }
}

} // namespace

TEST(PropsRun, MonitorsArcsAndPropsPlayInTheSampleHall) {
    expect_sample_level_played("cindrath_props_run", W, H, trace, at, run.why);
}
