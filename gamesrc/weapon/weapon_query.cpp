/*
 * Answers small questions about a weapon type by looking up its class record and testing a flag
 * bit or a field, so most answers need no state beyond that record. The first-person prop getters
 * differ: they index the class table directly and hand its prop fields to the class code as cache
 * slots, so they check the array bounds first. Loading a first-person animation also writes to the
 * table, storing the motion's index in the entry that was found.
 */
#include "gamesrc/weapon/weapon_query.h"

#include "gamesrc/gamewide/game.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/player_head.h"
#include "gamesrc/entity/weapon_class.h"
#include "gamesrc/weapon/weapon_hooks.h"
#include "gamesrc/weapon/weapon_internal.h"
#include "gamesrc/weapon/weapon_obj.h"
#include "ysdk/ca/character.h"
#include "ysdk/geom/ymesh.h"

#include <algorithm>

using namespace weapon_detail;

namespace {

const weapon_info *get(int type) {
    return entity_weapon_class_get(type);
}

// A type without a class record has no flags, so the callers can pass a type unchecked and get
// false.
bool flag(int type, uint32_t bit) {
    const weapon_info *w = get(type);
    return w && (w->flags & bit);
}

// Same test on the second flag word. WIF2_ bits belong here and WIF_ bits in flag(); mixing them
// compiles but asks about another property.
bool flag2(int type, uint32_t bit) {
    const weapon_info *w = get(type);
    return w && (w->flags2 & bit);
}

// Tested against the array's size, because the callers index weapon_info_table directly instead of
// going through get().
bool in_mesh_range(int type) {
    return type >= 0 && type < MAX_WEAPON_TYPES;
}

ymesh *fp_mesh(player *p) {
    return fpgun_mesh(p);
}

} // namespace

// ---- class accessors

bool weapon_is_continuous_fire(int type, bool alternate) {
    return flag(type, alternate ? WIF_ALT_CONTINUOUS_FIRE : WIF_CONTINUOUS_FIRE);
}

bool weapon_fires_continuously(int type, bool alternate) {
    return weapon_is_continuous_fire(type, alternate);
}

bool weapon_has_clip(int type) {
    const weapon_info *w = get(type);
    return w && w->clip_size_cur > 0;
}

// Adding 0.5 before the cast rounds to nearest, as the cast alone would cut the fraction off:
// 0.1256 s gives 125.6 + 0.5 = 126.1, so 126 ms, while 0.1254 s gives 125.
int weapon_get_fire_wait_ms(int type, bool alternate) {
    const weapon_info *w = get(type);
    if (!w) return 0;
    return static_cast<int>((alternate ? w->alt_fire_wait : w->fire_wait) * 1000.0f + 0.5f);
}

bool weapon_is_burst(int type, bool alternate) {
    return flag(type, alternate ? WIF_BURST_ALT : WIF_BURST);
}

// The delay is a pair of values for each fire mode; one positive value of the pair is enough.
bool weapon_has_impact_delay(int type, bool alternate) {
    const weapon_info *w = get(type);
    if (!w) return false;
    const float *d = alternate ? w->alt_impact_delay : w->impact_delay;
    return d[0] > 0.0f || d[1] > 0.0f;
}

bool weapon_has_alt_fire(int type) {
    return flag(type, WIF_ALT_FIRE);
}
bool weapon_has_alt_zoom(int type) {
    return flag(type, WIF_ALT_ZOOM);
}
bool weapon_has_alt_lock(int type) {
    return flag(type, WIF_ALT_LOCK);
}
bool weapon_works_underwater(int type) {
    return flag(type, WIF_UNDERWATER);
}
bool weapon_is_remote_charge(int type) {
    return flag(type, WIF_REMOTE_CHARGE);
}
bool weapon_is_detonator(int type) {
    return flag(type, WIF_DETONATOR);
}
bool weapon_is_melee(int type) {
    return flag(type, WIF_MELEE);
}
bool weapon_is_silent(int type) {
    return flag(type, WIF_SILENT);
}
bool weapon_has_alt_custom_mode(int type) {
    return flag(type, WIF_ALT_CUSTOM_MODE);
}
bool weapon_is_semi_automatic(int type) {
    return flag(type, WIF_SEMI_AUTOMATIC);
}
bool weapon_is_flame(int type) {
    return flag2(type, WIF2_FLAME);
}
bool weapon_has_pilot_flame(int type) {
    return flag2(type, WIF2_HAS_PILOT_FLAME);
}
bool weapon_has_scanner(int type) {
    return flag2(type, WIF2_HAS_SCANNER);
}
bool weapon_damages_self(int type) {
    return flag2(type, WIF2_DAMAGE_SELF);
}

// Decided by the thrust time in the class, not by a flag bit.
bool weapon_has_thrust(int type) {
    const weapon_info *w = get(type);
    return w && w->thrust_lifetime > 0.0f;
}

// The count is tested first, so a type past the loaded classes is never compared with the fixed
// grenade type.
bool weapon_is_grenade(int type) {
    return type < weapon_count && is_fixed(type, WEAPON_GRENADE);
}

bool weapon_is_handgun(int type) {
    return type < weapon_count &&
           (is_fixed(type, WEAPON_HANDGUN_12MM) || is_fixed(type, WEAPON_UNDERCOVER_HANDGUN));
}

bool weapon_is_riot_stick(int type) {
    return is_fixed(type, WEAPON_RIOT_STICK);
}

// The sound is drawn anew at each call, so two calls for one type may differ. A negative
// crater_sound means the class has none.
int weapon_crater_sound(int type) {
    const weapon_info *w = get(type);
    return w && w->crater_sound >= 0 ? foley_random_sound(w->crater_sound) : -1;
}

// Asks for WWF_IN_WATER, the state left by the last surface crossing, and not for WWF_UNDERWATER.
// Null gives false.
bool weapon_obj_is_underwater_bullet(const weapon_obj *w) {
    const weapon_info *wi = w ? weapon_obj_class(w) : nullptr;
    return wi && (w->water_bits & WWF_IN_WATER) && bullet_damage(*wi);
}

// ---- meshes and props

int weapon_get_fp_shell_eject_prop(player *p, int type) {
    if (!in_mesh_range(type)) return -1;
    const char *name =
        is_fixed(type, WEAPON_MACHINE_PISTOL_SPECIAL) ? "shell_eject_2" : "shell_eject_1";
    // The table field is the cache slot, so the index belongs to the class and is shared by every
    // player who asks.
    return entity_weapon_class_cached_prop(weapon_info_table[type].fp_shell_eject_prop, fp_mesh(p),
                                           name);
}

int weapon_get_fp_weapon_prop(player *p, int type) {
    if (!in_mesh_range(type)) return 0;
    return entity_weapon_class_cached_prop(weapon_info_table[type].fp_weapon_prop, fp_mesh(p),
                                           "weapon");
}

int weapon_get_fp_silencer_prop(player *p, int type) {
    if (!in_mesh_range(type)) return 0;
    return entity_weapon_class_cached_prop(weapon_info_table[type].fp_silencer_prop, fp_mesh(p),
                                           "silencer");
}

int weapon_get_fp_thruster_prop(player *p, int type) {
    if (!in_mesh_range(type)) return 0;
    return entity_weapon_class_cached_prop(weapon_info_table[type].fp_thruster_prop, fp_mesh(p),
                                           "thruster_1");
}

int weapon_get_fp_clip_eject_prop(player *p, weapon_info *w) {
    if (!w) return -1;
    ymesh *m = fp_mesh(p);
    // Both lookups fill the same slot. When the mesh has no clip_eject_1 the result is negative
    // and the shell ejection point stands in for it, which is why the slot is returned rather than
    // either call's result.
    if (entity_weapon_class_cached_prop(w->fp_clip_eject_prop, m, "clip_eject_1") < 0)
        entity_weapon_class_cached_prop(w->fp_clip_eject_prop, m, "shell_eject_1");
    return w->fp_clip_eject_prop;
}

// ---- first-person animations

bool weapon_load_fp_anim(ymesh *mesh, int type, const char *name, bool is_state) {
    // The index counts within the states or within the actions, so the same is_state has to choose
    // the array below.
    const int i = weapon_find_fp_anim(type, name, is_state);
    if (i < 0) return false;
    weapon_fp_anim &a =
        (is_state ? weapon_info_table[type].states : weapon_info_table[type].actions)[i];
    // Only a character mesh can take a skeleton motion, and the data pointer may be cast only
    // after the type check.
    base_character *c = mesh && ymesh_get_type(mesh) == YMESH_CHARACTER
                            ? static_cast<base_character *>(ymesh_get_data(mesh))
                            : nullptr;
    if (c) a.anim = character_load_skeleton(c, a.anim_file.c_str(), is_state);
    // True means the entry exists. It is also returned when the mesh is null or no character, and
    // then a.anim stays as it was.
    return true;
}
