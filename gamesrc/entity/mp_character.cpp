#include "gamesrc/entity/mp_character.h"

#include "gamesrc/entity/entity_class.h"
#include "ysdk/strings/str_util.h"

namespace {

multi_character characters[MULTI_MAX_CHARACTERS];
int character_count = 0;
int female_class = -2; // looked up once; -2 not yet

} // namespace

int entity_mp_character_count() {
    return character_count;
}

const multi_character *entity_mp_character_get(int index) {
    return index >= 0 && index < character_count ? &characters[index] : nullptr;
}

int multi_character_find(const char *name) {
    for (int i = 0; name && i < character_count; ++i)
        if (str_icmp(characters[i].name, name) == 0) return i;
    return -1;
}

bool multi_character_is_female(int index) {
    const multi_character *c = entity_mp_character_get(index);
    if (!c) return false;
    if (female_class == -2) female_class = entity_find_class("multi_female");
    return female_class >= 0 && c->anim_class == female_class;
}

void entity_mp_character_add(const multi_character &c) {
    if (character_count < MULTI_MAX_CHARACTERS) characters[character_count++] = c;
}

void entity_mp_characters_clear() {
    character_count = 0;
    female_class = -2;
}
