/*
 * Chooses the object a player sees through, and turns a layout number into a viewport and field of
 * view. Asking for the view object can change state: a controlled monitor without a live camera is
 * released on the way.
 */
#include "gamesrc/player/player_view.h"

#include "gamesrc/clutter/monitor.h"
#include "gamesrc/object/object.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_frame.h"

bool player_is_controlling_object(const player *p) {
    object *o = p ? obj_from_handle(p->controlled_object) : nullptr;
    return o && obj_get_use_type(o) == USE_MONITOR;
}

int32_t player_get_view_object(player *p) {
    if (!p) return -1;
    if (p->controlled_object != -1) {
        object *o = obj_from_handle(p->controlled_object);
        // A monitor shows what its camera sees; without one the control ends.
        if (o && o->type == OBJ_CLUTTER) {
            const int32_t camera = monitor_get_camera(o->handle);
            if (obj_from_handle(camera)) return camera;
            player_release_controlled_object(p);
            p->controlled_object = -1;
        } else if (o) {
            return p->controlled_object;
        }
    }
    // A controlled handle whose object is gone also ends up here, with the handle left as it is.
    return obj_from_handle(p->entity_handle) ? p->entity_handle : -1;
}

void player_set_view_layout(player *p, int layout, int w, int h) {
    p->view_layout = layout;
    // x, y, width, height as eighths of a half: 0 none, 1 half, 2 whole.
    struct box {
        int x, y, w, h;
    };
    static const box boxes[PLAYER_VIEW_LAYOUTS] = {
        {0, 0, 2, 2}, {0, 0, 2, 2}, {0, 0, 2, 1}, {0, 1, 2, 1},
        {0, 0, 1, 1}, {1, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 1, 1},
    };
    if (layout < 0 || layout >= PLAYER_VIEW_LAYOUTS) return;
    const box &b = boxes[layout];
    // The whole is not taken as twice a half, which would lose a pixel on odd sizes: for 481 a
    // half is 240, the whole 481.
    auto part = [](int n, int size) { return n == 2 ? size : n * (size / 2); };
    p->view_x = part(b.x, w);
    p->view_y = part(b.y, h);
    p->view_w = part(b.w, w);
    p->view_h = part(b.h, h);
    p->view_fov = 90.0f;
    if (layout == 1) { // letterbox for cutscenes
        // With h = 480 the bars are 60 high each and the picture 360.
        p->view_y = h / 8;
        p->view_h = h - 2 * (h / 8);
        p->view_fov = 115.0f;
    }
}
