#pragma once

// What the tests read of the props and monitors, which the game itself
// never asks: counts, walks, views and resets. Those only declared here are
// defined in their modules, beside the private state they read; the others
// count through the modules' own walks.

#include "gamesrc/clutter/clutter.h"
#include "gamesrc/clutter/monitor.h"

// clutter.h
int clutter_clock_count();
int clutter_count();

// monitor.h
uint32_t monitor_noise_state();

// monitor.h
inline int monitor_count() {
    int n = 0;
    for (monitor *m = monitor_first(); m; m = monitor_next(m))
        n++;
    return n;
}
