#pragma once

// The timedemo and the frame-rate test: started by -timedemo or
// -frameratetest, they load a level and turn the local player's view on the
// spot, one step a frame all the way round, measuring frames per second; the
// frame-rate test does so at every nav point of the level with room for a
// person. Results go to the console, standard output and "timedemo.txt" in
// the root, then the program ends with exit code 1. While one runs, the
// game-state stack sends every frame through timedemo_do_frame.

constexpr int TIMEDEMO_NAME_SIZE = 100;
// Every measure comes out as "Nav point: ..." or "Level: ..." in this file.
constexpr const char *TIMEDEMO_FILE = "timedemo.txt";

// The command state machine, one for both switches: the first call (from
// the command line) stores the level name, or prints the usage and ends the
// program with exit code 0 when there is none; the second (after start-up
// is requested) starts the level; the third ends the program with exit
// code 1.
void timedemo_cmd(const char *name);
void frameratetest_cmd(const char *name);

// True while a timedemo or frame-rate test runs (its frames go through
// timedemo_do_frame).
bool timedemo_running();
// The level of the given file, started for measuring: statistics cleared,
// a turn of one degree a frame.
void timedemo_start_level(const char *file);
// A frame of the state at the top of the stack, in place of its handler.
void timedemo_do_frame(int state);
// The world step and the view, without keys or controls.
void timedemo_step_and_render();
// Appends a record to "timedemo.txt": the local date and time in the C
// library's asctime form, then the line.
void timedemo_write_results(const char *line);
// The level flow could not load the level: a running measure stops.
void timedemo_load_failed();

// The measure as it stands (tests).
struct timedemo_state {
    int command = 1; // 1 idle, 2 name stored, 3 level started
    int mode = 0;    // 0 off, 1 running, 2 timedemo asked for, 3 frame-rate test asked for
    char level[TIMEDEMO_NAME_SIZE] = {};
    bool frame_rate_test = false;
    int step = 1;  // degrees a frame
    int angle = 0; // degrees turned at this point
    float fps_sum = 0.0f;
    float point_min = 0.0f, point_max = 0.0f;
    float overall_min = 0.0f, overall_max = 0.0f; // 0: none yet
    float sum_of_averages = 0.0f;
    int points_measured = 0;
    int point_index = 0;
    int point_count = 0;
};
const timedemo_state &timedemo_get_state();
