#pragma once

// Millisecond stamps on two clocks. A game-time stamp stops while the game is
// paused; a real-time stamp never stops. A value below 0 means not set,
// otherwise it is the clock value at which the stamp elapses.

constexpr int TIMESTAMP_WRAP = 1072800000;
constexpr int TIMESTAMP_HALF = TIMESTAMP_WRAP / 2;

struct timestamp {
    int value = -1;
};

struct timestamp_real {
    int value = -1;
};

void timestamp_ctor(timestamp &t);
void timestamp_invalidate(timestamp &t);
void timestamp_reset(timestamp &t);
void timestamp_set(timestamp &t, int ms);
// A span in milliseconds from a float that may come from a file: truncated,
// 0 for a negative span or no number, and at most TIMESTAMP_HALF - 1.
int timestamp_ms_clamped(float ms);
void timestamp_set_random(timestamp &t, int lo, int hi);
bool timestamp_elapsed(const timestamp &t);
int timestamp_time_left(const timestamp &t);
int timestamp_time_since(const timestamp &t);

struct yfile;
// Save games keep a running stamp as its time left; an unset stamp reads
// back unset.
void timestamp_read(timestamp &t, yfile &f);
void timestamp_write(const timestamp &t, yfile &f);

void timestamp_real_ctor(timestamp_real &t);
void timestamp_real_invalidate(timestamp_real &t);
void timestamp_real_reset(timestamp_real &t);
void timestamp_real_set(timestamp_real &t, int ms);
void timestamp_real_set_random(timestamp_real &t, int lo, int hi);
bool timestamp_real_elapsed(const timestamp_real &t);
int timestamp_real_time_left(const timestamp_real &t);
int timestamp_real_time_since(const timestamp_real &t);
bool timestamp_real_valid(const timestamp_real &t);

void timestamp_pause();
void timestamp_unpause();
// Advances the real clock, and the game clock unless paused.
void timestamp_advance_clocks(int ms);

// The clocks themselves; timestamp_clocks_reset puts both back to 1 and
// clears the pause count.
int timestamp_game_now();
int timestamp_real_now();
void timestamp_clocks_reset();
