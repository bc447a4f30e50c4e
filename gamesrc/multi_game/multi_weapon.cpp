/*
 * Carries shots, reloads, weapon changes and remote charge removal between clients and server. A
 * client's shot goes from the fire hook through multi_weapon_fire to the server, whose handler
 * checks it, charges time and ammunition for it, and replays it on the sender's body. The replay
 * ends in multi_weapon_fire again, which on the server passes the shot on to the other players and
 * on a client stops for bodies that are not its own. The pace of a player's shots lives in its
 * net_player, while the shot counter and the reload request timer belong to this machine. Message
 * fields must be read in the order they are written.
 */
#include "gamesrc/multi_game/multi_weapon.h"

#include "gamesrc/entity/ai_info.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/entity/entity_weapon_hooks.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_game/multi_entity.h"
#include "gamesrc/multi_game/multi_obj.h"
#include "gamesrc/multi_game/multi_rewind.h"
#include "gamesrc/multi_game/net_motion.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_frame.h"
#include "gamesrc/player/player_hooks.h"
#include "gamesrc/entity/weapon_class.h"
#include "gamesrc/weapon/weapon_hooks.h"
#include "gamesrc/weapon/weapon_obj.h"
#include "gamesrc/weapon/weapon_query.h"
#include "ysdk/os/hook.h"

#include <algorithm>
#include <cmath>

namespace {

// Stamped on this client's shots, counting from 1; the server reads it past without using it.
uint32_t shot_counter = 0;
// The time before which no further reload request is sent; -1 means there is nothing to wait for.
int32_t reload_request_due = -1;

entity *entity_of(player *p) {
    return p ? entity_from_handle(p->entity_handle) : nullptr;
}

bool is_fixed(int weapon, weapon_fixed which) {
    // The sign test keeps a weapon of -1 from matching a table entry that is itself negative.
    return weapon >= 0 && weapon == weapon_fixed_type[which];
}

// Packs a direction into six bytes. The components must lie within -1 to 1 to fit: 0.5 becomes
// 16383 and read_dir turns it back into about 0.49997.
void write_dir(multi_writer &w, const vector &f) {
    w.i16(static_cast<int16_t>(f.x * 32767.0f));
    w.i16(static_cast<int16_t>(f.y * 32767.0f));
    w.i16(static_cast<int16_t>(f.z * 32767.0f));
}

// Rebuilds a full orientation from the forward vector alone, so any roll the shooter's matrix had
// is not carried over. Returns false, with the matrix untouched, when the message ran out.
bool read_dir(multi_reader &r, matrix *orient) {
    constexpr float unit = 3.05175e-5f;
    // The braces guarantee left-to-right evaluation, so x, y and z are read in the order write_dir
    // wrote them.
    vector f{static_cast<float>(r.i16()) * unit, static_cast<float>(r.i16()) * unit,
             static_cast<float>(r.i16()) * unit};
    if (!r.ok()) return false;
    // A zero vector has no direction to build a matrix from, so it is replaced by straight ahead
    // along z.
    if (f.x == 0.0f && f.y == 0.0f && f.z == 0.0f) f.z = 1.0f;
    matrix_from_fvec(*orient, f);
    return true;
}

// A client replays shots only in these two connection states; multi_fire_from_message drops them
// in any other.
bool client_ready() {
    net_player *n = multi_local_net();
    return n && (n->state_step == MULTI_STATE_ASKED || n->state_step == MULTI_STATE_DONE);
}

// The server keeps a client's ammunition as the client's own fire spends
// it, or the client could fire forever: an immediate shot takes a round
// from the clip (the reserve without one), two for the shotgun's double
// blast, while a burst spends its rounds as it runs here; a thrown or
// delayed shot takes from the reserve. False, taking nothing, when the
// weapon has nothing to fire.
bool take_ammo(entity *e, int weapon, bool alternate) {
    const bool riot_alt = weapon_is_riot_stick(weapon) && alternate;
    // Detonators and melee blows cost nothing, except the riot stick's alternate blow, which must
    // have something left to spend.
    if (weapon_is_detonator(weapon) || (weapon_is_melee(weapon) && !riot_alt)) return true;
    int &clip = e->ai.clip[weapon];
    // This tests clip and reserve together. A weapon with an empty clip and 20 in reserve passes
    // here, but if it uses a clip its immediate shot is turned down further on, because it has to
    // reload first.
    if (clip + entity_get_reserve_ammo(e, weapon) <= 0) return false;
    const bool delayed =
        weapon_has_impact_delay(weapon, alternate) && !(entity_class_of(e)->flags & ECF_DRILLER);
    if (delayed) {
        // The ammunition type is range-checked before it indexes the reserve, and the counts stop
        // at zero.
        const int t = entity_weapon_class_get(weapon)->ammo_type;
        // The riot stick's charged blow takes from its clip; the
        // flamethrower's trade of reserve for a full tank is left to the
        // next reload, which tells the client the server's count.
        if (riot_alt)
            clip = std::max(0, clip - 1);
        else if (!is_fixed(weapon, WEAPON_FLAMETHROWER) && t >= 0 && t < MAX_AMMO_TYPES)
            e->ai.ammo[t] = std::max(0, e->ai.ammo[t] - 1);
        return true;
    }
    if (weapon_has_clip(weapon) && clip <= 0) return false;
    if (weapon_is_burst(weapon, alternate)) return true;
    entity_use_ammo(e, weapon);
    // The shotgun's primary fire is the double blast, so the second round is taken when alternate
    // is false.
    if (is_fixed(weapon, WEAPON_SHOTGUN) && !alternate) entity_use_ammo(e, weapon);
    return true;
}

// The time from which the next shot waits: the one due, or from when that
// has passed (time not used is not saved up beyond the slack).
int32_t pace_base(const net_player &n, int32_t from) {
    // With a shot due at 1000, a start of 900 gives 1000 and a start of 1300 gives 1300. Without a
    // paced shot before it, the start itself is used.
    return n.shot_paced && multi_ms_since(from, n.shot_due) > 0 ? n.shot_due : from;
}

} // namespace

// Decides by the server's clock whether a shot may come now, and changes the pace only if it may.
// With a fire wait of 500, a shot at 1000 makes the next due at 1500. One at 1260 is 240 early and
// passes, but the next is then due at 2000, counted from 1500, so it is refused before 1750. Being
// early therefore does not add up over a run of shots.
bool multi_shot_pace_take(net_player &n, int weapon, bool alternate, int32_t now,
                          int32_t came_after) {
    const bool semi = weapon_is_semi_automatic(weapon);
    if (n.shot_paced &&
        multi_ms_since(now, n.shot_due) > (semi ? MULTI_SEMI_AUTO_SLACK_MS : MULTI_SHOT_SLACK_MS))
        return false;
    // Honest shots a stalled server reads together were sent a fire wait
    // apart: the next is due after this one came, not after it was read.
    if (multi_ms_since(came_after, now) > MULTI_SHOT_STALL_MS)
        came_after = multi_ms_after(now, -MULTI_SHOT_STALL_MS);
    // Take three shots read together at 10000, with the socket last seen empty at 9000 and a fire
    // wait of 300. They move the due time to 9300, 9600 and 9900, and all pass. Counted from 10000
    // instead, the second would be 300 early and refused.
    const int wait = semi ? MULTI_SEMI_AUTO_SHOT_MS : weapon_get_fire_wait_ms(weapon, alternate);
    n.shot_due = multi_ms_after(pace_base(n, came_after), wait);
    n.shot_paced = true;
    return true;
}

// The reload is added to a wait still running: at 5000, with a shot due at 5300 and a reload of
// 2000, the next is due at 7300. The usual early slack still applies to it.
void multi_shot_pace_reload(net_player &n, int weapon, int32_t now) {
    n.shot_due = multi_ms_after(pace_base(n, now), entity_weapon_class_get_reload_ms(weapon));
    n.shot_paced = true;
}

bool multi_entity_holds_weapon(const entity *e, int weapon) {
    // The class lookup comes first, so a number from a message that names no weapon is turned down
    // before it reaches the ownership tests.
    if (!e || !entity_weapon_class_get(weapon)) return false;
    // A body that holds the remote charge may use the detonator even if it does not list the
    // detonator itself.
    int held = is_fixed(weapon, WEAPON_REMOTE_CHARGE_DETONATOR)
                   ? weapon_fixed_type[WEAPON_REMOTE_CHARGE]
                   : weapon;
    return held >= 0 && (ai_has_weapon(e->ai, held) || ai_has_weapon(e->ai, weapon));
}

bool multi_weapon_fire_near(entity *shooter, player *receiver) {
    entity *r = entity_of(receiver);
    // A missing body counts as far away, so a receiver without one gets the short message.
    if (!shooter || !r) return true;
    return vector_distance(shooter->pos, r->pos) >= MULTI_FIRE_NEAR;
}

// Runs for a shot fired on this machine and again at the end of a replayed one.
void multi_weapon_fire(entity *e, const vector &pos, const matrix &orient, int weapon,
                       bool alternate) {
    if (!e || !game_in_netgame()) return;
    if (player *p = game_is_server() ? player_from_entity_handle(e->handle) : nullptr)
        timestamp_set(p->respawn_timer, 0);
    if (!game_is_server()) {
        // A client reports only its own body's shots. This also ends the chain for a shot replayed
        // from the server, which would otherwise be sent back.
        if (!local_player || e->handle != local_player->entity_handle) return;
        // The view times must be captured before the send below, which packs them from this same
        // motion record.
        if (net_motion *m = net_motion_of(e))
            m->view_count = multi_view_times_capture(m->view_ids, m->view_times);
    }
    multi_send_weapon_fire(e, pos, orient, weapon, alternate);
}

// A client sends its shot to the server with the exact muzzle and direction; the server sends one
// message per receiver, because the form depends on that receiver's distance.
void multi_send_weapon_fire(entity *e, const vector &pos, const matrix &orient, int weapon,
                            bool alternate) {
    // The weapon number travels in one byte, so a number outside 0 to 255 is not sent.
    if (!e || weapon < 0 || weapon > 255) return;
    const weapon_info *wi = entity_weapon_class_get(weapon);
    if (!game_is_server()) {
        // Fast weapons carry the times at which the client saw other bodies, which the server
        // needs to judge the hit as the client saw it.
        bool fast = wi && (wi->flags2 & WIF2_FAST);
        multi_writer w(MULTI_MSG_WEAPON_FIRE);
        w.u8(static_cast<uint8_t>(weapon));
        w.u8(static_cast<uint8_t>((alternate ? FIRE_ALTERNATE : 0) | (fast ? FIRE_VIEW_TIMES : 0)));
        w.f32(pos.x), w.f32(pos.y), w.f32(pos.z);
        write_dir(w, orient.fvec);
        w.u32(++shot_counter);
        // The view times come last, and the flag written earlier tells the server whether to read
        // them.
        if (fast) multi_view_times_pack(w, net_motion_of(e));
        int n = w.finish();
        multi_send_unreliable(local_player, w.data(), n);
        return;
    }
    // A remote player's body on the server has no player pointer of its
    // own (that marks a body driven here); its owner is found by handle.
    player *shooter = player_from_entity_handle(e->handle);
    if (!shooter || !shooter->net) return;
    player *p = player_list;
    for (int i = 0, count = game_player_count(); i < count; ++i, p = p->next) {
        // The shooter already fired on its own machine and would see the shot twice; the local
        // player saw it here, and a player without a connection cannot be sent anything.
        if (p == local_player || p == shooter || !p->net) continue;
        // The result is true for a distant receiver. It then gets 3 bytes of fields instead of 21
        // and works out the muzzle from its own copy of the shooter's body.
        bool far = multi_weapon_fire_near(e, p);
        multi_writer w(MULTI_MSG_WEAPON_FIRE);
        w.u8(static_cast<uint8_t>(weapon));
        w.u8(static_cast<uint8_t>((alternate ? FIRE_ALTERNATE : 0) | (far ? FIRE_SHORT : 0)));
        w.u8(shooter->net->net_id);
        if (!far) {
            w.f32(pos.x), w.f32(pos.y), w.f32(pos.z);
            write_dir(w, orient.fvec);
        }
        int n = w.finish();
        multi_send_unreliable(p, w.data(), n);
    }
}

// Replays a shot on a body, on the server for a client's shot and on a client for one passed on by
// the server. Its callers have done the checks on the message; here only the body and the weapon
// class are tested.
void multi_fire_from_message(entity *e, int weapon, const vector &pos, const matrix &orient,
                             bool alternate) {
    if (!game_is_server() && !client_ready()) return;
    const weapon_info *wi = entity_weapon_class_get(weapon);
    if (!e || !wi) return;
    // The weapon in the body's hands is switched off before another may take its place.
    if (entity_weapon_class_get(e->ai.weapon)) entity_weapon_off(e->handle, e->ai.weapon);
    bool grenade = is_fixed(weapon, WEAPON_GRENADE);
    // These shots are created directly as weapon objects at the given muzzle, without going
    // through the body's own firing and without changing its current weapon.
    if (((wi->flags2 & WIF2_FLAME) && alternate) || grenade || (wi->flags & WIF_REMOTE_CHARGE)) {
        if (weapon_obj *w = weapon_create(weapon, e->handle, pos, orient, alternate, 0))
            if (grenade && alternate) w->proj_flags |= 0x10;
    } else if (wi->flags & WIF_DETONATOR) {
        entity_detonate_remote_charges(e);
    } else {
        // The replay call takes no weapon argument, so the body's current weapon must be set
        // first.
        e->ai.weapon = weapon;
        // Stays null when the replay hands back no object, and the rewind is then skipped.
        object *shot = nullptr;
        entity_fire_replayed(e, alternate, pos, orient, &shot);
        // A fast shot from a client is judged as the client saw it.
        if (game_is_server() && (wi->flags2 & WIF2_FAST) && shot && shot->type == OBJ_WEAPON &&
            e->player != local_player)
            multi_rewind_shot(e, static_cast<weapon_obj *>(shot), weapon, alternate);
    }
    // On the server this passes the accepted shot on to the other players.
    multi_weapon_fire(e, pos, orient, weapon, alternate);
}

// The message has two layouts. From the server it holds the shooter's id and perhaps no muzzle;
// from a client it holds no id, since the sender is the shooter, and the muzzle is always there.
void multi_handle_weapon_fire(multi_reader &r, const multi_msg_in &m) {
    uint8_t weapon = r.u8();
    uint8_t flags = r.u8();
    const bool alternate = (flags & FIRE_ALTERNATE) != 0;
    vector pos;
    matrix orient;
    if (!game_is_server()) {
        uint8_t id = r.u8();
        player *p = multi_player_find_by_id(id);
        // A shot that names the local player yields no body and is not replayed, as it was already
        // fired here.
        entity *e = p && p != local_player ? entity_of(p) : nullptr;
        if (flags & FIRE_SHORT) {
            // The message is checked before the body, so a malformed one is refused even when the
            // shooter is unknown here.
            if (!r.ok() || !entity_weapon_class_get(weapon)) return multi_refuse(m, "weapon_fire");
            if (!e) return;
            // The short form has no muzzle, so it is taken from where the shooter's body stands on
            // this machine.
            entity_get_muzzle_pos(e, weapon, &pos, &orient, 0, true);
        } else {
            pos.x = r.finite_f32(), pos.y = r.finite_f32(), pos.z = r.finite_f32();
            if (!read_dir(r, &orient)) return multi_refuse(m, "weapon_fire");
            if (!e) return;
        }
        multi_fire_from_message(e, weapon, pos, orient, alternate);
        return;
    }
    pos.x = r.finite_f32(), pos.y = r.finite_f32(), pos.z = r.finite_f32();
    if (!read_dir(r, &orient)) return multi_refuse(m, "weapon_fire");
    r.u32(); // the client's shot counter
    entity *e = entity_of(m.sender);
    net_motion *nm = net_motion_of(e);
    if (flags & FIRE_VIEW_TIMES) multi_view_times_unpack(r, nm);
    if (!r.ok()) return multi_refuse(m, "weapon_fire");
    // A dead or missing body is ignored without a refusal, since a shot can cross the news of its
    // shooter's death on the way.
    if (!multi_body_lives(e)) return;
    // A shot only from a weapon the body holds, and from near the body.
    if (!multi_entity_holds_weapon(e, weapon))
        return multi_refuse(m, "weapon_fire: weapon not held");
    if (vector_distance(pos, e->pos) > MULTI_MUZZLE_REACH)
        return multi_refuse(m, "weapon_fire: muzzle away from the body");
    const int32_t now = multi_now_ms();
    // Without an earlier arrival bound the shot counts as having come now, which gives it no
    // credit for a stall.
    const int32_t came = m.came_after == MULTI_CAME_NOW ? now : m.came_after;
    // The tests that change state come after those that do not, so a shot with the wrong weapon or
    // muzzle costs neither time nor ammunition. Shots that come too fast are counted apart from
    // malformed ones.
    if (!multi_shot_pace_take(*m.sender->net, weapon, alternate, now, came))
        return multi_count_paced(m, "weapon_fire: faster than the weapon fires");
    if (!take_ammo(e, weapon, alternate)) return multi_refuse(m, "weapon_fire: nothing to fire");
    multi_fire_from_message(e, weapon, pos, orient, alternate);
}

void multi_send_select_weapon_request(int weapon) {
    if (!game_in_netgame() || game_is_server() || !local_player) return;
    multi_writer w(MULTI_MSG_SELECT_WEAPON_REQUEST);
    w.u32(static_cast<uint32_t>(weapon));
    int n = w.finish();
    // Sent reliably, because a lost request would leave the server's body holding another weapon.
    multi_send_reliable(local_player, w.data(), n);
}

void multi_handle_select_weapon_request(multi_reader &r, const multi_msg_in &m) {
    int32_t weapon = r.i32();
    if (!r.ok()) return multi_refuse(m, "select_weapon_request");
    entity *e = entity_of(m.sender);
    // A weapon the server's body does not hold is ignored, not refused, and the selection stays as
    // it was.
    if (!e || !multi_entity_holds_weapon(e, weapon)) return;
    // Both the player's selection and the body's current weapon are set, so the two agree on the
    // server.
    player_select_owned_weapon(m.sender, weapon);
    e->ai.weapon = weapon;
}

void multi_send_reload_request(int weapon) {
    if (!game_in_netgame() || game_is_server() || !local_player) return;
    int32_t now = multi_now_ms();
    // A request sent at 1000 blocks further ones until 1200, so one at 1100 is dropped and holding
    // the key does not flood the reliable channel.
    if (reload_request_due >= 0 && !multi_waited(reload_request_due, now, MULTI_RELOAD_REQUEST_MS))
        return;
    reload_request_due = multi_ms_after(now, MULTI_RELOAD_REQUEST_MS);
    multi_writer w(MULTI_MSG_RELOAD_REQUEST);
    w.u32(static_cast<uint32_t>(weapon));
    int n = w.finish();
    multi_send_reliable(local_player, w.data(), n);
}

void multi_handle_reload_request(multi_reader &r, const multi_msg_in &m) {
    // The weapon number is read past and not used; the server reloads by its own state of the
    // sender's body.
    r.u32();
    if (!r.ok()) return multi_refuse(m, "reload_request");
    if (entity *e = entity_of(m.sender)) entity_reload_weapon(e, false, false);
}

// Tells the clients the server's counts for a body's weapon. The counts replace what a client
// reckoned for itself, so small differences end here.
void multi_send_reload(entity *e, int weapon, int reserve, int clip) {
    if (!e || !game_in_netgame() || !game_is_server()) return;
    // A client's body that starts a reload fires nothing until it is done.
    if (entity_is_reloading(e) && e->reload_weapon == weapon)
        if (player *p = player_from_entity_handle(e->handle); p && p->net && p != local_player)
            multi_shot_pace_reload(*p->net, weapon, multi_now_ms());
    multi_writer w(MULTI_MSG_RELOAD);
    w.u32(static_cast<uint32_t>(e->handle));
    w.u32(static_cast<uint32_t>(weapon));
    w.u32(static_cast<uint32_t>(reserve));
    w.u32(static_cast<uint32_t>(clip));
    int n = w.finish();
    multi_broadcast_unreliable(w.data(), n);
}

void multi_handle_reload(multi_reader &r, const multi_msg_in &m) {
    int32_t handle = r.i32();
    int32_t weapon = r.i32();
    int32_t reserve = r.i32();
    int32_t clip = r.i32();
    // Negative counts are refused before the limits below, which cap only from above.
    if (!r.ok() || reserve < 0 || clip < 0) return multi_refuse(m, "reload");
    object *o = multi_obj_from_server_handle(handle);
    const weapon_info *wi = entity_weapon_class_get(weapon);
    if (!o || o->type != OBJ_ENTITY || !wi) return;
    // No more than the weapon's clip and reserve can hold.
    if (wi->clip_size_cur > 0) clip = std::min(clip, wi->clip_size_cur);
    // A limit of zero or less leaves the count as sent. With a limit of 90, a reserve of 120
    // becomes 90.
    if (wi->max_ammo_cur > 0) reserve = std::min(reserve, wi->max_ammo_cur);
    entity_apply_reload_message(static_cast<entity *>(o), weapon, reserve, clip);
}

void multi_send_remote_charge_kill(int32_t owner, int detonate) {
    if (!game_in_netgame() || !game_is_server()) return;
    multi_writer w(MULTI_MSG_REMOTE_CHARGE_KILL);
    w.u32(static_cast<uint32_t>(owner));
    w.u8(detonate ? 1 : 0);
    int n = w.finish();
    // Sent reliably, since a client that missed it would keep charges the server no longer has.
    multi_broadcast_reliable(w.data(), n);
}

void multi_handle_remote_charge_kill(multi_reader &r, const multi_msg_in &m) {
    int32_t owner = r.i32();
    uint8_t detonate = r.u8();
    if (!r.ok()) return multi_refuse(m, "remote_charge_kill");
    int32_t local = multi_local_handle_from_server(owner);
    // The owner has no counterpart on this machine, so no charge here can be matched to it.
    if (local == -1) return;
    entity *e = entity_from_handle(local);
    // Detonating needs the owner's body; without one, the charges are removed below with no
    // detonation.
    if (detonate && e) {
        entity_detonate_remote_charges(e);
        return;
    }
    int charge = weapon_fixed_type[WEAPON_REMOTE_CHARGE];
    for (object *o = obj_type_first(OBJ_WEAPON); o; o = obj_type_next(o)) {
        weapon_obj *w = weapon_from_handle(o->handle);
        // Charges are matched by their parent's local handle and marked dead, not deleted, so the
        // list being walked stays intact.
        if (w && w->weapon_type == charge && o->parent_handle == local) o->flags |= OF_DEAD;
    }
}

void multi_send_use_key_pressed(player *p) {
    // Sends for the local player alone, as the server refuses an id that is not the sender's own.
    if (!game_in_netgame() || game_is_server() || !p || !p->net || p != local_player) return;
    multi_writer w(MULTI_MSG_USE_KEY_PRESSED);
    w.u8(p->net->net_id);
    int n = w.finish();
    multi_send_unreliable(local_player, w.data(), n);
}

void multi_weapon_reset() {
    // With -1 the next reload request goes out at once, whatever was sent in the netgame before.
    reload_request_due = -1;
    shot_counter = 0;
}

// The same hooks are filled on server and client; the functions behind them test the role
// themselves and return when it is not theirs.
void multi_weapon_install() {
    HOOK(entity_weapon_hook, send_weapon_fire, multi_weapon_fire);
    HOOK(entity_weapon_hook, send_reload_request, multi_send_reload_request);
    HOOK(entity_weapon_hook, send_reload, multi_send_reload);
    HOOK(player_hook, send_select_weapon_request, multi_send_select_weapon_request);
    HOOK(weapon_hook, send_remote_charge_kill, multi_send_remote_charge_kill);
    HOOK(player_hook, send_use_key, multi_send_use_key_pressed);
}
