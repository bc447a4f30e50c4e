#include "gamesrc/entity/weapon_class.h"

#include "gamesrc/entity/class_fx.h"
#include "gamesrc/gamewide/class_read.h"
#include "gamesrc/gamewide/game.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/hud_bitmap.h"
#include "gamesrc/object/obj_damage_type.h"
#include "gamesrc/entity/ammo.h"
#include "gamesrc/particle/particle.h"
#include "gamesrc/yclip/yclip.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/math/constants.h"
#include "ysdk/math/fastmath.h"
#include "ysdk/os/error.h"
#include "ysdk/parse/parse.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/yfile/yfile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

weapon_info weapon_info_table[MAX_WEAPON_TYPES];
int weapon_count = 0;
int weapon_secondary_start = 0;
weapon_cycle_slot weapon_cycle[WEAPON_CYCLE_SLOTS];
int32_t weapon_pref[WEAPON_CYCLE_SLOTS];
int weapon_fixed_type[WEAPON_NUM_FIXED];
bm_handle weapon_bubble_bitmap = -1;

namespace {

// The view's field of view while the table is read: the default of the
// first-person fields of view.
constexpr float DEFAULT_FOV = 90.0f;

const char *const flag_names[] = {"alt_fire",      "continuous_fire", "alt_continuous_fire",
                                  "flickers",      "thruster",        "melee",
                                  "remote_charge", "player_wep",      "alt_zoom",
                                  "underwater",    "from_eye",        "infrared",
                                  "gravity",       "fixed_muz_flash", "alt_lock",
                                  "silent",        "torpedo",         "drill",
                                  "detonator",     "alt_custom_mode", "semi_automatic",
                                  "autoaim",       "ps2_fp_full_clip"};
const char *const flag2_names[] = {"pierces_all",     "random_bmp_orient", "cycle_alpha",
                                   "no_fire_through", "no_world_collide",  "undeviating",
                                   "flame",           "has_scanner",       "damage_self",
                                   "has_pilot_flame"};

const char *const fixed_names[WEAPON_NUM_FIXED] = {"Rocket Launcher",
                                                   "remote charge",
                                                   "remote charge detonator",
                                                   "Sniper Rifle",
                                                   "12mm handgun",
                                                   "machine pistol",
                                                   "machine pistol special",
                                                   "grenade",
                                                   "riot shield",
                                                   "Riot Stick",
                                                   "flamethrower",
                                                   "Shotgun",
                                                   "rail_gun",
                                                   "Assault Rifle",
                                                   "heavy_machine_gun",
                                                   "shoulder_cannon",
                                                   "scope_assault_rifle",
                                                   "Undercover 12mm handgun",
                                                   "APC Minigun",
                                                   "APC Rocket",
                                                   "Fighter Minigun",
                                                   "Fighter Rocket",
                                                   "Jeep Gun",
                                                   "Drill",
                                                   "Torpedo",
                                                   "HEAP",
                                                   "Vauss",
                                                   "Sea Creature Attack"};

// The difficulty to give back when a netgame's values are left.
int difficulty_before_multi = -1;

void text(parse_ctx &ctx, string &out) {
    parse_string_obj(ctx, out, '"', '"');
}

string text(parse_ctx &ctx) {
    return class_read_text(ctx);
}

// Names come from a table: one the bitmap manager cannot take gives none
// rather than ending the game.
bm_handle load_bitmap(const char *name) {
    if (!name[0] || !bm_can_load(name, -1)) return -1;
    return bm_load(name, -1, true);
}

void optional_bitmap(parse_ctx &ctx, const char *key, bm_handle &out) {
    if (parse_optional(ctx, key)) out = load_bitmap(text(ctx).c_str());
}

void optional_hud_bitmap(parse_ctx &ctx, const char *key, bm_handle &out) {
    if (parse_optional(ctx, key)) out = hud_bitmap_load_variant0(text(ctx).c_str());
}

void optional_vector(parse_ctx &ctx, const char *key, vector &out) {
    if (parse_optional(ctx, key)) parse_vector(ctx, out);
}

int mesh_kind_of(const char *name) {
    if (std::strlen(name) <= 4) return 0;
    const char *ext = yfile_get_ext(name);
    return ext && str_icmp(ext, ".yfx") == 0 ? 3 : 1;
}

void parse_light(parse_ctx &ctx, weapon_light &l) {
    l.inner_radius = class_required_float(ctx, "+Inner Radius:");
    l.outer_radius = class_required_float(ctx, "+Outer Radius:");
    parse_required(ctx, "+Color:");
    int rgba[4];
    parse_color_values(ctx, rgba);
    l.intensity = 1.0f;
    l.red = static_cast<float>(rgba[0]) / 255.0f;
    l.green = static_cast<float>(rgba[1]) / 255.0f;
    l.blue = static_cast<float>(rgba[2]) / 255.0f;
}

[[noreturn]] void entry_error(const weapon_info &w, const char *what) {
    char msg[512];
    std::snprintf(msg, sizeof msg, "Weapons.tbl error!  Weapon '%s' has %s", w.name.c_str(), what);
    ERROR_FATAL(msg);
}

void parse_fp_anim(parse_ctx &ctx, weapon_info &w, bool action) {
    weapon_fp_anim a;
    text(ctx, a.name);
    text(ctx, a.anim_file);
    const int sound = action ? class_read_foley(ctx) : -1;
    // An entry without a motion is dropped whole, its sound too.
    if (string_is_empty(a.anim_file)) return;
    int32_t &count = action ? w.action_count : w.state_count;
    const int limit = action ? WEAPON_MAX_ACTIONS : WEAPON_MAX_STATES;
    if (count >= limit)
        entry_error(w, action ? "more than 12 +Action: entries" : "more than 3 +State: entries");
    a.sound = sound;
    (action ? w.actions : w.states)[count++] = a;
}

// "$Impact Sound:" and "+Stick Sound:": a material name, then the sound.
int material_of(const string &name) {
    return material_name_to_index(name.c_str());
}

void parse_entry(parse_ctx &ctx, weapon_info &w) {
    // 1-5: names, meshes and flags.
    parse_required(ctx, "$Name:");
    text(ctx, w.name);
    if (parse_optional(ctx, "$Display Name:"))
        text(ctx, w.display_name);
    else
        w.display_name = w.name;
    parse_required(ctx, "$Y3D Filename:");
    text(ctx, w.mesh_file);
    w.mesh_kind = mesh_kind_of(w.mesh_file.c_str());
    parse_required(ctx, "$Flags:");
    w.flags |= parse_flags_list(ctx, flag_names, 23);
    w.flags2 = parse_optional(ctx, "$Flags2:") ? parse_flags_list(ctx, flag2_names, 10) : 0;

    // 6-11: the player's cycle and the category.
    const bool player = (w.flags & WIF_PLAYER_WEP) != 0;
    w.cycle_position = w.pref_position = -1;
    w.fine_aim_region_size = w.fine_aim_region_size_ss = 0.65f;
    if (player) {
        parse_required(ctx, "$Cycle Position:");
        w.cycle_position = parse_int(ctx);
        parse_required(ctx, "$Pref Position:");
        w.pref_position = parse_int(ctx);
        w.fine_aim_region_size = class_required_float(ctx, "$Fine Aim Region Size:");
        w.fine_aim_region_size_ss = class_required_float(ctx, "$Fine Aim Region Size SS:");
    } else {
        class_optional_float(ctx, "$Fine Aim Region Size:", w.fine_aim_region_size);
        class_optional_float(ctx, "$Fine Aim Region Size SS:", w.fine_aim_region_size_ss);
    }
    w.category = WEAPON_CATEGORY_NONE;
    if (parse_optional(ctx, "$Weapon Type:")) {
        static const char *const categories[] = {"close combat", "semi-auto", "heavy", "explosive"};
        const string category = text(ctx);
        for (int i = 0; i < 4; ++i)
            if (string_equal_cstr(category, categories[i])) w.category = i;
        parse_required(ctx, "$Weapon Icon:");
        text(ctx, w.weapon_icon);
    }
    parse_required(ctx, "$Damage Type:");
    w.damage_type = obj_damage_type_from_name(text(ctx).c_str());

    // 13-25: third- and first-person meshes.
    if (parse_optional(ctx, "$3rd Person Y3D:")) text(ctx, w.tp_mesh_file);
    w.tp_muzzle_glare = -1;
    if (parse_optional(ctx, "$3rd Person Muzzle Flash Glare:"))
        w.tp_muzzle_glare = class_fx_glare(text(ctx).c_str());
    w.fp_fov = w.fp_fov_ss = DEFAULT_FOV;
    if (parse_optional(ctx, "$1st Person Mesh:")) {
        text(ctx, w.fp_mesh_file);
        class_optional_float(ctx, "$1st person FOV:", w.fp_fov);
        w.fp_fov_ss = w.fp_fov;
        class_optional_float(ctx, "$Splitscreen FOV:", w.fp_fov_ss);
        parse_required(ctx, "$1st Person offset:");
        parse_vector(ctx, w.fp_offset);
        parse_required(ctx, "$1st Person offset SS:");
        parse_vector(ctx, w.fp_offset_ss);
    }
    w.fp_muzzle_flash_bitmap = -1;
    if (parse_optional(ctx, "$1st person muzzle flash bitmap:")) {
        w.fp_muzzle_flash_bitmap = load_bitmap(text(ctx).c_str());
        w.fp_muzzle_flash_radius = class_required_float(ctx, "$1st person muzzle flash radius:");
    }
    // Bitmap 0 is a real bitmap: without the key there is none.
    w.fp_alt_muzzle_flash_bitmap = -1;
    if (parse_optional(ctx, "$1st person alt muzzle flash bitmap:")) {
        w.fp_alt_muzzle_flash_bitmap = load_bitmap(text(ctx).c_str());
        w.fp_alt_muzzle_flash_radius =
            class_required_float(ctx, "$1st person alt muzzle flash radius:");
    }
    if (parse_optional(ctx, "$Silencer Y3D:")) text(ctx, w.silencer_mesh_file);
    w.silencer_mesh = nullptr;
    if (parse_optional(ctx, "$Spark YFX:")) text(ctx, w.spark_effect_file);
    w.spark_effect = nullptr;
    while (parse_optional(ctx, "+State:"))
        parse_fp_anim(ctx, w, false);
    while (parse_optional(ctx, "+Action:"))
        parse_fp_anim(ctx, w, true);

    // 28-36: the projectile's sprite and the HUD.
    parse_required(ctx, "$Bitmap Filename:");
    const string bitmap = text(ctx);
    w.bitmap = -1;
    if (string_length(bitmap) > 4) {
        const char *ext = yfile_get_ext(bitmap.c_str());
        if (ext && str_icmp(ext, ".ybm") == 0) {
            int frames = 0, fps = 0;
            w.bitmap = bm_load_anim_next(bitmap.c_str(), &frames, &fps);
        } else {
            w.bitmap = load_bitmap(bitmap.c_str());
        }
        w.head_radius = class_required_float(ctx, "$Head Radius:");
        if (class_optional_float(ctx, "+Length:", w.tail_length)) {
            w.flags |= WIF_HAS_TAIL;
            w.tail_radius = class_required_float(ctx, "+Tail Radius:");
        }
    }
    optional_hud_bitmap(ctx, "$HUD Icon Filename:", w.hud_icon);
    optional_hud_bitmap(ctx, "$HUD Reticle Filename:", w.hud_reticle);
    optional_hud_bitmap(ctx, "$HUD Zoomed Reticle Filename:", w.hud_zoomed_reticle);
    optional_hud_bitmap(ctx, "$HUD Locked Reticle Filename:", w.hud_locked_reticle);
    if (parse_optional(ctx, "$PS2 Selection Icon Filemame:")) text(ctx);
    w.selection_icon = -1;

    // 37-55: ammunition, timing, flight and spread.
    w.collision_radius = class_required_float(ctx, "$Collision Radius:");
    parse_required(ctx, "$Max Ammo:");
    w.max_ammo[0] = parse_int(ctx);
    w.max_ammo[1] = parse_int(ctx);
    parse_required(ctx, "$Ammo Type:");
    w.ammo_type = ammo_lookup(text(ctx).c_str());
    parse_required(ctx, "$AI Attack Range:");
    w.ai_attack_range[0] = parse_float(ctx);
    w.ai_attack_range[1] = parse_float(ctx);
    if (parse_optional(ctx, "$Clip Size:")) {
        w.clip_size[0] = parse_int(ctx);
        w.clip_size[1] = parse_int(ctx);
    }
    class_optional_float(ctx, "$Clip Reload Time:", w.clip_reload_time);
    class_optional_float(ctx, "$Clip Drain Time:", w.clip_drain_time);
    w.mass = class_required_float(ctx, "$Mass:");
    w.velocity = class_required_float(ctx, "$Velocity:");
    w.velocity_multi = w.velocity;
    class_optional_float(ctx, "$Velocity Multi:", w.velocity_multi);
    w.fire_wait = class_required_float(ctx, "$Fire Wait:");
    w.alt_fire_wait = w.fire_wait;
    class_optional_float(ctx, "$Alt Fire Wait:", w.alt_fire_wait);
    if (parse_optional(ctx, "$Num Projectiles:")) w.num_projectiles = parse_int(ctx);
    class_optional_float(ctx, "$Spread Degrees:", w.spread[0]);
    w.spread[1] = w.spread[0];
    class_optional_float(ctx, "$Spread Degrees Multi:", w.spread[1]);
    if (parse_optional(ctx, "$AI Spread Degrees:")) {
        w.ai_spread[0] = parse_float(ctx);
        w.ai_spread[1] = parse_float(ctx);
    }
    class_optional_float(ctx, "$Alt Spread Degrees:", w.alt_spread[0]);
    w.alt_spread[1] = w.alt_spread[0];
    class_optional_float(ctx, "$Alt Spread Degrees Multi:", w.alt_spread[1]);
    if (parse_optional(ctx, "$AI Alt Spread Degrees:")) {
        w.ai_alt_spread[0] = parse_float(ctx);
        w.ai_alt_spread[1] = parse_float(ctx);
    }

    // 56-63: continuous fire and bursts.
    class_optional_foley(ctx, "$Start Sound:", w.start_sound);
    class_optional_float(ctx, "$Start Delay:", w.start_delay);
    class_optional_foley(ctx, "$Stop Sound:", w.stop_sound);
    if (parse_optional(ctx, "$Burst Mode:") && parse_bool(ctx)) {
        parse_required(ctx, "+Burst Count:");
        w.burst_count = parse_int(ctx);
        w.burst_delay = class_required_float(ctx, "+Burst Delay:");
        parse_required(ctx, "+Burst Launch Sound:");
        w.burst_launch_sound = gamesound_parse_sound(ctx);
        parse_required(ctx, "+Burst Alt Fire:");
        w.flags |= parse_bool(ctx) ? WIF_BURST_ALT : WIF_BURST;
    }

    // 64-75: damage, lifetime and homing.
    w.damage = class_required_float(ctx, "$Damage:");
    w.damage_multi = w.damage;
    class_optional_float(ctx, "$Damage Multi:", w.damage_multi);
    w.alt_damage = w.damage;
    class_optional_float(ctx, "$Alt Damage:", w.alt_damage);
    // Defaults to the multiplayer damage, not to the alternate damage.
    w.alt_damage_multi = w.damage_multi;
    class_optional_float(ctx, "$Alt Damage Multi:", w.alt_damage_multi);
    if (parse_optional(ctx, "$AI Damage Scale:")) {
        w.ai_damage_scale[0] = parse_float(ctx);
        w.ai_damage_scale[1] = parse_float(ctx);
    }
    w.lifetime[0] = class_required_float(ctx, "$Lifetime:");
    w.lifetime[1] = w.lifetime[0];
    class_optional_float(ctx, "$Lifetime Multi:", w.lifetime[1]);
    parse_required(ctx, "$Homing:");
    if (parse_bool(ctx)) {
        w.flags |= WIF_HOMING;
        w.turn_time = class_required_float(ctx, "+Turn Time:");
        w.view_cone = class_required_float(ctx, "+View Cone:");
        w.scanning_range = class_required_float(ctx, "+Scanning Range:");
        class_optional_float(ctx, "+Wakeup Time:", w.wakeup_time);
    }

    // 76-92: sounds and impacts.
    parse_required(ctx, "$Launch:");
    w.launch_sound = class_read_foley(ctx);
    class_optional_foley(ctx, "$Alt Launch:", w.alt_launch_sound);
    class_optional_foley(ctx, "$Silent Launch:", w.silent_launch_sound);
    class_optional_foley(ctx, "$Underwater Launch:", w.underwater_launch_sound);
    class_optional_foley(ctx, "$Launch Fail:", w.launch_fail_sound);
    parse_required(ctx, "$Fly Sound:");
    w.fly_sound = gamesound_parse_sound(ctx);
    if (parse_optional(ctx, "$Zoom Sound:")) w.zoom_sound = gamesound_parse_sound(ctx);
    // Two slots each; a third line leaves its number to the next key.
    for (int i = 0; i < 2 && parse_optional(ctx, "$Impact Delay:"); ++i)
        w.impact_delay[i] = parse_float(ctx);
    for (int i = 0; i < 2 && parse_optional(ctx, "$Alt Impact Delay:"); ++i)
        w.alt_impact_delay[i] = parse_float(ctx);
    while (parse_optional(ctx, "$Impact Sound:")) {
        const string material = text(ctx);
        const int sound = class_read_foley(ctx);
        static const char under[] = " underwater";
        const int n = string_length(material), u = static_cast<int>(sizeof under) - 1;
        if (n >= u && str_icmp(material.c_str() + n - u, under) == 0)
            w.underwater_impact_sounds[material_of(string_left(material, n - u))] = sound;
        else
            w.impact_sounds[material_of(material)] = sound;
    }
    class_optional_foley(ctx, "$Near Miss Sound:", w.near_miss_sound);
    class_optional_foley(ctx, "$Near Miss Underwater:", w.near_miss_underwater_sound);
    class_optional_foley(ctx, "$Delvecut Sound:", w.crater_sound);
    parse_required(ctx, "$Impact Yclips:");
    std::vector<string> clips;
    parse_string_list(ctx, clips);
    if (clips.size() > WEAPON_MAX_IMPACT_YCLIPS) entry_error(w, "more than 3 impact yclips");
    w.impact_yclip_count = static_cast<int32_t>(clips.size());
    for (size_t i = 0; i < clips.size(); ++i) {
        w.impact_yclip_names[i] = clips[i];
        w.impact_yclips[i] = class_fx_yclip(clips[i].c_str());
    }
    parse_required(ctx, "$Impact Yclips Radius:");
    std::vector<float> radii;
    parse_float_list(ctx, radii);
    if (radii.size() > WEAPON_MAX_IMPACT_YCLIPS) entry_error(w, "more than 3 impact yclip radii");
    for (size_t i = 0; i < radii.size(); ++i)
        w.impact_yclip_radius[i] = radii[i];
    if (parse_optional(ctx, "$Impact Decal:")) {
        text(ctx);
        parse_float(ctx);
        parse_float(ctx);
    }
    w.trail_emitter = -1;
    if (parse_optional(ctx, "$Trail emitter:"))
        w.trail_emitter = class_fx_emitter(text(ctx).c_str());

    // 93-98: area damage, craters, sticking.
    w.damage_radius = class_required_float(ctx, "$Damage Radius:");
    w.damage_radius_multi = w.damage_radius;
    class_optional_float(ctx, "$Damage Radius Multi:", w.damage_radius_multi);
    class_optional_float(ctx, "+Crater Radius:", w.crater_radius);
    parse_required(ctx, "$Sticky:");
    if (parse_bool(ctx)) {
        w.flags |= WIF_STICKY;
        while (parse_optional(ctx, "+Stick Sound:")) {
            const string material = text(ctx);
            w.stick_sounds[material_of(material)] = gamesound_parse_sound(ctx);
        }
        if (parse_optional(ctx, "+Embedded Y3D Filename:")) text(ctx, w.embedded_mesh_file);
    }

    // 99-107: lights, drilling, decals.
    parse_required(ctx, "$Glow:");
    if (parse_bool(ctx))
        parse_light(ctx, w.glow);
    else
        w.glow.intensity = 0.0f;
    if (parse_optional(ctx, "$Muzzle Flash Light:")) {
        if (parse_bool(ctx))
            parse_light(ctx, w.muzzle_flash_light);
        else
            w.muzzle_flash_light.intensity = 0.0f;
    }
    class_optional_float(ctx, "$Drill Time:", w.drill_time);
    class_optional_float(ctx, "$Drill Range:", w.drill_range);
    class_optional_float(ctx, "$Drill Charge:", w.drill_charge);
    optional_bitmap(ctx, "$Scorch Bitmap:", w.scorch_bitmap);
    optional_vector(ctx, "$Scorch Size:", w.scorch_size);
    optional_bitmap(ctx, "$Glass Decal Bitmap:", w.glass_decal_bitmap);
    optional_vector(ctx, "$Glass Decal Size:", w.glass_decal_size);

    // 108-120: shells, clips, camera shake.
    if (parse_optional(ctx, "$Shells Ejected:")) {
        parse_required(ctx, "+Y3D:");
        text(ctx, w.shell_mesh_file);
        parse_required(ctx, "+Base Dir:");
        parse_vector(ctx, w.shell_base_dir);
        vector_normalize_safe(w.shell_base_dir);
        w.shell_eject_velocity = class_required_float(ctx, "+Eject Velocity:");
        if (parse_optional(ctx, "+Custom Sound Set:"))
            w.shell_sound_set = material_find(text(ctx).c_str());
    }
    class_optional_float(ctx, "+Primary Pause Time Before Eject:", w.shell_eject_pause);
    if (parse_optional(ctx, "$Clips Ejected:")) {
        parse_required(ctx, "+Y3D:");
        text(ctx, w.clip_mesh_file);
        w.clip_drop_pause = class_required_float(ctx, "+Drop Pause Time:");
        if (parse_optional(ctx, "+Custom Sound Set:"))
            w.clip_sound_set = material_find(text(ctx).c_str());
    }
    if (parse_optional(ctx, "$Camera Shake:")) {
        w.flags |= WIF_CAMERA_SHAKE;
        w.camera_shake_distance = class_required_float(ctx, "+Distance:");
        w.camera_shake_time = class_required_float(ctx, "+Time:");
    }

    // 121-130: tracers, piercing, thrust.
    if (parse_optional(ctx, "$Tracers:") && parse_bool(ctx)) {
        w.flags |= WIF_TRACERS;
        parse_required(ctx, "+Tracer Frequency:");
        w.tracer_frequency = parse_int(ctx);
        if (parse_optional(ctx, "+Tracer Effect:")) text(ctx, w.tracer_effect_file);
    }
    w.tracer_effect = nullptr;
    if (parse_optional(ctx, "$Piercing:") && parse_bool(ctx)) {
        w.flags |= WIF_PIERCING;
        w.piercing_power = class_required_float(ctx, "+Piercing Power:");
        float angle = 180.0f;
        class_optional_float(ctx, "+Ricochet Angle:", angle);
        w.ricochet_cos = std::cos(angle * DEG_TO_RAD);
        optional_bitmap(ctx, "+Ricochet Bitmap:", w.ricochet_bitmap);
        optional_vector(ctx, "+Ricochet Size:", w.ricochet_size);
    }
    class_optional_float(ctx, "$Thrust Lifetime:", w.thrust_lifetime);
    class_optional_float(ctx, "$Reload Zero Drain:", w.reload_zero_drain);

    w.fp_weapon_prop = w.fp_silencer_prop = w.fp_thruster_prop = -1;
    w.fp_shell_eject_prop = w.fp_clip_eject_prop = -1;
}

// A new record for the next entry: the table's slots hold no earlier entry.
weapon_info &next_record() {
    if (weapon_count >= MAX_WEAPON_TYPES) ERROR_FATAL("Too many weapon types in weapons.tbl!");
    weapon_info &w = weapon_info_table[weapon_count];
    w = weapon_info{};
    for (int i = 0; i < MATERIAL_COUNT; ++i)
        w.impact_sounds[i] = w.underwater_impact_sounds[i] = w.stick_sounds[i] = -1;
    return w;
}

// Places a player's weapon in the cycle and the preference list.
void place_player_weapon(const weapon_info &w, int type) {
    if (w.cycle_position < 0 || w.cycle_position >= WEAPON_CYCLE_SLOTS)
        ERROR_FATAL("Invalid cycle position in weapons.tbl!");
    weapon_cycle_slot &slot = weapon_cycle[w.cycle_position];
    if (slot.weapon_type != -1) ERROR_FATAL("Duplicate cycle positions in weapons.tbl!");
    slot.weapon_type = type;
    slot.category = w.category;
    if (w.pref_position < 0 || w.pref_position >= WEAPON_CYCLE_SLOTS)
        ERROR_FATAL("Invalid pref position in weapons.tbl!");
    if (weapon_pref[w.pref_position] != -1) ERROR_FATAL("Duplicate pref positions in weapons.tbl!");
    weapon_pref[w.pref_position] = type;
}

void read_primary_entry(parse_ctx &ctx) {
    weapon_info &w = next_record();
    parse_entry(ctx, w);
    if (w.flags & WIF_PLAYER_WEP) place_player_weapon(w, weapon_count);
    w.is_secondary = 0;
}

void read_secondary_entry(parse_ctx &ctx) {
    weapon_info &w = next_record();
    parse_entry(ctx, w);
    w.is_secondary = 1;
}

template <class F> void for_each_class(F f) {
    for (int i = 0; i < weapon_count; ++i)
        f(weapon_info_table[i]);
}

void apply_values(int m) {
    for_each_class([m](weapon_info &w) {
        w.max_ammo_cur = w.max_ammo[m];
        w.ai_attack_range_cur = w.ai_attack_range[m];
        w.clip_size_cur = w.clip_size[m];
        w.spread_cur = w.spread[m];
        w.alt_spread_cur = w.alt_spread[m];
        w.ai_spread_cur = w.ai_spread[m];
        w.ai_alt_spread_cur = w.ai_alt_spread[m];
        w.ai_damage_scale_cur = w.ai_damage_scale[m];
        w.damage_radius_cur = m ? w.damage_radius_multi : w.damage_radius;
        w.lifetime_cur = w.lifetime[m];
        w.velocity_cur = m ? w.velocity_multi : w.velocity;
    });
}

} // namespace

const char *weapon_fixed_name(weapon_fixed which) {
    return which >= 0 && which < WEAPON_NUM_FIXED ? fixed_names[which] : "";
}

void entity_weapon_class_init() {
    static const int at_exit = std::atexit(weapon_free_all);
    (void)at_exit;
    for (weapon_info &w : weapon_info_table) {
        w.tp_mesh = nullptr;
        w.tp_muzzle_prop = w.tp_grip_prop = -1;
        w.crater_radius = 0.0f;
        w.flags = 0;
    }
    weapon_count = 0;
    weapon_read_table();
    for_each_class([](weapon_info &w) { w.range = w.velocity_cur * w.lifetime_cur; });
    weapon_derive_flags();
    for (int i = 0; i < WEAPON_NUM_FIXED; ++i)
        weapon_fixed_type[i] = weapon_lookup(fixed_names[i]);
    weapon_bubble_bitmap = load_bitmap("bubble01_A.tga");
}

void weapon_read_table() {
    parse_ctx ctx;
    if (parse_open(ctx, "weapons.tbl", YFILE_ANY_PATH_TYPE) != 0)
        ERROR_FATAL("Unable to open weapons.tbl");
    for (int32_t &p : weapon_pref)
        p = -1;
    for (weapon_cycle_slot &s : weapon_cycle)
        s = weapon_cycle_slot{};
    weapon_count = 0;
    parse_required(ctx, "#Primary Weapons");
    while (!parse_optional(ctx, "#End")) {
        read_primary_entry(ctx);
        ++weapon_count;
    }
    parse_required(ctx, "#Secondary Weapons");
    weapon_secondary_start = weapon_count;
    while (!parse_optional(ctx, "#End")) {
        read_secondary_entry(ctx);
        ++weapon_count;
    }
    weapon_apply_single_values();
}

weapon_info *entity_weapon_class_get(int type) {
    return type >= 0 && type < weapon_count ? &weapon_info_table[type] : nullptr;
}

float weapon_get_spread(bool is_player, int type, bool continuation, bool alternate) {
    static const float ai_spread_by_difficulty[4] = {1.8f, 1.5f, 1.2f, 1.0f};
    const weapon_info *w = entity_weapon_class_get(type);
    if (!w) return 0.0f;
    const bool alt = alternate || (continuation && (w->flags & WIF_BURST_ALT));
    if (is_player) return alt ? w->alt_spread_cur : w->spread_cur;
    const int d = std::clamp(game_get_difficulty(), 0, 3);
    return (alt ? w->ai_alt_spread_cur : w->ai_spread_cur) * ai_spread_by_difficulty[d];
}

int weapon_lookup(const char *name) {
    return class_find_by_name(weapon_info_table, weapon_count, name);
}

int weapon_find_fp_anim(int type, const char *name, bool is_state) {
    const weapon_info *w = entity_weapon_class_get(type);
    if (!w || !name) return -1;
    const weapon_fp_anim *list = is_state ? w->states : w->actions;
    const int count = is_state ? w->state_count : w->action_count;
    for (int i = 0; i < count; ++i)
        if (str_icmp(list[i].name.c_str(), name) == 0) return i;
    return -1;
}

bool entity_weapon_class_is_secondary(int type) {
    return type >= weapon_secondary_start && type < weapon_count;
}

void weapon_apply_single_values() {
    apply_values(0);
    if (difficulty_before_multi >= 0) game_set_difficulty(difficulty_before_multi);
    difficulty_before_multi = -1;
}

void weapon_apply_multi_values() {
    apply_values(1);
    if (difficulty_before_multi < 0) difficulty_before_multi = game_get_difficulty();
    game_set_difficulty(0);
}

void weapon_page_in_player_weapons() {
    for (int t = 0; t < weapon_count; ++t)
        if (weapon_info_table[t].flags & WIF_PLAYER_WEP) weapon_page_in_yclips(t);
}

void weapon_page_in_yclips(int type) {
    if (const weapon_info *w = entity_weapon_class_get(type))
        for (int i = 0; i < w->impact_yclip_count; ++i)
            class_fx_yclip_page_in(w->impact_yclips[i]);
}

void weapon_derive_flags() {
    for_each_class([](weapon_info &w) {
        w.flags2 &= ~(WIF2_FAST | WIF2_FAST_SINGLE | WIF2_FAST_SINGLE_ALT);
        if (w.velocity_cur < 100.0f) return;
        w.flags2 |= WIF2_FAST;
        const bool semi = (w.flags & WIF_SEMI_AUTOMATIC) != 0;
        if (!(w.flags & WIF_CONTINUOUS_FIRE) && (semi || w.fire_wait <= 0.25f))
            w.flags2 |= WIF2_FAST_SINGLE;
        if (!(w.flags & WIF_ALT_CONTINUOUS_FIRE) && (semi || w.alt_fire_wait <= 0.25f))
            w.flags2 |= WIF2_FAST_SINGLE_ALT;
    });
}

void weapon_free_all() {
    for_each_class([](weapon_info &w) {
        for (ymesh **m :
             {&w.tp_mesh, &w.fp_mesh, &w.tracer_effect, &w.silencer_mesh, &w.spark_effect}) {
            ymesh_free(*m);
            *m = nullptr;
        }
        w = weapon_info{};
    });
}

int entity_weapon_class_get_reload_ms(int type) {
    const weapon_info *w = entity_weapon_class_get(type);
    return w ? static_cast<int>(w->clip_reload_time * 666.6f) : 0;
}

int entity_weapon_class_cached_prop(int32_t &cache, ymesh *mesh, const char *name) {
    if (cache < 0 && mesh) cache = ymesh_find_prop(mesh, name);
    return cache;
}

ymesh *weapon_get_3p_mesh(int type) {
    if (type < 0 || type >= MAX_WEAPON_TYPES) return nullptr;
    const weapon_info &w = weapon_info_table[type];
    return string_is_empty(w.tp_mesh_file) ? nullptr : w.tp_mesh;
}

int weapon_get_3p_grip_prop(int type) {
    ymesh *m = weapon_get_3p_mesh(type);
    return m ? entity_weapon_class_cached_prop(weapon_info_table[type].tp_grip_prop, m, "grip_1")
             : -1;
}

int weapon_get_3p_muzzle_prop(int type) {
    ymesh *m = weapon_get_3p_mesh(type);
    return m ? entity_weapon_class_cached_prop(weapon_info_table[type].tp_muzzle_prop, m,
                                               "muzzle_1")
             : -1;
}

void weapon_play_impact_yclips(int type, g_room *room, const vector *pos, const vector &hit,
                               const vector &normal, int32_t shooter) {
    const weapon_info *w = entity_weapon_class_get(type);
    if (!w) return;
    for (int i = 0; i < w->impact_yclip_count && i < WEAPON_MAX_IMPACT_YCLIPS; ++i)
        yclip_create(w->impact_yclips[i], room, pos, &hit, w->impact_yclip_radius[i], shooter,
                     &normal, true);
}

void entity_weapon_class_bubble(const vector &at, const vector &velocity, float radius,
                                float growth, g_room *room, int32_t owner) {
    particle_spawn_info p;
    p.pos = at;
    p.velocity = velocity;
    p.radius = radius;
    p.growth = growth;
    p.gravity_scale = frand_range(-0.1f, -0.03f);
    p.lifetime = frand_range(1.5f, 3.0f);
    p.bitmap = weapon_bubble_bitmap;
    p.frames = 1;
    p.start_color = {255, 255, 255, 255};
    p.end_color = {255, 255, 255, 0};
    p.flags = PTF_CLR_CHANGE | PTF_GRAVITY;
    particle_create(PARTICLE_POOL_DIRECT, p, room, nullptr, owner, nullptr, nullptr);
}

void weapon_bubble_burst(const vector &point, g_room *room) {
    for (int i = 0; i < 30; ++i) {
        const vector j{frand_range(-0.05f, 0.05f), frand_range(-0.05f, 0.05f),
                       frand_range(-0.05f, 0.05f)};
        entity_weapon_class_bubble(point + j, j, frand_range(0.005f, 0.015f),
                                   frand_range(-0.05f, -0.01f), room, -1);
    }
}
