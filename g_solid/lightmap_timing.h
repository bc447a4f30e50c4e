#pragma once

// How long the renderer spends recomputing lightmap surfaces: the time of
// the current frame and the largest frame time seen, in microseconds.
// Main thread only.

struct g_lightmap_surface;
struct g_solid;

// Start of a rendered frame: the last frame's time joins the peak and the
// frame time starts again at 0. Updates before the first call do nothing.
void g_lightmap_frame_start();
// Recomputes a surface the renderer found with state flags set (with
// occluder shadows) and adds the time it took to the frame.
void g_lightmap_update_timed(g_solid *s, g_lightmap_surface *ls);
// Microseconds spent in the current frame, and the peak over past frames.
int g_lightmap_frame_time();
int g_lightmap_peak_time();
// Back to the state at start-up (not started, no time, no peak).
void g_lightmap_timing_reset();
