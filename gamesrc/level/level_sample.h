#pragma once

// The sample level's guard and items. Until the level file carries placed
// entities and items, the level load puts these into "quarry01.zql" itself,
// set out from the player start so that its first steps reach them, each
// with a level uid of its own so that saved games find them again.

#include <cstdint>

enum : int32_t {
    SAMPLE_CONTENT_FIRST_ITEM_UID = 9001,
    SAMPLE_CONTENT_GUARD_UID = 9101,
};

// Nothing for any other level, or on a netgame client.
void level_place_sample_content();
