/*
 * Keeps the player records on a circular list, with the local ones also in a compact array, and
 * ties each record to the body it currently controls. The tie is a handle, looked up afresh each
 * time, so a missing body makes the lookups give null and the player count as dead. Spawning
 * stores that handle first and then arms the body, because the weapon helpers reach the body only
 * through the record. Deletion undoes the links in a fixed order while the record can still be
 * read. Scores, suicide and the hooks that other modules call build on these lookups.
 */
#include "gamesrc/player/player.h"

#include "gamesrc/camera/camera.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_frame_hooks.h"
#include "gamesrc/entity/entity_names.h"
#include "gamesrc/entity/entity_anim.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/entity/entity_weapon_hooks.h"
#include "gamesrc/entity/mp_character.h"
#include "gamesrc/gamewide/game_constants.h"
#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/gamewide/team_scores.h"
#include "gamesrc/item/item_hooks.h"
#include "gamesrc/object/obj_damage.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/obj_use.h"
#include "gamesrc/object/phys_hooks.h"
#include "gamesrc/particle/particle_hooks.h"
#include "gamesrc/player/player_cockpit.h"
#include "gamesrc/player/player_controls.h"
#include "gamesrc/player/player_fpgun.h"
#include "gamesrc/player/player_frame.h"
#include "gamesrc/player/player_hooks.h"
#include "gamesrc/player/player_settings.h"
#include "gamesrc/weapon/weapon_hooks.h"
#include "gamesrc/gamewide/startup.h"
#include "ysdk/console/console.h"
#include "ysdk/gr/mesh_material.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/gr/gr.h"
#include "ysdk/os/error.h"
#include "ysdk/os/hook.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/yfile/yfile.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

// Every entry starts null, and the code below tests an entry before it calls it.
player_hooks player_hook = {};

player *local_player = nullptr;
// Filled from slot 0 without gaps; entries at and beyond local_player_count are null.
player *local_players[PLAYER_MAX_LOCAL] = {};
int local_player_count = 0;

namespace {

// An object flag the level reader sets on placed bodies; a player's body
// starts without it.
constexpr uint32_t OF_LEVEL_PLACED = 0x200;
constexpr float KILL_SELF_DAMAGE = 1000.0f;

// Needs a record that is on the list. A record that is its own neighbour is the last one and
// empties the list; otherwise the head moves on when it is the one removed. The links end up null,
// so a caller walking the list must read next beforehand.
void unlink(player *p) {
    if (p->next == p) {
        player_list = nullptr;
    } else {
        p->prev->next = p->next;
        p->next->prev = p->prev;
        if (player_list == p) player_list = p->next;
    }
    p->next = p->prev = nullptr;
}

// The slot decides which level uid a new body gets, and -1 stands for a remote player.
int local_index(const player *p) {
    for (int i = 0; i < local_player_count; ++i)
        if (local_players[i] == p) return i;
    return -1;
}

void kill_cmd() {
    if (console_run) player_kill_self(local_player);
    if (console_help) console_printf("kill yourself (multiplayer supported)\n");
}

console_command kill_command("kill", "Kill self", kill_cmd);

// Appends "default_red" and "default_blue" to the class's skins, made from
// the textures of the body's mesh.
void add_team_skins(entity_info &c, ymesh *mesh) {
    // Without a mesh the count stays 0, and the two skins are added with no textures.
    int count = 0;
    mesh_material *materials = nullptr;
    if (mesh) ymesh_get_instance_materials(mesh, &count, &materials);
    // Both skins go in or neither does.
    if (c.skin_count + 2 > ENTITY_MAX_SKINS) return;
    // Red goes first and blue last; apply_netgame_skin recognises the pair by finding
    // "default_blue" in the last place.
    for (int team = 0; team < 2; ++team) {
        obj_skin &s = c.skins[c.skin_count + team];
        s.name = team ? "default_blue" : "default_red";
        s.texture_count = std::min(count, OBJ_SKIN_MAX_TEXTURES);
        for (int i = 0; i < s.texture_count; ++i)
            entity_team_texture(materials[i].first.name, team == 1, s.textures[i]);
    }
    c.skin_count += 2;
}

// Deathmatch uses the character's skin name as it is; other game types add the team. Team 1 with
// skin "default" gives "default_blue", and team 0 with a skin "x" gives "x_red". The default pair
// is made the first time a class needs it; later spawns find it there and reach the same name
// through the last branch.
void apply_netgame_skin(player *p, entity *e, int character) {
    const multi_character *mc = entity_mp_character_get(character);
    if (!mc) return;
    const char *skin = mc->skin;
    entity_info &c = *entity_class_of(e);
    char name[64];
    if (multi_get_game_type() == MULTI_DEATHMATCH) {
        std::snprintf(name, sizeof name, "%s", skin);
    } else if (str_icmp(skin, "default") == 0 &&
               (c.skin_count < 2 ||
                str_icmp(c.skins[c.skin_count - 1].name.c_str(), "default_blue") != 0)) {
        add_team_skins(c, e->mesh);
        std::snprintf(name, sizeof name, "%s", p->team ? "default_blue" : "default_red");
    } else {
        std::snprintf(name, sizeof name, "%s%s", skin, p->team ? "_blue" : "_red");
    }
    entity_set_skin(e, name);
}

// The body's handle must already be in the record. A netgame start gives three clips in reserve,
// so a clip of 10 asks for 30, plus a riot stick that is not selected; otherwise the reserve is
// the weapon's maximum. The giving comes before the selecting because only an owned weapon can be
// selected.
void give_default_weapon(player *p) {
    const int w = weapon_lookup(game_default_player_weapon);
    const weapon_info *wi = entity_weapon_class_get(w);
    // A default weapon outside the cycle slots is neither given nor selected.
    const bool player_weapon = wi && w < WEAPON_CYCLE_SLOTS;
    if (game_in_netgame()) {
        if (player_weapon) {
            player_give_weapon(p, w, 3 * wi->clip_size_cur);
            player_select_owned_weapon(p, w);
        }
        const int stick = weapon_fixed_type[WEAPON_RIOT_STICK];
        if (const weapon_info *s = entity_weapon_class_get(stick))
            player_give_weapon(p, stick, s->clip_size_cur);
    } else if (player_weapon) {
        player_give_weapon(p, w, wi->max_ammo_cur);
        player_select_owned_weapon(p, w);
    }
}

} // namespace

// ---- module

void player_module_init(bool dedicated) {
    // Emptying the list first lets the new local player take slot 0.
    player_delete_all();
    if (!dedicated) local_player = player_create(true);
    player_controls_init();
    player_cockpit_init();
}

// Runs over the local players only. In a netgame the balance, score and captures carry over to the
// next level.
void player_level_init() {
    // Bits 1, 2 and 7..16 last one level; the local and controlling bits
    // stay.
    constexpr uint32_t per_level = 0x2 | 0x4 | 0x1FF80;
    for (int i = 0; i < local_player_count; ++i) {
        player *p = local_players[i];
        p->flags &= ~per_level;
        if (!game_in_netgame()) p->score.balance = p->score.score = p->score.captures = 0;
        p->controlled_object = -1;
        p->loop_sound = -1;
        timestamp_reset(p->reselect_timer);
        timestamp_reset(p->use_timer);
        timestamp_set(p->respawn_timer, 0);
        p->fade_elapsed = 0.0f;
    }
    player_weapon_cycle_close();
}

static bool player_inverted_look(player *p) {
    return p && p->settings.controls.mouse_axes[1].inverted != 0;
}

// Adapts the hook's single argument: the ammo check is told whether the player's alternate-shot
// flag is set, and a null player counts as not set.
static void check_player_ammo(player *p) {
    player_check_ammo(p, p && (p->flags & PLAYER_FLAG_ALT_SHOT));
}

// An activator that is no player, or an item outside the table, gives false, so "does not lack" is
// not the same as "has".
bool player_lacks_item(int32_t activator, int item) {
    const player *p = player_from_entity_handle(activator);
    return p && item >= 0 && item < PLAYER_ITEM_CLASSES && !p->items_held[item];
}

static void select_player_weapon(player *p, int w) {
    player_select_weapon(p, w, false, false);
}

void player_install() {
    HOOK(obj_phys, player_inverted_look, player_inverted_look);
    HOOK(entity_weapon_hook, player_check_ammo, check_player_ammo);
    HOOK(entity_weapon_hook, player_get_weapon_type, player_get_weapon_type);
    // A thrower's remote charge gone off: the charge comes back to hand.
    HOOK(weapon_hook, player_select_weapon, player_select_weapon);
    // Pickups: the weapon asked for.
    HOOK(item_hook, player_select_weapon, select_player_weapon);
}

// ---- the list

player *player_create(bool local) {
    // Tested before allocating, so a refused request leaves the list and the array as they were.
    if (local && local_player_count >= PLAYER_MAX_LOCAL) return nullptr;
    player *p = new (std::nothrow) player();
    if (!p) ERROR_FATAL("Failure to allocate player\n");
    if (local) {
        p->flags |= PLAYER_FLAG_LOCAL;
        local_players[local_player_count++] = p;
    }
    p->entity_class = entity_find_class(PLAYER_BODY_CLASS);
    p->view_w = gr_screen_width();
    p->view_h = gr_screen_height();
    if (player_hook.net_record_create) p->net = player_hook.net_record_create();
    player_settings_defaults(p);
    fpgun_player_init(p);
    // The tail is the head's prev. With A and B listed, C gets next A and prev B, then B's next
    // and A's prev become C. A lone record points at itself, which is the case unlink looks for.
    if (!player_list) {
        player_list = p->next = p->prev = p;
    } else {
        p->next = player_list;
        p->prev = player_list->prev;
        player_list->prev->next = p;
        player_list->prev = p;
    }
    return p;
}

// The order matters. The flag drop and the freeing of the network part still read the record, the
// first-person state goes while local_player still names it, and the body is found through the
// handle before the memory is released.
void player_delete(player *p) {
    if (!p || !player_is_valid(p)) return;
    unlink(p);
    if (game_in_netgame() && game_is_server() && player_hook.ctf_drop_flag)
        player_hook.ctf_drop_flag(p);
    if (player_hook.net_record_free) player_hook.net_record_free(p);
    player_free_shield_hits(p);
    if (p == local_player) fpgun_player_free(p);
    const int i = local_index(p);
    if (i >= 0) {
        if (p->camera) camera_delete(p->camera);
        // Closing the gap moves a second local player down to slot 0, so slots are not lasting
        // identities.
        for (int j = i; j + 1 < local_player_count; ++j)
            local_players[j] = local_players[j + 1];
        local_players[--local_player_count] = nullptr;
    }
    // No other local player is promoted; local_player stays null until it is assigned again.
    if (local_player == p) local_player = nullptr;
    // A body that outlives its player forgets it.
    if (entity *e = player_get_entity(p); e && e->player == p) e->player = nullptr;
    delete p;
}

// Spares only local_player itself; a second local player is deleted as well. The count is taken up
// front, since the list shrinks during the walk, and next is read before the deletion clears it.
void player_delete_all_remote() {
    if (!player_list) return;
    player *p = player_list;
    int n = game_player_count();
    for (int i = 0; i < n; ++i) {
        player *next = p->next;
        if (p != local_player) player_delete(p);
        p = next;
    }
}

// Ends because each deletion unlinks the head and moves player_list to the next record, or to
// null.
void player_delete_all() {
    while (player_list)
        player_delete(player_list);
    local_player = nullptr;
}

bool player_is_local(const player *p) {
    return p && (p->flags & PLAYER_FLAG_LOCAL);
}

entity *player_get_entity(const player *p) {
    return p ? entity_from_handle(p->entity_handle) : nullptr;
}

// Points into the body itself, so it must not be kept past the body's life.
ai_info *player_get_ai(const player *p) {
    entity *e = player_get_entity(p);
    return e ? &e->ai : nullptr;
}

// A body still in its death sequence counts as dying, not as dead; the two are never true
// together.
bool player_is_dead(const player *p) {
    return !player_get_entity(p);
}

bool player_is_dying(const player *p) {
    const entity *e = player_get_entity(p);
    return e && (e->flags & EF_DYING);
}

void player_set_name(player *p, const char *name) {
    if (!p) return;
    // Names reach consoles and logs: no line breaks or terminal escapes.
    if (!str_copy_printable(p->name, sizeof p->name, name))
        std::snprintf(p->name, sizeof p->name, "Default");
}

// ---- the body

entity *player_create_entity(player *p, int entity_class, const vector &pos, const matrix &orient,
                             int mp_character) {
    entity *e = player_try_create_entity(p, entity_class, pos, orient, mp_character);
    // Only the local player's own missing body ends the program.
    if (!e && p && p == local_player) ERROR_FATAL("Failure to create player  entity\n");
    return e;
}

// Order of the steps: place the body, skin it, store its handle, then set up identity and weapons.
// A null return leaves the old handle in the record, though the controlling state and the start
// switches are already used up.
entity *player_try_create_entity(player *p, int entity_class, const vector &pos,
                                 const matrix &orient, int mp_character) {
    if (!p) return nullptr;
    if (p == local_player) player_clear_controlling(p);
    vector at = pos;
    matrix facing = orient;
    zq_switch_settings &s = zq_switches;
    if (s.start_pos_set) {
        at = s.start_pos;
        s.start_pos_set = false;
    }
    if (s.start_dir_set) {
        // A zero direction cannot be normalized, so the caller's facing stays, but the switch is
        // still spent.
        if (!vector_is_zero(s.start_dir)) {
            vector f = s.start_dir;
            vector_normalize(f);
            matrix_from_fvec(facing, f);
        }
        s.start_dir_set = false;
    }
    entity *e = entity_create(entity_class, p->name, -1, at, facing, ECREATE_PLAYER, mp_character);
    if (!e) return nullptr;

    if (game_in_netgame() && mp_character >= 0) apply_netgame_skin(p, e, mp_character);

    // From here on player_get_entity finds the new body, which the weapon calls below depend on.
    p->entity_handle = e->handle;
    e->object::flags |= OF_PLAYER;
    const int local = local_index(p);
    if (local >= 0) e->player = p;
    if (p == local_player) {
        entity_local_player = e;
        entity_set_team(e, 2);
        player_set_current_weapon(p, e->ai.weapon);
        e->uid = PLAYER_1_UID;
    } else if (local == 1) {
        e->uid = PLAYER_2_UID;
    }
    // Local bodies lose the weapons they were created with, so that they start with the default
    // set alone. This must come before give_default_weapon.
    if (local >= 0) {
        player_camera_sync(p);
        entity_remove_all_weapons(e);
    }
    give_default_weapon(p);

    p->fp_zoomed = p->fp_zooming_out = 0;
    e->aux_byte = p->team;
    e->object::flags &= ~OF_LEVEL_PLACED;
    // Items held by an earlier body do not pass to the new one.
    std::memset(p->items_held, 0, sizeof p->items_held);
    timestamp_reset(e->ai.unholster_delay_timer);

    if (game_in_netgame() && p == local_player) fpgun_meshes_for_body(p);
    return e;
}

// Sets the reserve rather than adding to it: 30 rounds with a maximum of 25 leaves 25, whatever
// was there before. Weapons of the same ammo type share that reserve. A weapon without a valid
// ammo type still gets its full clip.
void player_give_weapon(player *p, int weapon, int ammo) {
    ai_info *ai = player_get_ai(p);
    const weapon_info *w = entity_weapon_class_get(weapon);
    if (!ai || !w) return;
    ai_add_weapon(*ai, weapon, -1);
    if (w->ammo_type >= 0 && w->ammo_type < MAX_AMMO_TYPES)
        ai->ammo[w->ammo_type] = std::min(ammo, w->max_ammo_cur);
    ai->clip[weapon] = w->clip_size_cur;
}

void player_select_owned_weapon(player *p, int weapon) {
    ai_info *ai = player_get_ai(p);
    if (ai && ai_has_weapon(*ai, weapon)) player_set_current_weapon(p, weapon);
}

// In a netgame no damage is done here: the hook handles the local player, and a call for another
// player does nothing.
void player_kill_self(player *p) {
    if (!p) return;
    if (game_in_netgame()) {
        if (p == local_player && player_hook.kill_self) player_hook.kill_self();
        return;
    }
    // Forced: a kill kills, at any difficulty (Easy would take a tenth).
    if (entity *e = player_get_entity(p))
        obj_apply_damage(e->handle, KILL_SELF_DAMAGE, -1, -1, nullptr, -1, true);
}

// ---- hits and score

void player_add_score(player *p, int points) {
    // The team score rises only for a single point in team deathmatch; deductions and larger
    // awards change the player's score alone.
    if (!p) return;
    p->score.score = static_cast<int16_t>(p->score.score + points);
    if (points == 1 && game_in_netgame() && multi_get_game_type() == MULTI_TEAM_DEATHMATCH)
        game_team_score_add(p->team, 1);
}

void player_add_capture(player *p, int count) {
    if (p) p->score.captures = static_cast<int16_t>(p->score.captures + count);
}

// The balance is left as it was, unlike at a level start outside a netgame.
void player_score_clear(player *p) {
    if (!p) return;
    p->score.score = p->score.captures = p->score.flag_carrier = 0;
}
