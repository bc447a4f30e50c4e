/*
 * Reads the ammunition table into a fixed array whose index is the type number, and bounds both
 * lookups by the count read, so they find nothing until ammo_init has run.
 */
#include "gamesrc/entity/ammo.h"

#include "gamesrc/gamewide/class_read.h"
#include "gamesrc/gamewide/hud_bitmap.h"
#include "ysdk/os/error.h"
#include "ysdk/parse/parse.h"
#include "ysdk/yfile/yfile.h"

#include <cstdlib>

namespace {

ammo_info types[MAX_AMMO_TYPES];
int count = 0;

} // namespace

void ammo_init() {
    // The static initialiser runs once, so a second ammo_init reads the table again without
    // registering the exit handler twice.
    static const int at_exit = std::atexit(ammo_free_all);
    (void)at_exit;
    count = 0;
    ammo_read_table();
}

void ammo_read_table() {
    parse_ctx ctx;
    if (parse_open(ctx, "ammo.tbl", YFILE_ANY_PATH_TYPE) != 0)
        ERROR_FATAL("Unable to open ammo.tbl");
    parse_required(ctx, "#Ammo");
    count = 0;
    while (!parse_peek(ctx, "#End")) {
        // Tested before the slot is taken: with 32 types read, another entry would write past
        // types[31].
        if (count == MAX_AMMO_TYPES) ERROR_FATAL("Too many ammo types in ammo.tbl!");
        ammo_info &a = types[count];
        parse_required(ctx, "$Name:");
        parse_string_obj(ctx, a.name, '"', '"');
        parse_required(ctx, "$HUD Icon Filename:");
        parse_string_obj(ctx, a.hud_icon_file, '"', '"');
        a.hud_icon = hud_bitmap_load_variant0(a.hud_icon_file.c_str());
        ++count;
    }
}

int ammo_lookup(const char *name) {
    return class_find_by_name(types, count, name);
}

const ammo_info *ammo_get(int type) {
    return type >= 0 && type < count ? &types[type] : nullptr;
}

void ammo_free_all() {
    for (int i = 0; i < count; ++i) {
        string_assign_cstr(types[i].name, "");
        string_assign_cstr(types[i].hud_icon_file, "");
    }
}
