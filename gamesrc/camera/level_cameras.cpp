#include "gamesrc/camera/level_cameras.h"

#include "gamesrc/camera/camera.h"
#include "gamesrc/level/cutscene.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_records.h"
#include "ysdk/yfile/yfile_record.h"

namespace {

// The fewest bytes a record takes (empty strings, nothing gated).
constexpr int MIN_CAMERA_RECORD = 57;

// The cameras chunk being read has put a fixed camera in the list.
bool fixed_list_emptied = false;

bool read_camera(yfile_stream &s) {
    cutscene_camera c;
    const level_object_head h = level_read_object_head(s, false);
    c.uid = h.uid;
    c.pos = h.pos;
    c.orient = h.orient;
    if (yrec_failed(s, "camera")) return false;
    if (!level.fixed_cameras) {
        cutscene_add_camera(c);
        return true;
    }
    // The level's first fixed camera replaces the camera module's default.
    if (!fixed_list_emptied) camera_clear_fixed_list();
    fixed_list_emptied = true;
    camera_add_fixed(c.pos, c.orient);
    return true;
}

} // namespace

bool level_read_fixed_cameras(yfile_stream &s) {
    fixed_list_emptied = false;
    return level_read_records(s, MIN_CAMERA_RECORD, "cameras", read_camera);
}
