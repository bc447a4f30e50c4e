/*
 * Keeps one camera for the level and turns the level's fog settings into renderer state. Setting
 * the camera also looks up the room that holds it, so the room pointer belongs to the loaded level
 * and has to be dropped when that level goes.
 */
#include "gamesrc/level/level_view.h"

#include "g_solid/solid.h"
#include "gamesrc/level/level.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_3d.h"

float view_fov = 90.0f;
float view_far = VIEW_FAR;

namespace {

gameplay_camera view{{0, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, nullptr};

} // namespace

const gameplay_camera &level_get_camera() {
    return view;
}

void level_set_camera(const vector &pos, const matrix &orient) {
    view.pos = pos;
    view.orient = orient;
    view.room = level.solid ? g_solid_find_room_at(level.solid, pos) : nullptr;
}

void level_forget_camera_room() {
    view.room = nullptr;
}

void gameplay_apply_level_fog(bool off) {
    // Without a positive fog distance the renderer's state is left untouched, even when the fog is
    // to be turned off.
    if (!(level.fog_far > 0.0f)) return;
    if (off) {
        gr_set_wfar(VIEW_FAR);
        gr_set_fog(false, 0, 0, 0, 0.0f, 0.0f);
        return;
    }
    gr_set_wfar(level.fog_far);
    gr_set_fog(true, level.fog_color[0], level.fog_color[1], level.fog_color[2], level.fog_near,
               level.fog_far);
}

// With twice set, fog from 20 to 100 runs from 40 to 200.
void gameplay_apply_level_fog_scaled(bool twice) {
    if (!(level.fog_far > 0.0f)) return;
    float k = twice ? 2.0f : 1.0f;
    gr_set_wfar(level.fog_far * k);
    gr_set_fog(true, level.fog_color[0], level.fog_color[1], level.fog_color[2], level.fog_near * k,
               level.fog_far * k);
}
