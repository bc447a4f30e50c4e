#pragma once

// Save files as the player meets them: loading one he asked for, telling him
// why one is refused or could not be written, and the notice drawn while a
// quick save or quick load waits for the end of the frame.

#include <cstddef>
#include <cstdint>

// Loads the slot (or SAVE_QUICK_SLOT): checks the file, then asks for its
// level to be loaded and restored from it (the level-load state follows).
// False, with nothing changed, when the file is missing or damaged.
bool interface_save_load_slot(int slot);
bool save_quickload();
// Tells the player a save file is refused, and why.
void interface_save_refuse(const char *path, const char *why);
// Writes a save file's bytes beside the old file and renames them over it,
// making the save directory when it is missing; says why when it fails.
bool interface_save_put_file(const char *path, const uint8_t *bytes, size_t size);
// Main loop, after the state handlers: the notice while one is pending; a
// quick load whose file is missing or damaged is dropped, and said so.
void save_draw_saving_message();
