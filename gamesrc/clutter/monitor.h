#pragma once

// Security monitors: clutter props whose class is "is_screen". Every
// material of the prop's mesh textured "screen.tga" shows a bitmap of the
// monitor's own, into which the view of a camera entity is drawn, or a
// blank screen, or television static. A monitor steps through its list of
// cameras at an interval; the level's events choose what it shows and
// which cameras feed it:
//
//   monitor_add_camera(screen->handle, camera_entity->handle);
//   monitor_set_view(screen->handle, MONITOR_CAMERA_VIEW, 0, 4.0f);
//   ...each frame: monitor_do_frame(); before each local player's view,
//   monitor_render_all(player);
//
// A screen is drawn again only when it was seen in the last view and is
// stale; a camera that is gone turns the screen to static.

#include <cstdint>

#include "gamesrc/object/object.h"
#include "ysdk/containers/varray.h"
#include "ysdk/timer/timestamp.h"

struct player;

enum : int32_t {
    MONITOR_CAMERA_VIEW = 0,
    MONITOR_BLANK = 1,
    MONITOR_STATIC = 2,
};

// Monitor flags.
enum : uint32_t {
    MONITOR_VISIBLE = 0x2,    // the prop was drawn in the last view
    MONITOR_UP_TO_DATE = 0x4, // the screen needs no drawing
    MONITOR_CONTINUOUS = 0x8, // drawn again at every render
};

constexpr float MONITOR_DEFAULT_INTERVAL = 8.0f;
constexpr float MONITOR_FOV = 50.0f;
constexpr uint32_t MONITOR_NOISE_SEED = 963286063u;

struct monitor {
    monitor *next = nullptr, *prev = nullptr;
    int32_t state = MONITOR_BLANK;
    obj_handle clutter = -1;
    obj_handle camera = -1; // entity handle
    int bitmap = -1;
    varray<obj_handle> cameras;
    timestamp refresh;
    float interval = MONITOR_DEFAULT_INTERVAL;
    int32_t width = 64, height = 64;
    uint32_t flags = 0;
};

// Game start and level init; level close frees every record.
void monitor_init();
void monitor_level_init();
void monitor_free_all();
// The props of monitors showing a camera whose prop is alive; returns how
// many.
int monitor_use_targets(object **out, int max);

// False (nothing kept) when the handle is no clutter prop. camera_flag 1
// starts in the camera view, else blank.
bool monitor_create(obj_handle clutter, obj_handle camera, int width, int height, int camera_flag);
monitor *monitor_find(obj_handle clutter);
obj_handle monitor_get_camera(obj_handle clutter);
// What the screen shows; an interval of 0 or less is the default 8 s.
void monitor_set_view(obj_handle clutter, int state, int continuous, float interval);
// Appends a camera (a non-sentient one goes into the sentry mode); the
// first becomes the current one. Returns the camera shown before.
obj_handle monitor_add_camera(obj_handle clutter, obj_handle entity);
// The screen is drawn again at the next render.
void monitor_request_update(obj_handle clutter);
// To the next camera of the list (after the last, the first).
void monitor_next_camera(monitor *m);

// The world step: what was seen, and the camera cycles.
void monitor_do_frame();
// Before a local player's view: every monitor the player may see.
void monitor_render_all(player *p);
// The camera view into the screen, when stale.
void monitor_render(monitor *m);
// Television static into the screen (the generator runs on every pixel).
void monitor_draw_static(monitor *m);
// The static generator's next pixel: whether it is lit.
bool monitor_noise_next();

monitor *monitor_first();
monitor *monitor_next(const monitor *m);
