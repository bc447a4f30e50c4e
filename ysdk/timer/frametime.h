#pragma once

// Seconds of the last frame, between FRAMETIME_MIN and FRAMETIME_MAX; every
// module multiplies its rates by it.
extern float frametime;
// Frames per second over the last 16 frames.
extern float frame_rate;
// Frames measured so far; modules use it as a once-per-frame stamp.
extern int frame_count;
// Sum of the frames' milliseconds while nothing holds the frame time.
extern int frametime_total_ms;

constexpr float FRAMETIME_MIN = 1.0f / 120.0f;
constexpr float FRAMETIME_MAX = 0.25f;

// Measures the frame (sleeping off the rest of a short one) and advances
// both clocks. Called once a frame by the main loop.
void frametime_do_frame();
// Spends the rest of a short frame (ms milliseconds). Filled by the
// netgame's install, which keeps reading the network meanwhile; null
// sleeps.
extern void (*frametime_idle)(int ms);
// Back to the state before the first frame (the first frame does this itself).
void frametime_init();

void frametime_hold();
void frametime_release();
