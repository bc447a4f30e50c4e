#pragma once

// A level's or a save's file name, with its terminating zero.
constexpr int LEVEL_NAME_SIZE = 260;

// The level's clocks in seconds as a save file or a server may give them:
// any time of play fits, and so do two of them subtracted, as an int.
constexpr float LEVEL_CLOCK_LIMIT = 1.0e9f;
inline bool game_level_clock_fits(float seconds) {
    return seconds >= -LEVEL_CLOCK_LIMIT && seconds <= LEVEL_CLOCK_LIMIT;
}
