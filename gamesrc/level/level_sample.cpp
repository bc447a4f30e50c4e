#include "gamesrc/level/level_sample.h"

#include "gamesrc/entity/entity.h"
#include "gamesrc/item/item.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/object/obj_collide.h"
#include "ysdk/strings/str_util.h"

namespace {

constexpr const char *SAMPLE_LEVEL = "quarry01.zql";

// Where a thing stands: units ahead of the player start and to its right.
struct placed {
    const char *name;
    float ahead, right;
};

// Health and armour, each sample weapon and its ammunition, in rows across
// the hall before the pillar.
const placed items[] = {
    {"Medical Kit", 2.0f, 0.0f},   {"Assault Rifle", 3.5f, 0.0f}, {"Suit Repair", 2.0f, -1.5f},
    {"Rifle Ammo", 3.5f, -1.5f},   {"12mm handgun", 2.0f, 1.5f},  {"12mm Ammo", 3.5f, 1.5f},
    {"Shotgun", 5.0f, -1.5f},      {"Shotgun Ammo", 5.0f, 1.5f},  {"Grenade Launcher", 2.0f, -3.0f},
    {"Grenade Ammo", 3.5f, -3.0f}, {"Drill", 2.0f, 3.0f},         {"Drill Charge", 3.5f, 3.0f},
};
const placed guard{"guard", 6.0f, 3.0f};

// The floor under a place of the start's frame; false when there is none.
bool floor_at(const placed &p, const matrix &start, vector &out) {
    vector ahead = start.fvec, right = start.rvec;
    ahead.y = right.y = 0.0f;
    vector_normalize_safe(ahead);
    vector_normalize_safe(right);
    const vector above = level.player_start_pos + ahead * p.ahead + right * p.right;
    collide_info hit;
    if (!collide_line_level(above, above - vector{0, 10, 0}, 0, &hit)) return false;
    out = hit.pos;
    return true;
}

} // namespace

void level_place_sample_content() {
    if (str_icmp(level.current_file_name, SAMPLE_LEVEL) != 0) return;
    if (multi_in_netgame() && !multi_is_server()) return;
    const matrix &start = level.player_start_orient;
    matrix upright;
    matrix_from_fvec(upright, vector{start.fvec.x, 0, start.fvec.z});
    int32_t uid = SAMPLE_CONTENT_FIRST_ITEM_UID;
    for (const placed &p : items) {
        const int cls = item_lookup_type(p.name);
        const item_info *c = item_class_get(cls);
        vector at;
        item *it = c && floor_at(p, start, at)
                       ? item_create_placed(cls, "", c->count, at, upright, 0)
                       : nullptr;
        if (it) it->uid = uid;
        ++uid;
    }
    vector at;
    if (!floor_at(guard, start, at)) return;
    if (entity *e = entity_create_named(guard.name, guard.name, -1, at, upright, 0, -1))
        e->uid = SAMPLE_CONTENT_GUARD_UID;
}
