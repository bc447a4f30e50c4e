#pragma once

// The netgame's characters: the body, animations, skin and first-person
// guns each one wears. Multi reads them from its table; the entity and
// player code that dress a body read them here.

#include "ysdk/bmpman/bmpman.h"

#include <cstdint>

constexpr int MULTI_MAX_CHARACTERS = 31;
constexpr int MULTI_CHARACTER_NAME_SIZE = 32;
constexpr int MULTI_SKIN_NAME_SIZE = 17;

struct multi_character {
    bm_handle picture = -1;
    int32_t entity_class = -1;
    int32_t anim_class = -1;
    char name[MULTI_CHARACTER_NAME_SIZE] = {};
    int32_t screen_name = -1; // string-table id
    char skin[MULTI_SKIN_NAME_SIZE] = {};
    int32_t custom_fpgun[64];
};

int entity_mp_character_count();
const multi_character *entity_mp_character_get(int index);
// Case-insensitive; -1 when no row has the name.
int multi_character_find(const char *name);
bool multi_character_is_female(int index);
// Rows past MULTI_MAX_CHARACTERS are dropped.
void entity_mp_character_add(const multi_character &c);
void entity_mp_characters_clear();
