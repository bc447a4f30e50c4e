#include "gamesrc/gamewide/hud_bitmap.h"

#include <string>

bm_handle hud_bitmap_load_variant0(const char *name) {
    if (!name || !name[0]) return -1;
    std::string variant = name;
    const size_t dot = variant.rfind('.');
    variant.insert(dot == std::string::npos ? variant.size() : dot, "_0");
    // Names come from tables; one the manager cannot take must not end the game.
    if (!bm_can_load(variant.c_str(), -1)) return -1;
    return bm_load(variant.c_str(), -1, true);
}
