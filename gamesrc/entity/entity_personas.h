#pragma once

// Personas: the voices of characters. Each persona names one foley entry per
// kind of line (alert, cower, flee, ...); a line is one of the entry's
// sounds at random. Read from "personas.tbl" at start-up.

#include "ysdk/strings/string.h"

#include <cstdint>

constexpr int MAX_PERSONAS = 16;

// Rows of a persona, in table order.
enum : int {
    PERSONA_ALERT = 0,
    PERSONA_UNDER_ALERT = 1,
    PERSONA_COWER = 2,
    PERSONA_FLEE = 3,
    PERSONA_USE_KEY = 4,
    PERSONA_HEALING_GONE = 5,
    PERSONA_HEAL_IGNORE = 6,
    PERSONA_TIMEOUT = 7,
    PERSONA_HUMMING = 8,
    PERSONA_FIGHT_SINGLE = 9,
    PERSONA_FIGHT_MULT = 10,
    PERSONA_PANIC = 11,
    PERSONA_NUM_ROWS = 12,
};

struct persona_info {
    string name;
    int32_t rows[PERSONA_NUM_ROWS]; // foley entries, -1 none
};

// Start-up: reads "personas.tbl" (a missing table ends the program); the
// personas are emptied again at exit.
void persona_read_table();
const persona_info *persona_get(int index);
// First persona of that name (case ignored); -1 for "" or no match.
int persona_find(const char *name);

// A random sound of the persona's row; -1 when the index is not a persona
// read or the row is empty.
int persona_sound_alert(int persona);
int persona_sound_under_alert(int persona);
int persona_sound_cower(int persona);
int persona_sound_flee(int persona);
int persona_sound_use_key(int persona);
int persona_sound_healing_gone(int persona);
int persona_sound_heal_ignore(int persona);
int persona_sound_timeout(int persona);
int persona_sound_humming(int persona);
int persona_sound_fight_single(int persona);
int persona_sound_fight_mult(int persona);
int persona_sound_panic(int persona);
