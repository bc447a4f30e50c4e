/*
 * Keeps the markers packed at the front of a fixed array; hud_marker_count alone says which
 * entries are live.
 */
#include "gamesrc/gamewide/hud_markers.h"

#include <cstddef>
#include <cstring>

hud_marker hud_markers[HUD_MAX_MARKERS];
int hud_marker_count = 0;

void hud_marker_add(int32_t object, int32_t trigger) {
    if (hud_marker_count >= HUD_MAX_MARKERS) return;
    hud_markers[hud_marker_count++] = {object, trigger, {}, 0};
}

void hud_marker_remove(int32_t object) {
    for (int i = 0; i < hud_marker_count; ++i) {
        if (hud_markers[i].object != object) continue;
        // Closes the gap and keeps the order: removing index 1 of 5 moves 3 entries down.
        std::memmove(&hud_markers[i], &hud_markers[i + 1],
                     sizeof(hud_marker) * size_t(hud_marker_count - i - 1));
        --hud_marker_count;
        return;
    }
}

void hud_marker_flash(int32_t object, int ms) {
    for (int i = 0; i < hud_marker_count; ++i) {
        if (hud_markers[i].object != object) continue;
        timestamp_set(hud_markers[i].flash, ms);
        return;
    }
}

void hud_markers_clear() {
    // Old entries stay in the array until later adds overwrite them.
    hud_marker_count = 0;
}
