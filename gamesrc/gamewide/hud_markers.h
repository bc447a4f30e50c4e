#pragma once

// The markers the HUD draws over objects that a trigger will set off (a
// switch, a keypad): the props that own one add them, a trigger that fired
// makes its prop's marker flash while it waits to fire again, or takes it
// away for good. The HUD reads and draws the list.

#include "ysdk/timer/timestamp.h"

#include <cstdint>

constexpr int HUD_MAX_MARKERS = 32;

struct hud_marker {
    int32_t object = -1;
    int32_t trigger = -1;
    timestamp flash; // runs while the trigger waits to fire again
    uint8_t blocked = 0;
};

extern hud_marker hud_markers[HUD_MAX_MARKERS];
extern int hud_marker_count;

// A full list drops the new marker.
void hud_marker_add(int32_t object, int32_t trigger);
void hud_marker_remove(int32_t object);
void hud_marker_flash(int32_t object, int ms);
void hud_markers_clear();
