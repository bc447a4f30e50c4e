#pragma once

// The level's own numbered lines of text (messages that events show), each
// with an optional voice, from "<level>_text.tbl" in up to three languages.

constexpr int LEVEL_TEXT_COUNT = 64;

void level_text_init();
// Reads the table of a level file name; false, with the old texts kept,
// when the level has none.
bool level_text_load(const char *level_file);
void level_text_clear();
// Text and sound of an index 0..63; "" and false outside (sound untouched).
bool level_text_get(int index, const char **text, int *sound);
