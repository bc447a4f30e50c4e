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
// The whole ms a fixed step may take: the frame time's own bounds.
constexpr int FRAMETIME_FIXED_MIN_MS = 9, FRAMETIME_FIXED_MAX_MS = 250;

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

// A fixed step (for test runs): every frame then advances the game by ms
// milliseconds, however long it took to draw, so what a run sees does not
// depend on the machine's speed. A frame shorter than the step still sleeps
// off the rest: the game never runs ahead of the wall clock, which keeps a
// peer's time-outs sensible. 0 (the default) measures frames again; a step
// outside FRAMETIME_FIXED_MIN_MS..MAX_MS is taken to the nearer bound.
void frametime_set_fixed_ms(int ms);
// The fixed step in ms, or 0 while frames are measured.
int frametime_fixed_ms();
