/*
 * Reads the use declaration of an object class from a parse context, and puts a named skin on a
 * mesh by loading its textures into the mesh's materials by index.
 */
#include "gamesrc/object/obj_use.h"

#include "gamesrc/object/obj_ymesh.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/parse/parse.h"
#include "ysdk/strings/str_util.h"

#include <algorithm>

void obj_parse_use(parse_ctx &ctx, int *use_type, float *use_radius) {
    if (!parse_optional(ctx, "$Use:")) return;
    string text;
    parse_string_obj(ctx, text, '"', '"');
    static const struct {
        const char *name;
        int type;
    } names[] = {{"vehicle", USE_VEHICLE},         {"switch", USE_SWITCH},
                 {"command", USE_COMMAND},         {"turret", USE_TURRET},
                 {"monitor", USE_MONITOR},         {"medic", USE_MEDIC},
                 {"ai response", USE_AI_RESPONSE}, {"play_sound", USE_PLAY_SOUND}};
    *use_type = USE_NONE;
    for (const auto &n : names)
        if (str_icmp(text.c_str(), n.name) == 0) *use_type = n.type;
    // An unknown name has already overwritten the caller's type with USE_NONE, while the radius
    // keeps its old value.
    if (*use_type == USE_NONE) return;
    parse_required(ctx, "+radius:");
    *use_radius = parse_float(ctx);
}

// The comparison ignores case and the first match wins. With a null mesh the index is still
// returned.
int obj_find_name_in_list(ymesh *mesh, int count, const obj_skin *skins, const char *name) {
    for (int i = 0; i < count; i++)
        if (str_icmp(skins[i].name.c_str(), name) == 0) {
            obj_apply_skin(mesh, skins[i]);
            return i;
        }
    return -1;
}

void obj_apply_skin(ymesh *mesh, const obj_skin &skin) {
    if (!mesh) return;
    // The smallest count wins: a skin with 5 textures on a mesh with 3 materials sets materials 0
    // to 2.
    int n = std::min({skin.texture_count, OBJ_SKIN_MAX_TEXTURES, obj_mesh_material_count(mesh)});
    for (int i = 0; i < n; i++)
        obj_mesh_set_material_texture(mesh, i, bm_load(skin.textures[i].c_str(), -1, true));
}
