/*
 * Runs the install functions of ysdk, g_solid, gamesrc and zq in one fixed order, so that each
 * module fills the function-pointer hooks through which other modules call it, and then reports on
 * the result. The hooks are described as data: member lists per struct, joined in tables() to the
 * live objects and flattened by slots() into one named entry per pointer. zq_install_seams
 * compares snapshots of those slots around each install to learn which module wrote which hook.
 * zq_check_seams and zq_seam_fillers read that record together with the live values, so the
 * install pass has to come first for them to name writers or notice later changes. The record is
 * indexed by slot position, which relies on the slot list being built once and never reordered.
 */
#include "gamesrc/zq/zq_seams.h"

#include "g_solid/delvecut.h"
#include "g_solid/delvecut_texture.h"
#include "g_solid/g_csg.h"
#include "g_solid/g_decal.h"
#include "g_solid/g_light.h"
#include "g_solid/gr_level.h"
#include "g_solid/hooks.h"
#include "g_solid/render_walk.h"
#include "gamesrc/gameplay/delvecut_game.h"
#include "gamesrc/gameplay/game_level.h"
#include "gamesrc/gameplay/game_save.h"
#include "gamesrc/camera/camera.h"
#include "gamesrc/camera/camera_hooks.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/effects/bolt_emitter.h"
#include "gamesrc/effects/effects_hooks.h"
#include "gamesrc/ai/ai_frame.h"
#include "gamesrc/ai/ai_hooks.h"
#include "gamesrc/ai/ai_requests.h"
#include "gamesrc/effects/glare.h"
#include "gamesrc/event/event.h"
#include "gamesrc/event/script_hooks.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/blood.h"
#include "gamesrc/entity/entity_damage.h"
#include "gamesrc/entity/entity_frame.h"
#include "gamesrc/entity/entity_frame_hooks.h"
#include "gamesrc/entity/entity_render.h"
#include "gamesrc/entity/room_objects.h"
#include "gamesrc/entity/entity_hooks.h"
#include "gamesrc/entity/entity_save.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/entity/entity_weapon_hooks.h"
#include "gamesrc/gamewide/game.h"
#include "gamesrc/interface/fe_hooks.h"
#include "gamesrc/interface/saveload.h"
#include "gamesrc/multi_game/multi_session.h"
#include "gamesrc/player/player_fpgun.h"
#include "gamesrc/item/body_items.h"
#include "gamesrc/item/item.h"
#include "gamesrc/item/item_hooks.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_regions.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_rules/multi_ctf.h"
#include "gamesrc/multi_game/multi_death.h"
#include "gamesrc/multi_game/multi_hooks.h"
#include "gamesrc/multi_game/multi_hud.h"
#include "gamesrc/multi_game/multi_join.h"
#include "gamesrc/multi_game/multi_entity.h"
#include "gamesrc/multi_game/multi_obj.h"
#include "gamesrc/multi_rules/multi_powerup.h"
#include "gamesrc/multi_game/multi_update.h"
#include "gamesrc/multi_game/multi_weapon.h"
#include "gamesrc/multi_game/multi_world.h"
#include "gamesrc/object/obj_damage.h"
#include "gamesrc/object/obj_frame.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/entity/corpse.h"
#include "gamesrc/effects/debris.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/object/world_hooks.h"
#include "gamesrc/hud/hud.h"
#include "gamesrc/hud/hud_hooks.h"
#include "gamesrc/object/phys_hooks.h"
#include "gamesrc/trigger/entity_script.h"
#include "gamesrc/trigger/trigger.h"
#include "gamesrc/particle/particle_hooks.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_cockpit.h"
#include "gamesrc/player/player_frame.h"
#include "gamesrc/player/player_hooks.h"
#include "gamesrc/player/player_settings.h"
#include "gamesrc/player/player_view.h"
#include "gamesrc/player/undercover.h"
#include "gamesrc/save_restore/save_restore.h"
#include "gamesrc/weapon/weapon_hooks.h"
#include "gamesrc/weapon/weapon_obj.h"
#include "gamesrc/yclip/yclip.h"
#include "gamesrc/zq/zq.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/console/console.h"
#include "ysdk/geom/anim_fx_handle.h"
#include "ysdk/geom/anim_fx_render.h"
#include "ysdk/mesh/mesh.h"
#include "ysdk/geom/mesh_render.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_3d_draw.h"
#include "ysdk/gr/gr_fx.h"
#include "ysdk/net/bxnet.h"
#include "ysdk/net/nw.h"
#include "ysdk/os/error.h"
#include "ysdk/os/hook.h"
#include "ysdk/os/os.h"
#include "ysdk/timer/frametime.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

// ---- the install calls, in start-up order ----
// One line per module that answers hooks: ysdk's first, then g_solid's,
// then gamesrc's, zq's last. Each fills its members and nothing else.

const zq_seam_install installs[] = {
    {"console", console_install},
    {"gr", gr_install},
    {"anim_fx", anim_fx_use_ymesh},
    {"anim_fx_render", anim_fx_render_use_device},
    {"g_solid", g_solid_install},
    {"g_light", g_light_install},
    {"gr_level", gr_level_plug_in},
    {"g_decal", g_decal_install},
    {"g_csg", g_csg_init},
    {"trigger", trigger_install},
    {"event", event_install},
    {"delvecut_game", delvecut_game_init},
    {"save_restore", save_restore_install},
    {"particle", particle_install},
    {"yclip", yclip_install},
    {"effects", effects_install},
    {"mover", mover_install},
    {"debris", debris_install},
    {"corpse", corpse_install},
    {"glare", glare_install},
    {"bolt", bolt_install},
    {"entity", entity_install},
    {"entity_damage", entity_damage_install},
    {"blood", blood_install},
    {"player", player_install},
    {"entity_weapon", entity_weapon_install},
    {"entity_frame", entity_frame_install},
    {"entity_render", entity_render_install},
    {"room_objects", room_objects_install},
    {"fpgun", fpgun_install},
    {"ai", ai_install},
    {"ai_combat", ai_combat_install},
    {"weapon", weapon_install},
    {"hud", hud_install},
    {"entity_save", entity_save_install},
    {"entity_script", trigger_entity_script_install},
    {"item", item_install},
    {"body_items", body_items_install},
    {"clutter", clutter_install},
    {"camera", camera_install},
    {"player_frame", player_frame_install},
    {"undercover", undercover_install},
    {"multi", multi_install},
    {"multi_player", multi_player_install},
    {"multi_obj", multi_obj_install},
    {"multi_weapon", multi_weapon_install},
    {"multi_world", multi_world_install},
    {"multi_entity", multi_entity_install},
    {"multi_death", multi_death_install},
    {"multi_ctf", multi_ctf_install},
    {"multi_powerup", multi_powerup_install},
    {"multi_update", multi_update_install},
    {"multi_hud", multi_hud_install},
    {"game_level", gameplay_level_install},
    {"game_save", gameplay_save_install},
    {"zq", zq_install},
};

// ---- hooks still null, and the module each waits for ----
// One group per module, so that modules landing apart do not touch the same
// lines: a module that fills its hooks deletes its group.

// Empty: every hook has its module. One that lands with hooks for a later
// one lists them here, {"table.member", "module"}.
const std::vector<zq_seam_wait> allow = {};

// ---- the tables: every member, in declaration order ----

using fn = void (*)();

// Describes one hook without its signature, so that structs whose members have quite different
// function types can be walked by the same loop. It holds an offset and not an address, which lets
// one list serve each element of an array such as obj_type_table.
struct member {
    const char *name; // empty for a loose pointer
    size_t offset;
};

// Every member listed, in order, and nothing but function pointers: a
// member added to a table and not here does not compile.
template <class T, size_t N> constexpr bool whole(const member (&m)[N]) {
    // Catches a member added at the end of the struct, which the offset loop alone would miss.
    // With 8-byte pointers, a struct of four hooks listed with three gives 24 against 32 and
    // fails.
    if (N * sizeof(fn) != sizeof(T)) return false;
    // Entry i has to sit exactly i pointers into the struct. Swapping the first two lines of a
    // list puts offset 8 at index 0, and a repeated or omitted member shifts the rest in the same
    // way.
    for (size_t i = 0; i < N; ++i)
        if (m[i].offset != i * sizeof(fn)) return false;
    return true;
}

// clang-format off
#define M(name) member{#name, offsetof(T, name)}
// clang-format on

namespace bm {
using T = bm_services;
// M takes its struct from the T of the enclosing namespace, which is why each list sits in a
// namespace of its own. The member's spelling becomes the text used in reports and on the
// allow-list, so renaming a member also changes the name an allow-list entry must use.
constexpr member m[] = {M(total_ms),    M(lock),    M(unlock),  M(section_size), M(mark_dirty),
                        M(preload),     M(add_ref), M(release), M(forget),       M(page_in_start),
                        M(page_in_end), M(print),   M(draw)};
// Here 13 members must account for the whole struct, 104 bytes with 8-byte pointers. A new member
// in bm_services stops the build at this line until it is listed above in its declared place.
static_assert(whole<T>(m));
} // namespace bm

namespace busy {
using T = os_busy_hooks;
constexpr member m[] = {M(net_poll), M(key_waiting), M(key_read)};
static_assert(whole<T>(m));
} // namespace busy

namespace fx_light {
using T = gr_fx_light_hooks;
constexpr member m[] = {M(xform_collected), M(calc_color), M(calc_point), M(sphere_map_uv)};
static_assert(whole<T>(m));
} // namespace fx_light

namespace level_render {
using T = gr_level_renderers;
constexpr member m[] = {M(rooms), M(faces), M(face_list), M(sky), M(solid)};
static_assert(whole<T>(m));
} // namespace level_render

namespace mesh_light {
using T = mesh_lighting_services;
constexpr member m[] = {
    M(ambient),         M(collected_count), M(collected),      M(collect_for_sphere),
    M(xform_collected), M(calc_color),      M(clear_collected)};
static_assert(whole<T>(m));
} // namespace mesh_light

namespace fx_mesh {
using T = ymesh_fx_hooks;
constexpr member m[] = {M(load),
                        M(free_data),
                        M(instance_create),
                        M(instance_free),
                        M(keep),
                        M(keep_all),
                        M(free_unkept),
                        M(free_all),
                        M(is_loaded),
                        M(node_count),
                        M(find_node),
                        M(node_transform),
                        M(bsphere),
                        M(advance),
                        M(set_state_weight),
                        M(play_action),
                        M(stop),
                        M(time_left),
                        M(length),
                        M(preload_textures),
                        M(set_node_hidden),
                        M(material_count),
                        M(materials),
                        M(use_materials),
                        M(render)};
static_assert(whole<T>(m));
} // namespace fx_mesh

namespace fx_render {
using T = anim_fx_renderers;
constexpr member m[] = {M(particle), M(sprite), M(mesh), M(point_list)};
static_assert(whole<T>(m));
} // namespace fx_render

namespace solid {
using T = g_solid_hooks;
constexpr member m[] = {M(face_detach_decals), M(face_split_decals), M(face_reclip_decals),
                        M(room_drop_decals),   M(solid_drop_decals), M(bitmap_size),
                        M(csg_merge_solids)};
static_assert(whole<T>(m));
} // namespace solid

namespace room_render {
using T = g_render_room_hooks;
constexpr member m[] = {M(bolt_emitters), M(objects),  M(yclips), M(blood),
                        M(particles),     M(emitters), M(debris), M(glass)};
static_assert(whole<T>(m));
} // namespace room_render

namespace crater {
using T = delvecut_services;
constexpr member m[] = {M(net_role),          M(crater_limit),   M(dedicated),      M(send_boolean),
                        M(level_solid),       M(find_surface),   M(pack_pos),       M(unpack_pos),
                        M(object_orient),     M(crater_texture), M(rubble),         M(sound),
                        M(smoke_type),        M(smoke_start),    M(smoke_do_frame), M(smoke_delete),
                        M(debris_from_chunk), M(disturb_area),   M(rubble_settle)};
static_assert(whole<T>(m));
} // namespace crater

namespace front_end {
using T = fe_hooks;
constexpr member m[] = {M(multi_stop), M(multi_frame_disable), M(new_game)};
static_assert(whole<T>(m));
} // namespace front_end

namespace glare_calls {
using T = glare_services;
constexpr member m[] = {M(beam_aim)};
static_assert(whole<T>(m));
} // namespace glare_calls

namespace camera_calls {
using T = camera_hooks;
constexpr member m[] = {M(player_view_object)};
static_assert(whole<T>(m));
} // namespace camera_calls

namespace clutter_calls {
using T = clutter_services;
constexpr member m[] = {M(send_kill), M(hud_marker_add), M(player_release), M(shield_lost),
                        M(player_shield_hit)};
static_assert(whole<T>(m));
} // namespace clutter_calls

namespace effect_calls {
using T = effect_services;
constexpr member m[] = {M(blood)};
static_assert(whole<T>(m));
} // namespace effect_calls

namespace particle_calls {
using T = particle_services;
constexpr member m[] = {M(nano_shield_break), M(fire_proof), M(holds_shield), M(flee_from),
                        M(liquid_splash)};
static_assert(whole<T>(m));
} // namespace particle_calls

namespace obj_type {
using T = obj_type_hooks;
// This list is applied once per object type. Its 12 members over the 11 names in obj_type_names
// make 132 slots, and a type that leaves one member null gets its own complaint from
// zq_check_seams unless the allow-list covers it.
constexpr member m[] = {M(make),     M(unmake),   M(remove), M(move), M(render), M(level_close),
                        M(max_life), M(use_type), M(usable), M(hide), M(unhide), M(damage)};
static_assert(whole<T>(m));
} // namespace obj_type

namespace obj_service {
using T = obj_service_hooks;
constexpr member m[] = {M(entity_room_changed), M(emitters_do_frame), M(emitters_delete)};
static_assert(whole<T>(m));
} // namespace obj_service

namespace phys_type {
using T = obj_phys_type_hooks;
// Also repeated per object type: 4 members over 11 types give 44 slots.
constexpr member m[] = {M(hit_world), M(post_move), M(pre_move), M(contact)};
static_assert(whole<T>(m));
} // namespace phys_type

namespace phys_service {
using T = obj_phys_service_hooks;
constexpr member m[] = {M(entity_target),        M(entity_has_wide_weapon),
                        M(entity_needs_physics), M(entity_set_fall_mode),
                        M(entity_land),          M(entity_duck),
                        M(entity_ai_drives),     M(entity_update_eye),
                        M(entity_aim_orient),    M(entity_shield_break),
                        M(entity_shield_hit),    M(entity_set_death_direction),
                        M(entity_net_rotate),    M(entity_net_move),
                        M(send_fall_damage),     M(player_shake),
                        M(player_inverted_look), M(trigger_touch)};
static_assert(whole<T>(m));
} // namespace phys_service

namespace entity_frame_calls {
using T = entity_frame_hooks;
constexpr member m[] = {M(ai_start_attack),         M(ai_path_restart), M(ai_on_hit), M(ai_panic),
                        M(ai_restore_default_mode), M(ai_leave_turret), M(item_touch)};
static_assert(whole<T>(m));
} // namespace entity_frame_calls

namespace entity_calls {
using T = entity_hooks;
constexpr member m[] = {M(weapon_create),    M(clutter_create),    M(death_starts),
                        M(death_ends),       M(body_drop_item),    M(silenced_weapon_mesh),
                        M(death_played_out), M(player_entity_gone)};
static_assert(whole<T>(m));
} // namespace entity_calls

namespace player_calls {
using T = player_hooks;
constexpr member m[] = {M(net_record_create), M(net_record_free), M(send_select_weapon_request),
                        M(respawn),           M(kill_self),       M(ctf_drop_flag),
                        M(send_use_key),      M(use_triggers)};
static_assert(whole<T>(m));
} // namespace player_calls

namespace entity_weapon_calls {
using T = entity_weapon_hooks;
constexpr member m[] = {M(fpgun_get_muzzle_pos), M(fpgun_get_prop),         M(fpgun_on_fire),
                        M(fpgun_start_reload),   M(fpgun_holster),          M(fpgun_draw),
                        M(player_check_ammo),    M(player_get_weapon_type), M(weapon_item_drop),
                        M(alert_noise),          M(send_weapon_fire),       M(send_reload_request),
                        M(send_reload)};
static_assert(whole<T>(m));
} // namespace entity_weapon_calls

namespace weapon_calls {
using T = weapon_obj_hooks;
constexpr member m[] = {M(ai_on_projectile_hit), M(ai_set_target), M(player_select_weapon),
                        M(send_remote_charge_kill), M(trigger_activate_by_impact)};
static_assert(whole<T>(m));
} // namespace weapon_calls

namespace item_calls {
using T = item_hooks;
constexpr member m[] = {M(send_item_create),  M(send_respawn),        M(send_item_apply),
                        M(ctf_register_flag), M(ctf_touch_base),      M(ctf_touch_flag),
                        M(powerup_start),     M(player_select_weapon)};
static_assert(whole<T>(m));
} // namespace item_calls

namespace script_service {
using T = script_service_hooks;
constexpr member m[] = {M(persona_message), M(broadcast_trigger_activate), M(netgame_stop),
                        M(trigger_fire)};
static_assert(whole<T>(m));
} // namespace script_service

namespace ai_script_calls {
using T = ai_script_hooks;
constexpr member m[] = {M(event_activate)};
static_assert(whole<T>(m));
} // namespace ai_script_calls

namespace multi_calls {
using T = multi_hooks;
constexpr member m[] = {M(game_init)};
static_assert(whole<T>(m));
} // namespace multi_calls

namespace hud_calls {
using T = hud_hooks;
constexpr member m[] = {M(scoreboard_render)};
static_assert(whole<T>(m));
} // namespace hud_calls

namespace world {
using T = obj_world_hooks;
// obj_world is one of the tables registered in defaults(), so these members count as unfilled
// while they still hold the function they started with, not only when they are null.
constexpr member m[] = {M(ai_remember_mover),  M(ai_noise_alert),       M(player_noise_quiet),
                        M(player_drop_corpse), M(trigger_holds_bodies), M(event_activate_by_uid),
                        M(entity_is_submarine)};
static_assert(whole<T>(m));
} // namespace world

#undef M

// A loose pointer is a table of one unnamed member.
constexpr member loose[] = {{"", 0}};
// Confirms with a sample signature that a plain function pointer is as large as fn, so that the
// single entry at offset 0 covers it completely.
static_assert(whole<int (*)(int)>(loose));

// Indexed by object type id, so the order must follow the ids: a name in the wrong place would
// label another type's hooks. A type added to OBJ_NUM_TYPES needs a name here as well, because an
// array element without an initialiser is null and slots() builds a string from each one.
const char *const obj_type_names[OBJ_NUM_TYPES] = {
    "OBJ_ENTITY", "OBJ_ITEM",   "OBJ_WEAPON", "OBJ_DEBRIS",      "OBJ_CLUTTER", "OBJ_TRIGGER",
    "OBJ_EVENT",  "OBJ_CORPSE", "OBJ_MOVER",  "OBJ_MOVER_BRUSH", "OBJ_GLARE"};

// Ties a member list to the storage it describes. A single struct or loose pointer uses the
// defaults for stride and index; an array must give both, since the length of index is what
// decides how many instances are walked.
struct table {
    // The prefix of each slot name, and also what an allow-list entry may give to cover a single
    // table as a whole.
    const char *name;
    std::span<const member> members;
    // Points at the live object and not at a copy, so values read through it are current. The
    // object has to stay at this address for the whole run, because slots() keeps addresses
    // derived from it.
    const void *base;
    size_t stride = 0;                       // between the instances of an array
    std::span<const char *const> index = {}; // the instances' names; empty: one
};

// Built on first call and kept for the run. The order of the entries sets the order of the slots,
// and with it the order of the lines in the reports. A hook table that is not entered here is
// neither checked nor attributed to a module.
const std::vector<table> &tables() {
    static const std::vector<table> all = {
        {"bm_services", bm::m, &bm_get_installed_services()},
        {"busy_hook", busy::m, &busy_hook},
        {"gr_fx_lights", fx_light::m, &gr_fx_lights},
        {"gr_level_renderer", level_render::m, &gr_level_renderer},
        {"mesh_lighting_services", mesh_light::m, &mesh_get_lighting_services()},
        {"mesh_network_game", loose, &mesh_network_game},
        {"ymesh_fx", fx_mesh::m, &ymesh_fx},
        {"anim_fx_render", fx_render::m, &anim_fx_render},
        {"g_hooks", solid::m, &g_hooks},
        {"g_render_room_hook", room_render::m, &g_render_room_hook},
        {"g_decal_reload_bitmap", loose, &g_decal_reload_bitmap},
        {"nw_connect_filter", loose, &nw_connect_filter},
        {"bxnet_admit", loose, &bxnet_admit},
        {"frametime_idle", loose, &frametime_idle},
        {"error_report_hook", loose, &error_report_hook},
        {"saveload_write_slot", loose, &saveload_write_slot},
        {"game_hud_message", loose, &game_hud_message},
        {"delvecut_bitmap_loader", loose, &delvecut_bitmap_loader},
        {"delvecut_hook", crater::m, &delvecut_hook},
        {"fe_hook", front_end::m, &fe_hook},
        {"ai_script_hook", ai_script_calls::m, &ai_script_hook},
        {"hud_hook", hud_calls::m, &hud_hook},
        {"multi_hook", multi_calls::m, &multi_hook},
        {"particle_hook", particle_calls::m, &particle_hook},
        {"effect_hook", effect_calls::m, &effect_hook},
        {"glare_hook", glare_calls::m, &glare_hook},
        {"clutter_hook", clutter_calls::m, &clutter_hook},
        {"camera_hook", camera_calls::m, &camera_hook},
        {"mesh_freed_hook", loose, &mesh_freed_hook},
        {"obj_type_table", obj_type::m, obj_type_table, sizeof(obj_type_hooks), obj_type_names},
        {"obj_services", obj_service::m, &obj_services},
        {"obj_phys_types", phys_type::m, obj_phys_types, sizeof(obj_phys_type_hooks),
         obj_type_names},
        {"obj_phys", phys_service::m, &obj_phys},
        {"entity_hook", entity_calls::m, &entity_hook},
        {"player_hook", player_calls::m, &player_hook},
        {"entity_frame_hook", entity_frame_calls::m, &entity_frame_hook},
        {"entity_weapon_hook", entity_weapon_calls::m, &entity_weapon_hook},
        {"weapon_hook", weapon_calls::m, &weapon_hook},
        {"item_hook", item_calls::m, &item_hook},

        {"script_services", script_service::m, &script_services},
        {"obj_world", world::m, &obj_world},
    };
    return all;
}

// Tables whose members start at do-nothing defaults: a member still holding
// its default is as unfilled as a null one.
template <class T> std::pair<const void *, const void *> defaults_of(const T &table) {
    // Value-initialising a second object of the same type reproduces the functions the live table
    // started with. It is static because its address is handed out and read after this function
    // has returned.
    static const T fresh{};
    return {&table, &fresh};
}

// Finds the pristine copy by the address of the live table, or gives null for a table whose hooks
// start out null. A new table with do-nothing defaults has to be added to this list; otherwise
// slots() expects 0 as its starting value and its defaults pass for filled hooks.
const void *defaults(const void *base) {
    static const std::pair<const void *, const void *> all[] = {
        defaults_of(obj_world),          defaults_of(clutter_hook), defaults_of(particle_hook),
        defaults_of(weapon_hook),        defaults_of(glare_hook),   defaults_of(effect_hook),
        defaults_of(entity_weapon_hook), defaults_of(hud_hook),
    };
    // The comparison is by address, so two tables of the same type would still be told apart.
    for (const auto &[table, fresh] : all)
        if (table == base) return fresh;
    return nullptr;
}

// One hook pointer, fully resolved: its printable name, where it lives, and the value that means
// nobody has filled it.
struct slot {
    std::string name;
    std::string table; // with its index
    // The address of the pointer itself, not of the function it holds. That is why the value can
    // be read again at any later time, and why hook_filler can be asked about it.
    const void *at;
    uintptr_t unfilled = 0; // the value before any install
};

// Copies the bytes of the pointer into an integer. The hooks have many different function types,
// and reading them through one common pointer type would break the aliasing rules; memcpy does
// not. The integer is only compared, never called.
uintptr_t read_at(const void *at) {
    uintptr_t v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// Flattens the tables into one list, built on first call. The starting values come from the
// pristine copies and not from the live tables, so it makes no difference to them whether the
// first call comes before or after the installs.
const std::vector<slot> &slots() {
    static const std::vector<slot> all = [] {
        std::vector<slot> out;
        for (const table &t : tables()) {
            // An empty index means a single object, which is still walked once; with i at 0 its
            // stride of 0 plays no part.
            const size_t count = t.index.empty() ? 1 : t.index.size();
            const char *fresh = static_cast<const char *>(defaults(t.base));
            for (size_t i = 0; i < count; ++i) {
                std::string instance = t.name;
                if (!t.index.empty()) instance += std::string("[") + t.index[i] + "]";
                for (const member &m : t.members) {
                    // Instance first, then member. For obj_type_table[OBJ_ITEM].remove with 8-byte
                    // pointers the stride is 96, so the hook lies 1 * 96 + 2 * 8 = 112 bytes past
                    // the base.
                    const char *at = static_cast<const char *>(t.base) + i * t.stride + m.offset;
                    // A loose pointer has an empty member name and is listed under its table name
                    // alone, without a trailing dot. The starting value is read at the member's
                    // offset without the stride, because the pristine copy is one struct and not
                    // an array.
                    out.push_back({*m.name ? instance + "." + m.name : instance, instance, at,
                                   fresh ? read_at(fresh + m.offset) : 0});
                }
            }
        }
        return out;
    }();
    return all;
}

uintptr_t value_of(const slot &s) {
    return read_at(s.at);
}

// Compares with the slot's own starting value, not with null, so one test serves tables that start
// empty and tables that start with defaults. A hook explicitly set to its default function
// therefore still counts as unfilled.
bool is_filled(const slot &s) {
    return value_of(s) != s.unfilled;
}

// Gives the current values in slot order, so element i of two snapshots, of writer and of
// after_install all speak of slots()[i].
std::vector<uintptr_t> snapshot() {
    std::vector<uintptr_t> out;
    for (const slot &s : slots())
        out.push_back(value_of(s));
    return out;
}

// What the install calls left, and who wrote each hook.
bool installed = false;
// One value per slot once the installs have run, and empty before that; installed must be tested
// before indexing it.
std::vector<uintptr_t> after_install;
// The module name of the last install that changed each slot, or null if none did. The names are
// the pointers held in the installs table, not copies.
std::vector<const char *> writer;
// Finished messages, kept from the install pass because by the time of the check only the last
// value of a hook can still be seen.
std::vector<std::string> written_twice;

// An entry matches one hook by its full name or all hooks of one instance by the table name. For
// arrays the table name includes the index: "obj_type_table[OBJ_ITEM]" covers 12 hooks, while
// plain "obj_type_table" matches none and is reported as no hook.
bool covers(const zq_seam_wait &w, const slot &s) {
    return s.name == w.hook || s.table == w.hook;
}

void seams_cmd() {
    if (console_run)
        for (const std::string &line : zq_seam_fillers())
            console_printf("%s\n", line.c_str());
    if (console_help) console_printf("Usage: seams\nLists which function fills each hook\n");
}

console_command seams_command("seams", "Lists which function fills each hook", seams_cmd);

} // namespace

const std::span<const zq_seam_install> zq_seam_installs{installs};
// The span takes its pointer and length from allow when this line is initialised, so it must stay
// below that vector in the file. The vector is const and cannot grow, which keeps the span valid.
const std::span<const zq_seam_wait> zq_seam_allow_list{allow};

// Runs the installs one at a time and finds the writer of each hook by what changed, so modules
// need not announce what they fill. The cost is a full snapshot per module. Only a change of value
// is seen: an install that stores the value already present is not recorded as a writer.
void zq_install_seams() {
    // Taken before the first install, so a value already in place by then is not credited to the
    // first module.
    std::vector<uintptr_t> before = snapshot();
    // Clears the record of an earlier run. If the function runs again and the installs put back
    // the same functions, nothing changes, and the hooks are then listed without a module.
    writer.assign(before.size(), nullptr);
    written_twice.clear();
    for (const zq_seam_install &in : zq_seam_installs) {
        in.install();
        std::vector<uintptr_t> now = snapshot();
        for (size_t i = 0; i < now.size(); ++i) {
            if (now[i] == before[i]) continue;
            // The slot was changed by an earlier install in this pass, so two modules claim it and
            // the later one has won. Several writes within one install show up as a single change
            // and are not reported.
            if (writer[i])
                written_twice.push_back(slots()[i].name + " is written by both " + writer[i] +
                                        " and " + in.module);
            // Updated even after a clash, since the later function is the one in effect. With
            // writers A, B and C in turn, the messages name A with B and then B with C.
            writer[i] = in.module;
        }
        // This state is the baseline for the next module. Without the step, each later install
        // would be credited with the changes of all those before it.
        before = std::move(now);
    }
    // The last baseline is the state after the final install, which zq_check_seams later compares
    // with the live values.
    after_install = std::move(before);
    installed = true;
}

// Returns one message per broken rule, and an empty list when there are none. The allow-list comes
// in as a parameter, so a caller can pass a different one. Nothing is changed here, and the check
// can be repeated at any time.
std::vector<std::string> zq_check_seams(std::span<const zq_seam_wait> waiting) {
    std::vector<std::string> out;
    const std::vector<slot> &all = slots();
    for (const slot &s : all) {
        if (is_filled(s)) continue;
        bool allowed = false;
        for (const zq_seam_wait &w : waiting)
            allowed = allowed || covers(w, s);
        // The two texts tell a table with defaults from one without: a nonzero value in an
        // unfilled slot can only be the default it started with.
        if (!allowed)
            out.push_back(s.name + (value_of(s) ? " holds its do-nothing default" : " is null") +
                          ": fill it in an install call, or name the module it waits for on "
                          "the allow-list");
    }
    // Checks the allow-list in the other direction, so that entries do not outlive their reason.
    // An entry has to match at least one hook, and all the hooks it matches must still be
    // unfilled.
    for (const zq_seam_wait &w : waiting) {
        int named = 0, filled = 0;
        for (const slot &s : all)
            if (covers(w, s)) {
                // An entry for the whole of fe_hook covers 3 hooks. Once one of them is filled the
                // counts are 3 and 1 and the entry is reported; the two still waiting must then be
                // listed by their full names.
                ++named;
                if (is_filled(s)) ++filled;
            }
        if (named == 0)
            out.push_back(std::string("the allow-list names ") + w.hook + ", which is no hook");
        else if (filled > 0)
            out.push_back(std::string(w.hook) + " is on the allow-list (waiting for " + w.module +
                          ") but filled: take it off, or list the members still null one by one");
    }
    out.insert(out.end(), written_twice.begin(), written_twice.end());
    // Before zq_install_seams has run, after_install is empty and there is nothing to compare
    // with. Afterwards a hook assigned outside the install pass is reported even if the new
    // function is a valid one, because the fixed order no longer decides its value.
    if (installed)
        for (size_t i = 0; i < all.size(); ++i)
            if (value_of(all[i]) != after_install[i])
                out.push_back(all[i].name + " changed after the install calls: fill it there");
    return out;
}

// Builds one line per hook in slot order: its name, then "null", "default", or the function
// followed by the module in brackets. It reads the live values, so a later change shows up in the
// function while the module remains the one recorded during the installs.
std::vector<std::string> zq_seam_fillers() {
    std::vector<std::string> out;
    const std::vector<slot> &all = slots();
    for (size_t i = 0; i < all.size(); ++i) {
        std::string line = all[i].name + ": ";
        // Null is tested first because for tables without defaults an unfilled hook is a null one,
        // and would otherwise be listed as "default".
        if (!value_of(all[i])) {
            line += "null";
        } else if (!is_filled(all[i])) {
            line += "default";
        } else {
            // The lookup goes by the address of the hook, not by the function stored in it. A null
            // answer is printed as "?".
            const char *fn = hook_filler(all[i].at);
            // The size test covers a call before the installs, when writer is still empty. A dash
            // also stands for a filled hook that no install was seen to change.
            const char *module = i < writer.size() && writer[i] ? writer[i] : "-";
            line += std::string(fn ? fn : "?") + " (" + module + ")";
        }
        out.push_back(std::move(line));
    }
    return out;
}
