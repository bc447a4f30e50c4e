// Reading "clutter.tbl": one "#Clutter" section of classes, each key in its
// fixed place, the skins looked for before the next class.
#include "gamesrc/clutter/clutter.h"

#include <cstdio>
#include <cstring>

#include "gamesrc/effects/glare.h"
#include "gamesrc/gamewide/class_read.h"
#include "gamesrc/level/material.h"
#include "gamesrc/particle/particle_emitter.h"
#include "gamesrc/yclip/yclip.h"
#include "ysdk/os/error.h"
#include "ysdk/parse/parse.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/yfile/yfile.h"

// Fills the clutter class table from its text file and answers name lookups in it. Reading is
// strictly sequential: clutter_read_table opens the file and hands one table slot at a time to
// parse_class, which asks for its keys in file order and leaves the skins to read_skins. The parse
// context carries the position through these steps, so moving a call changes which tables can be
// read. The count grows after a class is complete, so lookups cover finished entries.
clutter_info clutter_classes[CLUTTER_MAX_CLASSES];
int clutter_num_classes = 0;

namespace {

const char *const flag_names[] = {"collectable", "collide_weapon", "collide_object",
                                  "is_screen",   "shatters",       "has_alpha",
                                  "is_switch",   "can_carry",      "is_clock"};

// The length test comes first so that name + n - 4 cannot point before the string. Case is
// ignored: "a.YFX" matches, while "yfx" is too short.
bool ends_with_yfx(const char *name) {
    const size_t n = std::strlen(name);
    return n >= 4 && str_icmp(name + n - 4, ".yfx") == 0;
}

int optional_int(parse_ctx &ctx, const char *key, int def) {
    return parse_optional(ctx, key) ? parse_int(ctx) : def;
}

// A skin: its name, up to 12 texture names (a longer list keeps the first
// 12) and its optional glare class.
void read_skin(parse_ctx &ctx, obj_skin &skin, int32_t &glare) {
    skin.name = class_read_text(ctx);
    std::vector<string> names;
    parse_string_list(ctx, names);
    skin.texture_count = 0;
    for (const string &n : names)
        if (skin.texture_count < OBJ_SKIN_MAX_TEXTURES) skin.textures[skin.texture_count++] = n;
    // Set before the optional key is tried, because the caller passes an uninitialised variable;
    // -1 stands for no glare.
    glare = -1;
    if (parse_optional(ctx, "+Glare:")) glare = glare_find_class(class_read_text(ctx).c_str());
}

void read_skins(parse_ctx &ctx, clutter_info &c) {
    // The search for a skin stops at the next class name, so a class without skins does not take
    // those of the class after it.
    if (!parse_skip_to(ctx, "$Skin:", "$Class Name:")) return;
    while (parse_optional(ctx, "$Skin:")) {
        obj_skin skin;
        int32_t glare;
        read_skin(ctx, skin, glare);
        // A class keeps 10 skins; the rest are read past.
        if (c.skins.size() >= (size_t)CLUTTER_MAX_SKINS) continue;
        // Both lists grow together, so one index finds a skin and its glare.
        c.skins.push_back(skin);
        c.skin_glares.push_back(glare);
    }
}

void parse_class(parse_ctx &ctx, clutter_info &c) {
    // Resets the slot first: a key that this class leaves out keeps its default, not a value from
    // an earlier read of the table.
    c = clutter_info{};
    c.name = class_read_text(ctx);
    parse_required(ctx, "$Y3D Filename:");
    c.mesh_file = class_read_text(ctx);
    c.mesh_kind = ends_with_yfx(c.mesh_file.c_str()) ? MESH_KIND_ANIM_FX : MESH_KIND_STATIC;
    class_optional_text(ctx, "$Debris Filename:", c.debris_file);
    class_optional_text(ctx, "$Debris Sound Set:", c.debris_sound_set);
    class_optional_text(ctx, "$Corpse Class Name:", c.corpse_class);
    while (parse_optional(ctx, "$Emitter:"))
        c.emitters.push_back(emitter_find_type(class_read_text(ctx).c_str()));
    class_optional_float(ctx, "$Emitter Life:", c.emitter_life);
    parse_required(ctx, "$Material:");
    c.material = (uint8_t)material_name_to_index(class_read_text(ctx).c_str());
    class_optional_float(ctx, "$Radius:", c.radius);
    c.life = class_required_float(ctx, "$Life:");
    // The key may repeat, once for each damage type; a type given twice keeps the later factor. A
    // negative lookup result is caught before it can serve as an index.
    while (parse_optional(ctx, "$Damage Type Factor:")) {
        const int type = obj_damage_type_from_name(class_read_text(ctx).c_str());
        if (type < 0)
            ERROR_FATAL("Clutter.tbl error! Cannot set damage factor for damage type 'undefined'!");
        c.damage_factors[type] = parse_float(ctx);
    }
    class_optional_foley(ctx, "$Sound:", c.sound);
    class_optional_foley(ctx, "$Use Sound:", c.use_sound);
    if (parse_optional(ctx, "$Explode Anim:"))
        c.explode_clip = yclip_lookup(class_read_text(ctx).c_str());
    class_optional_float(ctx, "$Explode Anim Radius:", c.explode_radius);
    class_optional_float(ctx, "$Explode Damage:", c.explode_damage);
    if (parse_optional(ctx, "$Explode Offset:")) parse_vector(ctx, c.explode_offset);
    if (parse_optional(ctx, "$Glare:")) c.glare = glare_find_class(class_read_text(ctx).c_str());
    if (parse_optional(ctx, "$Rod Glare:"))
        c.rod_glare = glare_find_class(class_read_text(ctx).c_str());
    parse_required(ctx, "$Flags:");
    // The 9 is the length of flag_names and must change with it.
    c.flags = parse_flags_list(ctx, flag_names, 9);
    c.screen_width = optional_int(ctx, "$Screen Width:", 64);
    c.screen_height = optional_int(ctx, "$Screen Height:", 64);
    obj_parse_use(ctx, &c.use_type, &c.use_radius);
    class_optional_float(ctx, "$Debris Velocity:", c.debris_velocity);
    read_skins(ctx, c);
}

} // namespace

void clutter_read_table() {
    // Starting from zero makes a second read replace the table instead of adding to it.
    clutter_num_classes = 0;
    parse_ctx ctx;
    if (parse_open(ctx, "clutter.tbl", YFILE_ANY_PATH_TYPE) != 0)
        ERROR_FATAL("Unable to open clutter.tbl");
    // Passes over whatever precedes the section. The result is not tested here because the next
    // call insists on the header anyway.
    parse_skip_to(ctx, "#Clutter", nullptr);
    parse_required(ctx, "#Clutter");
    while (!parse_optional(ctx, "#End")) {
        parse_required(ctx, "$Class Name:");
        // The class table is fixed; a longer table is a table error.
        if (clutter_num_classes == CLUTTER_MAX_CLASSES) {
            char text[96];
            std::snprintf(text, sizeof text, "clutter.tbl holds more than %d classes",
                          CLUTTER_MAX_CLASSES);
            ERROR_FATAL(text);
        }
        // The current count is the index of the first unused slot. The test above keeps it below
        // CLUTTER_MAX_CLASSES, so it has to stay ahead of this call.
        parse_class(ctx, clutter_classes[clutter_num_classes]);
        clutter_num_classes++;
    }
    parse_close(ctx);
}

int clutter_find_class(const char *name) {
    return class_find_by_name(clutter_classes, clutter_num_classes, name);
}
