#include "gamesrc/ai/ai_path.h"

void ai_path_reset(ai_path &p) {
    p.num_points = 0;
    p.prev_point = p.cur_point = -1;
    p.waypoint_reverse = 0;
    p.waypoint_flags = 0;
    p.wait_mover = -1;
    timestamp_set(p.hold_timer, 0);
    p.hold_look_point = {0, 0, 0};
    p.at_point = 1;
    p.has_target = 0;
}

int ai_path_clear(ai_path &p) {
    ai_path_reset(p);
    return 0;
}
