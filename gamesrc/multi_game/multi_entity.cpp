/*
 * Gives players their bodies in a netgame and carries the requests and deaths that go with them.
 * The character table is read first; the characters it names can then be preloaded and later
 * released. The server creates a body at a respawn point and sends its description to the clients,
 * which check it, build their own copy and map the server's handle to the local one. A client in
 * turn asks the server for a body, a suicide or fall damage, and the server acts on the sender's
 * own player. The pending body request is kept and repeated until a living body is there.
 */
#include "gamesrc/multi_game/multi_entity.h"

#include "gamesrc/camera/camera.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_class.h"
#include "gamesrc/entity/entity_flags.h"
#include "g_solid/solid.h"
#include "gamesrc/gamewide/localize.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_rules/multi_ctf.h"
#include "gamesrc/multi_game/multi_obj.h"
#include "gamesrc/multi_rules/multi_powerup.h"
#include "gamesrc/multi_rules/multi_respawn.h"
#include "gamesrc/multi_rules/multi_team.h"
#include "gamesrc/object/obj_damage.h"
#include "gamesrc/object/phys_hooks.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_controls.h"
#include "gamesrc/player/player_fpgun.h"
#include "gamesrc/player/player_hooks.h"
#include "gamesrc/entity/weapon_class.h"
#include "gamesrc/gamewide/startup.h"
#include "ysdk/ca/character.h"
#include "ysdk/console/console.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/os/error.h"
#include "ysdk/os/hook.h"
#include "ysdk/parse/parse.h"
#include "ysdk/sound/snd.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/yfile/yfile.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Text longer than the field is cut to size - 1 characters and still ends in a null.
void read_text(parse_ctx &ctx, char *out, int size) {
    string s;
    parse_string_obj(ctx, s, '"', '"');
    std::snprintf(out, static_cast<size_t>(size), "%s", s.c_str());
}

std::string read_text(parse_ctx &ctx) {
    string s;
    parse_string_obj(ctx, s, '"', '"');
    return s.c_str();
}

// The row's skin gets a red and a blue copy in its class, each texture
// swapped for its team variant where that file exists.
void add_team_skins(const multi_character &c) {
    entity_info *cls = entity_class_get(c.entity_class);
    if (!cls) return;
    const obj_skin *skin = nullptr;
    for (int i = 0; i < cls->skin_count; ++i)
        if (str_icmp(cls->skins[i].name.c_str(), c.skin) == 0) skin = &cls->skins[i];
    // A class keeps ENTITY_MAX_SKINS; a character past that wears its plain
    // skin in every team.
    if (!skin || cls->skin_count + 2 > ENTITY_MAX_SKINS) return;
    // Taken by value, so the source stays the same while new entries are written into the same
    // array.
    const obj_skin base = *skin;
    // Team 0 is red and team 1 blue: a skin named "x" gains "x_red" and then "x_blue" at the end
    // of the class's list. The check above asked for room for both, so a class never gets just one
    // of the pair.
    for (int team = 0; team < 2; ++team) {
        obj_skin &s = cls->skins[cls->skin_count++];
        s.name = (std::string(base.name.c_str()) + (team ? "_blue" : "_red")).c_str();
        s.texture_count = base.texture_count;
        for (int t = 0; t < base.texture_count; ++t)
            entity_team_texture(base.textures[t].c_str(), team == 1, s.textures[t]);
    }
}

// Reads one row after its "$Name:" tag. The tags must come in exactly this order; only the
// "+Custom Fpgun:" lines at the end may be missing or repeated.
bool read_row(parse_ctx &ctx, multi_character &c) {
    c = multi_character{};
    read_text(ctx, c.name, sizeof c.name);
    parse_required(ctx, "$ScreenName:");
    parse_required(ctx, "En:");
    std::string en = read_text(ctx);
    parse_required(ctx, "Gr:");
    // The Gr and Fr texts are read just to move the parser past them; the En text alone becomes
    // the screen name.
    read_text(ctx);
    parse_required(ctx, "Fr:");
    read_text(ctx);
    c.screen_name = localize_add_literal(en.c_str());
    parse_required(ctx, "$ImageName:");
    std::string image = read_text(ctx);
    // A dedicated server loads no pictures, and an image that cannot be loaded leaves the picture
    // at its default instead of ending the program.
    if (!zq_dedicated && bm_can_load(image.c_str(), -1))
        c.picture = bm_load(image.c_str(), -1, false);
    parse_required(ctx, "$EntityType:");
    c.entity_class = entity_find_class(read_text(ctx).c_str());
    parse_required(ctx, "$EntityAnimType:");
    c.anim_class = entity_find_class(read_text(ctx).c_str());
    parse_required(ctx, "$SkinName:");
    read_text(ctx, c.skin, sizeof c.skin);
    // Needs both the entity class and the skin name, so it has to come after the two are read.
    add_team_skins(c);
    // -1 marks a weapon without a custom fpgun; 0 would not do, as it is a valid fpgun index.
    for (int32_t &f : c.custom_fpgun)
        f = -1;
    while (parse_optional(ctx, "+Custom Fpgun:")) {
        int weapon = weapon_lookup(read_text(ctx).c_str());
        // Keeps the index within 0 to 63 before it is used on custom_fpgun. A second line for the
        // same weapon replaces the first.
        if (weapon < 0 || weapon >= 64)
            ERROR_FATAL("Weapon type specified in pc_multi.tbl could not be found in weapons.tbl!");
        const int fpgun = fpgun_find_info(read_text(ctx).c_str());
        if (fpgun < 0)
            ERROR_FATAL("Fpgun type specified in pc_multi.tbl could not be found in fpgun.tbl!");
        c.custom_fpgun[weapon] = fpgun;
    }
    return true;
}

// Null for a message whose sender is unknown or has no net data, so callers need only one test.
player *sender_player(const multi_msg_in &m) {
    return m.sender && m.sender->net ? m.sender : nullptr;
}

// -1 means no weapon and passes; other numbers must name a weapon class.
bool weapon_or_none(int32_t w) {
    return w == -1 || entity_weapon_class_get(w) != nullptr;
}

// The handles written here are the server's own and mean nothing on a client until it has mapped
// them. The team comes from the body's aux_byte, not from the player record.
void fill_create(multi_entity_create &c, entity *e, player *p) {
    std::snprintf(c.name, sizeof c.name, "%s", e->name.c_str());
    c.team = static_cast<uint8_t>(e->aux_byte);
    c.entity_class = static_cast<uint8_t>(e->class_index);
    c.handle = e->handle;
    c.parent = e->parent_handle;
    c.pos = e->pos;
    c.orient = e->orient;
    c.net_id = p->net ? p->net->net_id : 0;
    c.character = static_cast<uint32_t>(p->multi_character);
    c.weapon = e->ai.weapon;
    c.secondary = e->ai.alt_weapon;
}

// The body's player; "Not telling players ..." for any other entity.
player *owner_of(entity *e) {
    player *p = e ? player_from_entity_handle(e->handle) : nullptr;
    if (!p) console_printf("Not telling players about an entity!\n");
    return p;
}

// To one player, or with null to everybody.
void send_create(player *to, entity *e) {
    if (!game_in_netgame() || !game_is_server()) return;
    player *p = owner_of(e);
    if (!p) return;
    multi_entity_create c;
    fill_create(c, e, p);
    multi_writer w(MULTI_MSG_ENTITY_CREATE);
    multi_entity_create_write(w, c);
    const int n = w.finish();
    if (to)
        multi_send_reliable(to, w.data(), n);
    else
        multi_broadcast_reliable(w.data(), n);
}

// Life, killer and net_byte are set before the send, which is given nothing but the entity.
void kill_body(entity *e) {
    e->life = MULTI_SUICIDE_LIFE;
    e->killer_handle = e->handle;
    // The owner is its own killer: the obituary takes its point.
    if (player *p = player_from_entity_handle(e->handle); p && p->net) e->net_byte = p->net->net_id;
    multi_send_obj_kill(e);
}

} // namespace

// ---- the characters

void multi_characters_init() {
    parse_ctx ctx;
    if (parse_open(ctx, "pc_multi.tbl", YFILE_ANY_PATH_TYPE) < 0)
        ERROR_FATAL("Unable to open pc_multi.tbl");
    multi_character_read_table(ctx);
    parse_close(ctx);
}

// The old rows are cleared first, so reading a table again replaces the characters instead of
// adding to them.
void multi_character_read_table(parse_ctx &ctx) {
    entity_mp_characters_clear();
    parse_required(ctx, "#Characters");
    while (parse_optional(ctx, "$Name:")) {
        multi_character row;
        read_row(ctx, row);
        // The table holds 31 rows; the rest are read and dropped.
        entity_mp_character_add(row);
    }
    parse_required(ctx, "#End");
}

namespace {

// A character the netgame's start loaded or kept, and whether it was
// loaded or kept before.
struct preloaded {
    base_character *ch;
    bool loaded, was_kept;
};
std::vector<preloaded> preloads;

} // namespace

// Rows without a mesh class are skipped; a missing animation class falls back to the mesh class.
// Each character is kept, and its earlier state is noted for multi_characters_unload.
void multi_characters_load() {
    for (int i = 0; i < entity_mp_character_count(); ++i) {
        const multi_character *c = entity_mp_character_get(i);
        const entity_info *mesh = entity_class_get(c->entity_class);
        const entity_info *anim = entity_class_get(c->anim_class);
        if (!mesh) continue;
        bool loaded = false;
        base_character *ch = entity_preload_character(*mesh, anim ? *anim : *mesh, &loaded);
        if (!ch) continue;
        // Several rows may lead to the same character. Only its first entry counts, because by the
        // second one the kept flag may be the work of this very loop.
        bool known = false;
        for (const preloaded &p : preloads)
            known |= p.ch == ch;
        // The flag has to be read before character_keep below, or was_kept would no longer tell
        // the state from before the load.
        if (!known) preloads.push_back({ch, loaded, (ch->flags & CHARACTER_KEPT) != 0});
        character_keep(ch);
    }
}

// Undoes only what the load did. A character kept before stays kept; one that was merely in memory
// loses its keep but stays loaded; one loaded here is unloaded too, unless a mesh still uses it.
void multi_characters_unload() {
    for (const preloaded &p : preloads) {
        if (p.was_kept) continue;
        character_unkeep(p.ch);
        if (p.loaded && !ymesh_character_in_use(p.ch)) character_unload(p.ch, false);
    }
    preloads.clear();
}

// ---- entity_create

void multi_entity_create_write(multi_writer &w, const multi_entity_create &c) {
    // The order and width of these fields are the wire format: a change here needs the same change
    // in multi_entity_create_read. The orientation goes as nine floats, rvec, uvec, then fvec.
    w.str(c.name);
    w.u8(c.team);
    w.u8(c.entity_class);
    w.u32(static_cast<uint32_t>(c.handle));
    w.u32(static_cast<uint32_t>(c.parent));
    for (float v : {c.pos.x, c.pos.y, c.pos.z})
        w.f32(v);
    for (const vector *row : {&c.orient.rvec, &c.orient.uvec, &c.orient.fvec})
        for (float v : {row->x, row->y, row->z})
            w.f32(v);
    w.u8(c.net_id);
    w.u32(c.character);
    w.i32(c.weapon);
    w.i32(c.secondary);
}

// The reader is asked once, after the last field, so on false the struct may be partly filled and
// must not be used.
bool multi_entity_create_read(multi_reader &r, multi_entity_create *c) {
    r.str(c->name, sizeof c->name);
    c->team = r.u8();
    c->entity_class = r.u8();
    c->handle = r.i32();
    c->parent = r.i32();
    for (float *v : {&c->pos.x, &c->pos.y, &c->pos.z})
        *v = r.finite_f32();
    for (vector *row : {&c->orient.rvec, &c->orient.uvec, &c->orient.fvec})
        for (float *v : {&row->x, &row->y, &row->z})
            *v = r.finite_f32();
    c->net_id = r.u8();
    c->character = r.u32();
    c->weapon = r.i32();
    c->secondary = r.i32();
    return r.ok();
}

void multi_send_entity_create_all(entity *e) {
    send_create(nullptr, e);
}

void multi_send_entity_create_to(player *to, entity *e) {
    if (to) send_create(to, e);
}

// Brings one player up to date with the living bodies. Dying and dead ones are left out, as the
// receiver would build them as live ones. The player list is a ring, walked until it is back at
// its head.
void multi_send_entity_creates_to(player *to) {
    if (!player_list) return;
    player *p = player_list;
    do {
        entity *e = player_get_entity(p);
        if (e && !entity_is_dying(e) && !(e->object::flags & OF_DEAD))
            multi_send_entity_create_to(to, e);
        p = p->next;
    } while (p != player_list);
}

void multi_handle_entity_create(multi_reader &r, const multi_msg_in &m) {
    multi_entity_create c;
    if (!multi_entity_create_read(r, &c)) return multi_refuse(m, "entity_create");
    // Bodies are accepted only after this client has asked for the game state or finished joining;
    // at other steps the message is dropped quietly.
    net_player *mine = multi_local_net();
    if (!mine || (mine->state_step != MULTI_STATE_ASKED && mine->state_step != MULTI_STATE_DONE))
        return;
    player *p = multi_player_find_by_id(c.net_id);
    if (!p) {
        console_printf("Received an object create packet for a player that doesn't exist\n");
        return;
    }
    // All of this is tested before the player record is touched. The low 16 bits of the handle are
    // its slot in the handle map: 0x00030005 gives slot 5, which must lie below
    // MULTI_HANDLE_MAP_SIZE.
    if (!entity_class_get(c.entity_class) || c.team > MULTI_TEAM_BLUE ||
        !weapon_or_none(c.weapon) || !weapon_or_none(c.secondary) ||
        (static_cast<uint32_t>(c.handle) & 0xFFFF) >= MULTI_HANDLE_MAP_SIZE)
        return multi_refuse(m, "an entity_create naming no class, team, weapon or handle");
    // The same body told twice (the game state, then everybody's) is made once.
    if (multi_obj_from_server_handle(c.handle)) return;
    // The comparison is unsigned, so a character of -1, sent as 4294967295, also falls back to the
    // default one.
    const int character = c.character < static_cast<uint32_t>(entity_mp_character_count())
                              ? static_cast<int>(c.character)
                              : multi_character_find(MULTI_DEFAULT_CHARACTER);
    p->multi_character = character;
    p->team = c.team;
    // A body resting on a floor may sit a hair below it, where no room is
    // found; a little higher it is made, and the next update places it.
    vector at = c.pos;
    if (level.solid && !g_solid_find_room(level.solid, nullptr, at, at)) {
        at.y += MULTI_CREATE_LIFT;
        if (!g_solid_find_room(level.solid, nullptr, at, at))
            return multi_refuse(m, "an entity_create outside the level");
    }
    // May give null; then no handle is mapped, and a repeat of the message can try again.
    entity *e = player_create_entity(p, c.entity_class, at, c.orient, character);
    if (e) {
        timestamp_set(e->ai.next_shot_timer, MULTI_SPAWN_FIRE_WAIT_MS);
        timestamp_set(e->ai.next_alt_shot_timer, MULTI_SPAWN_FIRE_WAIT_MS);
        e->aux_byte = c.team;
        // From here on the server's handle leads to this body, which is also how the test for a
        // repeated message above recognises it.
        multi_server_handle_map_set(c.handle, e->handle);
        // Both weapons are added to the body, but only the primary is made the current one.
        if (c.weapon >= 0) {
            ai_add_weapon(e->ai, c.weapon, -1);
            player_set_current_weapon(p, c.weapon);
        }
        if (c.secondary >= 0) ai_add_weapon(e->ai, c.secondary, -1);
    }
    // Bodies that arrive while the client is still joining were there already, so they make no
    // spawn sound.
    if (mine->state_step == MULTI_STATE_DONE) snd_play_3d(MULTI_SPAWN_SOUND, c.pos, 1.0f, 0);
}

// ---- respawns

bool multi_respawn_player(player *p) {
    // Server only. False means that no body was made, and in that case nothing is sent to the
    // clients.
    if (!p || !game_in_netgame() || !game_is_server()) return false;
    vector pos;
    matrix orient;
    multi_pick_respawn_point(&pos, &orient, p);
    int cls = entity_find_class(PLAYER_BODY_CLASS);
    if (!entity_class_get(cls)) return false;
    entity *e = player_create_entity(p, cls, pos, orient, p->multi_character);
    if (!e) return false;
    timestamp_set(p->respawn_timer, MULTI_SPAWN_PROTECT_MS);
    // The server's own player gets its fire wait here, since it receives no entity_create; clients
    // set the same wait on the copies they build.
    if (p == local_player) {
        camera_sync_player(p);
        timestamp_set(e->ai.next_shot_timer, MULTI_SPAWN_FIRE_WAIT_MS);
        timestamp_set(e->ai.next_alt_shot_timer, MULTI_SPAWN_FIRE_WAIT_MS);
        if (multi_get_game_type() != MULTI_DEATHMATCH)
            multi_print_message(
                (std::string(multi_text(863)) + multi_text(p->team ? 865 : 864)).c_str(), 3, "");
    }
    // Comes last because the message is filled from the finished entity, its handle and weapons
    // included.
    multi_send_entity_create_all(e);
    return true;
}

namespace {

// The client's request for a body, until the body comes.
struct body_request {
    bool asked = false;
    int character = 0;
    uint8_t net_id = 0;
    int32_t again = 0;
};
body_request asking;

bool has_live_body(player *p) {
    entity *e = player_get_entity(p);
    return e && !entity_is_dying(e) && !(e->object::flags & OF_DEAD);
}

// The request goes unreliably and may be lost, so the time of the next try is set with each send.
void send_body_request() {
    multi_writer w(MULTI_MSG_RESPAWN_REQUEST);
    w.u32(static_cast<uint32_t>(asking.character));
    w.u8(asking.net_id);
    multi_send_unreliable(local_player, w.data(), w.finish());
    asking.again = multi_ms_after(multi_now_ms(), MULTI_BODY_REQUEST_MS);
}

} // namespace

// Replaces any request still pending and sends at once; the 0 for again is overwritten by that
// first send.
void multi_send_respawn_request(int character, uint8_t net_id) {
    if (!game_in_netgame() || game_is_server() || !local_player) return;
    asking = {true, character, net_id, 0};
    send_body_request();
}

// Meant to run each frame. The request ends when the local player has a living body, or when this
// is no longer a client in a netgame; until then it is sent again every MULTI_BODY_REQUEST_MS.
void multi_body_request_frame() {
    if (!asking.asked) return;
    if (!game_in_netgame() || game_is_server() || !local_player || has_live_body(local_player)) {
        asking.asked = false;
        return;
    }
    if (multi_due(asking.again, multi_now_ms())) send_body_request();
}

void multi_body_request_forget() {
    asking = body_request{};
}

void multi_handle_respawn_request(multi_reader &r, const multi_msg_in &m) {
    uint32_t character = r.u32();
    uint8_t id = r.u8();
    if (!r.ok()) return multi_refuse(m, "respawn_request");
    player *p = multi_player_find_by_id(id);
    if (!p) {
        console_printf("Received a respawn request for a netid that doesn't exist\n");
        return;
    }
    // The id in the payload is only a claim; the player that the message came from decides, so
    // nobody can respawn somebody else.
    if (p != sender_player(m)) return multi_refuse(m, "a respawn request for another player");
    entity *e = player_get_entity(p);
    // Since clients repeat their request, a late copy can arrive after the body was made. This
    // test keeps it from making a second one.
    if (e && !entity_is_dying(e) && !(e->object::flags & OF_DEAD)) {
        console_printf("Got a respawn request for a player that isn't dead!\n");
        return;
    }
    p->multi_character = character < static_cast<uint32_t>(entity_mp_character_count())
                             ? static_cast<int>(character)
                             : multi_character_find(MULTI_DEFAULT_CHARACTER);
    multi_respawn_player(p);
}

// ---- deaths a player asks for, falls

bool multi_body_lives(const entity *e) {
    // Life is tested as well as the dying state, so a body at 0.0 counts as dead even if it is not
    // yet marked as dying.
    return e && !entity_is_dying(e) && e->life > 0.0f;
}

void multi_send_suicide() {
    if (!game_in_netgame() || game_is_server() || !local_player) return;
    multi_writer w(MULTI_MSG_SUICIDE);
    multi_send_unreliable(local_player, w.data(), w.finish());
}

void multi_kill_self() {
    if (!game_in_netgame() || !local_player) return;
    entity *e = player_get_entity(local_player);
    if (!e) return;
    // A client only asks and leaves its own body as it is; the death is decided by the server.
    if (!game_is_server()) {
        multi_send_suicide();
        return;
    }
    kill_body(e);
    multi_ctf_drop_flag(local_player);
    multi_powerup_remove_all(local_player);
}

namespace {

// A team change: the body dies first.
void team_cmd() {
    console_get_arg(ARG_WORD | ARG_QUOTE | ARG_EOL);
    if (console_run && local_player && !(console_arg_type & ARG_EOL)) {
        int team = -1;
        // Finds the word anywhere in the argument and in either case, with red tested first. If
        // neither is found, team stays -1 and the body is not killed.
        if (str_stristr(console_arg_raw, "red"))
            team = MULTI_TEAM_RED;
        else if (str_stristr(console_arg_raw, "blue"))
            team = MULTI_TEAM_BLUE;
        if (team >= 0) {
            multi_kill_self();
            const uint8_t t = static_cast<uint8_t>(team);
            // Outside a netgame multi_kill_self has returned without doing anything, so only the
            // team changes.
            if (!game_in_netgame()) {
                multi_team_set(local_player, t);
            } else if (game_is_server()) {
                multi_team_set(local_player, t);
                if (local_player->net) multi_broadcast_team_change(local_player->net->net_id, t);
            } else if (local_player->net) {
                // The team byte waits for the server's answer.
                multi_send_team_change(local_player, local_player->net->net_id, t);
            }
        }
    }
    if (console_help) console_printf("Usage: team <red or blue> \n");
}

console_command team_command("team", "Set player team", team_cmd);

} // namespace

// The message has no payload to read: the victim is whoever sent it. A body that is already dead
// is left alone, so a repeat is not told to the clients as a second death.
void multi_handle_suicide(multi_reader &, const multi_msg_in &m) {
    player *p = sender_player(m);
    entity *e = p ? player_get_entity(p) : nullptr;
    if (!multi_body_lives(e)) return;
    kill_body(e);
}

void multi_send_fall_damage(float damage) {
    if (!game_in_netgame() || game_is_server() || !local_player) return;
    multi_writer w(MULTI_MSG_FALL_DAMAGE);
    w.f32(damage);
    multi_send_unreliable(local_player, w.data(), w.finish());
}

void multi_handle_fall_damage(multi_reader &r, const multi_msg_in &m) {
    float damage = r.finite_f32();
    // A negative amount is refused, as it would add life instead of taking it.
    if (!r.ok() || damage < 0.0f) return multi_refuse(m, "fall_damage");
    player *p = sender_player(m);
    entity *e = p ? player_get_entity(p) : nullptr;
    if (e) obj_apply_damage(e->handle, damage, -1, MULTI_FALL_DAMAGE_TYPE, nullptr, -1, false);
}

// ---- hooks

// The server gives the player its body back; a client asks the server for
// one in the player's character.
static void respawn_or_ask(player *p) {
    if (game_is_server())
        multi_respawn_player(p);
    else
        multi_send_respawn_request(p->multi_character, p->net ? p->net->net_id : 0);
}

// Each client reports only the falls of its own body; those of other players' copies are passed
// over here. On the server the call does nothing, because multi_send_fall_damage returns there.
static void send_fall_damage(object *o, float damage) {
    if (o && local_player && o->handle == local_player->entity_handle)
        multi_send_fall_damage(damage);
}

void multi_entity_install() {
    // The player and physics code reach these functions through the hooks, so this must run before
    // the first respawn, suicide or fall of a netgame.
    HOOK(player_hook, respawn, respawn_or_ask);
    HOOK(player_hook, kill_self, multi_kill_self);
    HOOK(obj_phys, send_fall_damage, send_fall_damage);
}
