/*
 * Adds up the microseconds that surface recalculation takes between frame starts and keeps the
 * largest finished total as the peak.
 */
#include "g_solid/lightmap_timing.h"

#include <algorithm>

#include "g_solid/lightmap_calc.h"
#include "ysdk/timer/timer.h"

namespace {

bool started = false;
int frame_us = 0;
int peak_us = 0;
// Nothing switches it off; it stays so that a debug build can.
int update_switch = 1;

} // namespace

void g_lightmap_frame_start() {
    // Has to come before frame_us is cleared: with a peak of 300 and a frame of 450, the peak
    // becomes 450.
    peak_us = std::max(peak_us, frame_us);
    started = true;
    frame_us = 0;
}

void g_lightmap_update_timed(g_solid *s, g_lightmap_surface *ls) {
    if (!started || !update_switch) return;
    int t0 = timer_get(1000000);
    g_lightmap_calc_surface(ls, s, G_LIGHTMAP_PROJECT_SHADOWS);
    frame_us += timer_get(1000000) - t0;
}

int g_lightmap_frame_time() {
    return frame_us;
}

int g_lightmap_peak_time() {
    return peak_us;
}

void g_lightmap_timing_reset() {
    started = false;
    frame_us = peak_us = 0;
}
