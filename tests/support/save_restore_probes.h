#pragma once

// What the tests read of the save image, which the game itself never asks:
// counts, walks, views and resets. Those only declared here are defined in
// their modules, beside the private state they read; the others count through
// the modules' own walks.

#include "gamesrc/save_restore/save_restore.h"
#include "gamesrc/save_restore/save_slots.h"

// save_restore.h
const uint8_t *save_image_bytes();

// save_slots.h: every slot, SAVE_SLOT_COUNT entries, slot 0 first.
inline void save_list_slots(save_slot_info out[SAVE_SLOT_COUNT]) {
    for (int i = 0; i < SAVE_SLOT_COUNT; i++)
        save_slot_get_info(i, &out[i]);
}
