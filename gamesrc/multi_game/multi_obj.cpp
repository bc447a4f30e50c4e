/*
 * Carries entity state between a server and its clients as records: a handle, a flag byte, then
 * the fields the flags name. A sender picks the fields, packs the records and closes the datagram
 * with MULTI_OBJ_END; multi_handle_obj_update reads the same fields in the same order, so the two
 * sides must change together. A client sends position, state bits and firing for its own body,
 * while the server relays those to the others and alone decides weapon, life, armour and
 * power-ups. Clients find objects through handle_map, which multi_obj_level_init empties and
 * multi_server_handle_map_set fills before a record, kill or damage notice can take effect.
 * Positions received go into each entity's net_motion record when it has one.
 */
#include "gamesrc/multi_game/multi_obj.h"

#include "gamesrc/entity/ai_info.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_hooks.h"
#include "gamesrc/entity/entity_names.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/multi_game/multi_session.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_game/multi_weapon.h"
#include "gamesrc/multi_game/net_motion.h"
#include "gamesrc/object/obj_damage.h"
#include "gamesrc/object/object.h"
#include "gamesrc/object/phys_hooks.h"
#include "gamesrc/object/physics.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_fpgun.h"
#include "gamesrc/entity/weapon_class.h"
#include "ysdk/net/nw.h"
#include "ysdk/os/hook.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Local handles indexed by the low 16 bits of the server's handle; -1 marks an empty slot. Static
// storage starts as zeros, so multi_obj_level_init must run before the map is used.
int32_t handle_map[MULTI_HANDLE_MAP_SIZE];
// When the client's next update is due; negative means at once, as after a level start.
int32_t client_send_due = -1;

// The slot of a server handle, or -1 for the null handle and for low bits past the map. For
// example 0x00050003 gives slot 3, and so does 0x00060003: the slot alone does not prove which
// object is meant.
int map_index(int32_t server_handle) {
    if (server_handle == -1) return -1;
    int i = static_cast<int>(static_cast<uint32_t>(server_handle) & 0xFFFF);
    return i < MULTI_HANDLE_MAP_SIZE ? i : -1;
}

entity *local_entity() {
    return local_player ? entity_from_handle(local_player->entity_handle) : nullptr;
}

bool is_local_entity(const entity *e) {
    // The null test comes first: without a local player local_entity() is null too, and a null
    // entity would otherwise match it.
    return e && e == local_entity();
}

uint8_t clamp_byte(float v) {
    // Written as a negated comparison so that a NaN gives 0 as well. Fractions are dropped: 99.9
    // travels as 99, and anything from 255 up as 255.
    if (!(v > 0.0f)) return 0;
    return v >= 255.0f ? 255 : static_cast<uint8_t>(v);
}

bool continuous(const entity *e, bool alternate) {
    const weapon_info *wi = entity_weapon_class_get(e->ai.weapon);
    return wi && (wi->flags & (alternate ? WIF_ALT_CONTINUOUS_FIRE : WIF_CONTINUOUS_FIRE));
}

// The entity the record names: the client maps the server's handle; the
// server takes its own handle.
entity *record_entity(int32_t handle) {
    object *o = game_is_server() ? obj_from_handle(handle) : multi_obj_from_server_handle(handle);
    return o && o->type == OBJ_ENTITY ? static_cast<entity *>(o) : nullptr;
}

// Follows the firing flags of a received record: a record without OBJF_FIRING switches the weapon
// off, so a lost stop is made good by the next record.
void continuous_fire(entity *e, uint8_t flags) {
    int w = e->ai.weapon;
    if (!entity_weapon_class_get(w)) return;
    if (!(flags & OBJF_FIRING))
        entity_weapon_off(e->handle, w);
    else
        entity_weapon_on(e->handle, w, (flags & OBJF_ALT_FIRE) != 0);
}

void apply_weapon(entity *e, int8_t w) {
    // Nothing happens when the weapon is already in hand, because the server names it in each
    // record and selecting it again every time would restart the switch.
    if (!e || (e->flags & EF_DYING) || w < 0 || !entity_weapon_class_get(w) || w == e->ai.weapon)
        return;
    // The server's word stands even for a weapon this copy of the entity does not own yet: it is
    // added first, so that the selection below finds it owned.
    if (!ai_has_weapon(e->ai, w)) ai_add_weapon(e->ai, w, -1);
    if (e->player == local_player && w == weapon_fixed_type[WEAPON_REMOTE_CHARGE])
        fpgun_set_charge_in_hand(e->player);
    if (e->player) player_select_owned_weapon(e->player, w);
    e->ai.weapon = w;
}

void apply_life(entity *e, uint8_t life, uint8_t armour, uint8_t hits) {
    // Must come before the new values are stored, since a hit is recognised by life or armour
    // falling below the old ones. The server sends hits as nonzero only to the player whose body
    // this is.
    if (is_local_entity(e) && (life < e->life || armour < e->armor) && hits && e->player)
        player_add_damage_direction(e->player, hits);
    e->life = life;
    e->armor = armour;
}

} // namespace

// ---- the position block

void multi_pos_block_write(multi_writer &w, const multi_pos_block &b) {
    // The block takes 2 + 12 + 2 + 2 + 1 + 3 = 22 bytes, which is MULTI_POS_BLOCK; a changed field
    // changes that constant and the reader too.
    w.u16(b.stamp);
    w.f32(b.pos.x), w.f32(b.pos.y), w.f32(b.pos.z);
    // Pitch is scaled by 1/1.6 and heading by 1/6.3331857 into a signed 16-bit range; angles
    // beyond those limits are clamped, not wrapped. A pitch of 0.8 becomes 0.5, then 16383, and
    // reads back as about 0.79998.
    w.i16(static_cast<int16_t>(std::clamp(b.pitch * 0.625f, -1.0f, 1.0f) * 32767.0f));
    w.i16(static_cast<int16_t>(std::clamp(b.heading * 0.1578984f, -1.0f, 1.0f) * 32767.0f));
    w.u8(b.state);
    multi_velocity_write(w, b.velocity);
}

void multi_velocity_write(multi_writer &w, const vector &v) {
    // Example: (3, 0, -4) has speed 5 and direction (0.6, 0, -0.8), so the bytes are 76, 0 and 5 |
    // 0x80 = 0x85. They read back as about (2.99, 0, -4.01). The speed loses its fraction, so
    // anything slower than 1 arrives as standing still.
    float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    vector d = speed > 0.0f ? v * (1.0f / speed) : vector{0, 0, 0};
    w.u8(static_cast<uint8_t>(static_cast<int8_t>(d.x * 127.0f)));
    w.u8(static_cast<uint8_t>(static_cast<int8_t>(d.y * 127.0f)));
    // Seven bits hold the speed because bit 7 is needed for the sign of z.
    uint8_t s = static_cast<uint8_t>(std::clamp(speed, 0.0f, 127.0f));
    w.u8(static_cast<uint8_t>(s | (d.z < 0.0f ? 0x80 : 0)));
}

bool multi_pos_block_read(multi_reader &r, multi_pos_block *b) {
    b->stamp = r.u16();
    b->pos.x = r.finite_f32();
    b->pos.y = r.finite_f32();
    b->pos.z = r.finite_f32();
    b->pitch = static_cast<float>(r.i16()) / 32767.0f * 1.6f;
    b->heading = static_cast<float>(r.i16()) / 32767.0f * 6.3331857f;
    b->state = r.u8();
    b->velocity = multi_velocity_read(r);
    // The values are stored as they are read, so after a false return the block may be half filled
    // and must not be used.
    return r.ok();
}

vector multi_velocity_read(multi_reader &r) {
    float x = static_cast<float>(static_cast<int8_t>(r.u8())) / 127.0f;
    float y = static_cast<float>(static_cast<int8_t>(r.u8())) / 127.0f;
    uint8_t s = r.u8();
    // The two bytes can describe a direction longer than 1, such as 127 and 127, which gives 1 - 1
    // - 1 = -1; the max keeps the square root from a negative number.
    float z = std::sqrt(std::max(0.0f, 1.0f - x * x - y * y));
    if (s & 0x80) z = -z;
    return vector{x, y, z} * static_cast<float>(s & 0x7F);
}

// ---- the handle map

void multi_server_handle_map_set(int32_t server_handle, int32_t local_handle) {
    int i = map_index(server_handle);
    if (i < 0) return;
    handle_map[i] = local_handle;
    // The object remembers the server's handle as well. multi_obj_from_server_handle compares it,
    // and a client's own updates are sent under it.
    if (object *o = obj_from_handle(local_handle)) o->net_int = server_handle;
}

int32_t multi_local_handle_from_server(int32_t server_handle) {
    // Looks only at the slot, so the result may belong to another server handle with the same low
    // bits. Callers that need the very object use multi_obj_from_server_handle.
    int i = map_index(server_handle);
    return i < 0 ? -1 : handle_map[i];
}

object *multi_obj_from_server_handle(int32_t server_handle) {
    object *o = obj_from_handle(multi_local_handle_from_server(server_handle));
    // The comparison rejects a slot since taken over by another handle, and a local object that is
    // not the server's.
    return o && o->net_int == server_handle ? o : nullptr;
}

void multi_obj_level_init() {
    std::fill(std::begin(handle_map), std::end(handle_map), -1);
    client_send_due = -1;
}

// ---- state bits

void multi_entity_state_bits(entity *e, uint8_t *bits, bool compute) {
    // Works in two directions: with compute the entity's present bits are written to *bits,
    // without it the entity is brought to the bits given. In both cases the present state is
    // gathered first.
    uint8_t now = 0;
    if (e->flags & EF_HOLSTERED) now |= OBJS_HOLSTERED;
    if (entity_weapon_class_get(e->ai.weapon) && entity_weapon_toggle_is_on(e, e->ai.weapon))
        now |= OBJS_TOGGLE;
    if (e->flags & EF_CROUCHING) now |= OBJS_CROUCHING;
    if (e->player && e->player->fp_zoomed) now |= OBJS_ZOOMED;
    if (compute) {
        *bits = now;
        return;
    }
    // Only differing bits act, so repeated updates do not restart a holster or toggle. With now
    // 0x01 and 0x04 received, diff is 0x05: the weapon is unholstered and crouching flips on.
    uint8_t diff = now ^ *bits;
    if (diff & OBJS_HOLSTERED)
        (*bits & OBJS_HOLSTERED) ? entity_holster_weapon(e) : entity_unholster_weapon(e);
    if ((diff & OBJS_TOGGLE) && entity_weapon_class_get(e->ai.weapon))
        (*bits & OBJS_TOGGLE) ? entity_weapon_toggle_on(e, e->ai.weapon)
                              : entity_weapon_toggle_off(e, e->ai.weapon);
    // Flipping is enough here, because the bit is in diff only when the flag is wrong.
    if (diff & OBJS_CROUCHING) e->flags ^= EF_CROUCHING;
    if (e->player) e->player->fp_zoomed = (*bits & OBJS_ZOOMED) != 0;
}

uint8_t multi_powerup_bits_get(entity *e) {
    uint8_t b = 0;
    if (e->flags2 & EF2_DAMAGE_AMP) b |= OBJP_DAMAGE_AMP;
    if (e->flags2 & EF2_INVULNERABLE) b |= OBJP_INVULNERABLE;
    if (e->flags2 & EF2_NANO_POWERUP) b |= OBJP_NANO_SHIELD;
    return b;
}

// Only a change switches: the amplifier and invulnerability sound as they
// come on, as on the server.
void multi_powerup_bits_apply(entity *e, uint8_t bits) {
    auto set = [&](uint8_t bit, uint32_t flag, void (*on)(entity *), void (*off)(entity *)) {
        // Both sides are turned into bool because the wire bit and the entity flag are different
        // masks and cannot be compared directly.
        if (bool(bits & bit) != bool(e->flags2 & flag)) (bits & bit ? on : off)(e);
    };
    set(OBJP_DAMAGE_AMP, EF2_DAMAGE_AMP, entity_damage_amp_on, entity_damage_amp_off);
    set(OBJP_INVULNERABLE, EF2_INVULNERABLE, entity_invulnerable_on, entity_invulnerable_off);
    set(OBJP_NANO_SHIELD, EF2_NANO_POWERUP, entity_nano_powerup_on, entity_nano_powerup_off);
}

// Both arrays need room for NET_VIEW_TIMES entries. Each time is the moment at which the other
// body is being shown here, or the present time when it has no motion record.
int multi_view_times_capture(uint8_t *ids, uint16_t *times) {
    int n = 0;
    // The ring is walked once by count: a skipped last player must not
    // send the walk round again.
    player *p = player_list;
    for (int i = 0, count = game_player_count(); p && i < count && n < NET_VIEW_TIMES;
         ++i, p = p->next) {
        if (p == local_player || !p->net) continue;
        entity *e = entity_from_handle(p->entity_handle);
        net_motion *m = net_motion_of(e);
        if (!e) continue;
        ids[n] = p->net->net_id;
        times[n++] = m ? m->clock : static_cast<uint16_t>(net_motion_now_ms());
    }
    return n;
}

void multi_view_times_pack(multi_writer &w, const net_motion *m) {
    // Without a record a count of 0 is still written, since the reader expects a count whenever
    // OBJF_VIEW_TIMES is set.
    int n = m ? std::min(m->view_count, NET_VIEW_TIMES) : 0;
    w.u8(static_cast<uint8_t>(n));
    for (int i = 0; i < n; ++i) {
        w.u8(m->view_ids[i]);
        w.u16(m->view_times[i]);
    }
}

void multi_view_times_unpack(multi_reader &r, net_motion *m) {
    int n = r.u8();
    if (m) m->view_count = 0;
    // The entries are read even when there is no record to keep them or it is full; otherwise the
    // fields after the list would be read from the wrong place.
    for (int i = 0; i < n && r.ok(); ++i) {
        uint8_t id = r.u8();
        uint16_t t = r.u16();
        if (m && r.ok() && m->view_count < NET_VIEW_TIMES) {
            m->view_ids[m->view_count] = id;
            m->view_times[m->view_count++] = t;
        }
    }
    if (m) m->view_stamp = net_motion_now_ms();
}

// ---- sending

uint8_t multi_obj_update_choose_fields(player *to, entity *e) {
    // From the server a quiet entity gets 0xA5 (position, weapon, life, power-ups), or 0xA4 when
    // it is the receiver's own body. A client holding down a continuous primary weapon sends 0x49,
    // plus OBJF_LOSS when that is due.
    uint8_t f = OBJF_POSITION;
    const bool server = game_is_server();
    int w = e->ai.weapon;
    bool alt = (e->ai.flags & AI_FLAG_ALT_FIRE) != 0;
    // The class check stands first so that w indexes weapon_on only when it names a weapon.
    if (entity_weapon_class_get(w) && continuous(e, alt) && e->ai.weapon_on[w]) {
        if (!server) f |= OBJF_VIEW_TIMES;
        f |= OBJF_FIRING;
        if (alt) f |= OBJF_ALT_FIRE;
    }
    if (!server) {
        net_player *n = multi_local_net();
        // The loss count goes out when its window has run out, or when no window has been started.
        if (n &&
            (n->stats.loss_window_due < 0 || multi_due(n->stats.loss_window_due, multi_now_ms())))
            f |= OBJF_LOSS;
    } else {
        f |= OBJF_WEAPON | OBJF_LIFE | OBJF_POWERUPS;
        // A player's own body is moved and fired by that player's client, so the server does not
        // send these back to it.
        if (to && to->entity_handle == e->handle)
            f &= static_cast<uint8_t>(~(OBJF_POSITION | OBJF_ALT_FIRE | OBJF_FIRING));
    }
    return f;
}

int multi_obj_update_pack(player *to, entity *e, multi_writer &w) {
    uint8_t f = multi_obj_update_choose_fields(to, e);
    if (!f) return 0;
    int start = w.size();
    const bool server = game_is_server();
    // Handles on the wire are always the server's: its own handle directly, a client's through
    // net_int.
    w.u32(static_cast<uint32_t>(server ? e->handle : e->net_int));
    w.u8(f);
    multi_pos_block b;
    net_motion *m = net_motion_of(e);
    // A body driven from elsewhere is passed on as its newest motion sample with the original
    // stamp, not stamped anew, so that the receivers see the sender's timing.
    bool relayed = m && !is_local_entity(e) && m->count > 0;
    if (relayed) {
        int i = m->count - 1;
        b.pos = m->pos[i];
        b.pitch = m->view[i].x;
        b.heading = m->body[i].y;
        b.stamp = m->stamp[i];
    } else {
        b.pos = e->pos;
        b.pitch = e->motion.head.pitch;
        b.heading = e->motion.angles.heading;
        b.stamp = static_cast<uint16_t>(net_motion_now_ms());
    }
    b.velocity = e->physics_info.velocity;
    if (f & OBJF_POSITION) {
        multi_entity_state_bits(e, &b.state, true);
        multi_pos_block_write(w, b);
    }
    // The byte is written for entities that are not players too, as 0, because the flag promises
    // it.
    if (f & OBJF_POWERUPS)
        w.u8(player_from_entity_handle(e->handle) ? multi_powerup_bits_get(e) : 0);
    if (f & OBJF_VIEW_TIMES) multi_view_times_pack(w, m);
    if (f & OBJF_LOSS) {
        net_player *n = multi_local_net();
        w.u16(static_cast<uint16_t>(n ? n->stats.loss[MULTI_LOSS_UPDATES_RECEIVED] : 0));
        // Packing has a side effect: the count starts again from here, so a record packed with
        // OBJF_LOSS has to be sent.
        if (n) multi_stats_reset_loss_window(n->stats);
    }
    if (f & OBJF_WEAPON) w.u8(static_cast<uint8_t>(static_cast<int8_t>(e->ai.weapon)));
    if (f & OBJF_LIFE) {
        w.u8(clamp_byte(e->life));
        w.u8(clamp_byte(e->armor));
        w.u8(to && to->entity_handle == e->handle ? game_player_damage_directions(to) : 0);
    }
    // The local body's motion record gets the same position and stamp as were sent, so both sides
    // speak of the same moment.
    if (m && is_local_entity(e) && (f & OBJF_POSITION))
        net_motion_push(*m, e, b.pos, net_motion_body_angles(e), net_motion_view_angles(e),
                        b.velocity, vector{0, 0, 0}, b.stamp);
    return w.size() - start;
}

void multi_send_obj_update() {
    if (!game_in_netgame() || game_is_server() || !local_player) return;
    entity *e = local_entity();
    // Until the server's handle for this body is known there is no name to send it under.
    if (!e || e->net_int == -1) return;
    int32_t now = net_motion_now_ms();
    if (client_send_due >= 0 && !multi_due(client_send_due, now)) return;
    client_send_due = multi_ms_after(now, MULTI_CLIENT_UPDATE_MS);
    multi_writer w(MULTI_MSG_OBJ_UPDATE);
    multi_obj_update_pack(nullptr, e, w);
    w.u32(MULTI_OBJ_END);
    int n = w.finish();
    multi_send_unreliable(local_player, w.data(), n);
}

void multi_server_send_obj_updates() {
    int32_t now = multi_now_ms();
    player *p = player_list;
    for (int i = 0, n = game_player_count(); i < n; ++i, p = p->next) {
        if (p == local_player || !p->net) continue;
        net_player &np = *p->net;
        // A negative due time counts as due at once. The time moves on only after the allowance
        // check below, so a refused update stays due.
        if (np.update_due >= 0 && !multi_due(np.update_due, now)) continue;
        // An update held back for want of allowance goes at the first frame
        // that can pay for it: the most its first datagram may take.
        const int price = std::min(multi_obj_update_estimate(p), MULTI_BUFFER_SIZE) + 1;
        if (!multi_send_affordable(np, now, price)) continue;
        np.update_due =
            multi_ms_after(now, std::max(np.update_interval, MULTI_MIN_UPDATE_INTERVAL_MS));
        auto w = std::make_unique<multi_writer>(MULTI_MSG_OBJ_UPDATE);
        for (object *o = obj_type_first(OBJ_ENTITY); o; o = obj_type_next(o)) {
            entity *e = static_cast<entity *>(o);
            if ((e->flags & EF_DYING) || (o->flags & OF_DEAD)) continue;
            // Each record is packed on its own first: its length must be known before deciding
            // whether it still fits in the current datagram.
            multi_writer rec(MULTI_MSG_OBJ_UPDATE);
            int len = multi_obj_update_pack(p, e, rec);
            if (!len) continue;
            // The 4 bytes kept free are for the end marker. A full datagram is closed and sent,
            // and the record opens the next one, so no record is split.
            if (w->size() + len > MULTI_BUFFER_SIZE - 4) {
                w->u32(MULTI_OBJ_END);
                int k = w->finish();
                multi_send_unreliable(p, w->data(), k);
                w = std::make_unique<multi_writer>(MULTI_MSG_OBJ_UPDATE);
            }
            // The scratch writer has a message header of its own, which is skipped; only the
            // record is copied.
            for (int k = MULTI_HEADER_SIZE; k < rec.size(); ++k)
                w->u8(rec.data()[k]);
        }
        w->u32(MULTI_OBJ_END);
        int k = w->finish();
        multi_send_unreliable(p, w->data(), k);
    }
}

int multi_obj_update_estimate(player *) {
    int n = 0;
    player *p = player_list;
    for (int i = 0, c = game_player_count(); i < c; ++i, p = p->next)
        if (entity_from_handle(p->entity_handle)) ++n;
    // 32 bytes for each player with a body, and 30 for each started 512, less 22. Four bodies give
    // 128 + 30 - 22 = 136; twenty give 640 + 60 - 22 = 678.
    int total = 32 * n;
    return total + 30 * ((total + 511) / 512) - 22;
}

void multi_set_update_interval(player *p) {
    if (!p || !p->net) return;
    int estimate = multi_obj_update_estimate(p);
    int budget = multi_send_budget(*p->net);
    // The time in milliseconds in which the budget pays for one update. With a budget of 4000, an
    // estimate of 678 gives 169 ms, while 136 gives 34 ms and is raised to the minimum of 85.
    int interval =
        static_cast<int>(static_cast<float>(estimate) / static_cast<float>(budget) * 1000.0f);
    p->net->update_interval = std::max(interval, MULTI_MIN_UPDATE_INTERVAL_MS);
}

void multi_send_obj_kill(object *o) {
    if (!o || !game_in_netgame() || !game_is_server()) return;
    multi_writer w(MULTI_MSG_OBJ_KILL);
    w.u32(static_cast<uint32_t>(o->handle));
    w.f32(o->life);
    player *killer = nullptr;
    uint8_t victim = MULTI_NO_NET_ID;
    // -1 tells the client to leave the death action alone, as for objects that are not entities.
    int16_t anim = -1;
    if (o->type == OBJ_ENTITY) {
        entity *e = static_cast<entity *>(o);
        killer = player_from_entity_handle(e->killer_handle);
        player *owner = player_from_entity_handle(e->handle);
        if (owner && owner->net) victim = owner->net->net_id;
        anim = static_cast<int16_t>(e->death_action);
    }
    w.u8(killer && killer->net ? killer->net->net_id : MULTI_NO_NET_ID);
    w.u8(victim);
    w.i16(anim);
    int n = w.finish();
    multi_broadcast_reliable(w.data(), n);
}

// ---- receiving

void multi_handle_obj_update(multi_reader &r, const multi_msg_in &m) {
    const bool server = game_is_server();
    if (!server) multi_server_update_received();
    // Stays null on a client, and on a server when the sender is unknown or has no body; the
    // server then applies no record.
    entity *own = server && m.sender ? entity_from_handle(m.sender->entity_handle) : nullptr;
    while (r.ok() && r.left() >= 4) {
        uint32_t handle = r.u32();
        if (handle == MULTI_OBJ_END) break;
        uint8_t f = r.u8();
        // May be null for an entity not known here. The record's fields are still read in full, so
        // that the next record starts at the right place.
        entity *e = record_entity(static_cast<int32_t>(handle));
        // A client speaks only for its own body.
        if (server && e != own) e = nullptr;
        const bool local = is_local_entity(e);
        multi_pos_block b;
        if (f & OBJF_POSITION) {
            if (!multi_pos_block_read(r, &b)) break;
            if (e && !local) multi_entity_state_bits(e, &b.state, false);
        }
        uint8_t powerups = (f & OBJF_POWERUPS) ? r.u8() : 0;
        if (f & OBJF_VIEW_TIMES) multi_view_times_unpack(r, net_motion_of(e));
        uint16_t received = (f & OBJF_LOSS) ? r.u16() : 0;
        int8_t weapon = (f & OBJF_WEAPON) ? static_cast<int8_t>(r.u8()) : -1;
        uint8_t life = 0, armour = 0, hits = 0;
        if (f & OBJF_LIFE) life = r.u8(), armour = r.u8(), hits = r.u8();
        // Firing, weapon, life and motion are applied only after the whole record has been read.
        if (!r.ok()) break;

        if (e && !local) continuous_fire(e, f);
        if ((f & OBJF_LOSS) && server && m.sender && m.sender->net) {
            net_player &n = *m.sender->net;
            int sent = n.stats.loss[MULTI_LOSS_UPDATES_SENT];
            // With 20 updates sent and 18 received the loss is 0.1. The clamp covers counts that
            // do not line up: 22 received of 20 would give -0.1.
            float loss =
                sent > 0 ? 1.0f - static_cast<float>(received) / static_cast<float>(sent) : 0.0f;
            n.packet_loss = std::clamp(loss, 0.0f, 1.0f);
            multi_stats_reset_loss_window(n.stats);
        }
        // Weapons, life, armour and power-ups are the server's to say.
        if (!server && e) {
            if (f & OBJF_POWERUPS) multi_powerup_bits_apply(e, powerups);
            if (f & OBJF_WEAPON) apply_weapon(e, weapon);
            if (f & OBJF_LIFE) apply_life(e, life, armour, hits);
        }
        // The local body is left out: its position is decided here and must not be pulled back by
        // an older one.
        if (e && !local && (f & OBJF_POSITION)) {
            if (net_motion *nm = net_motion_of(e))
                net_motion_push(*nm, e, b.pos, vector{0, b.heading, 0}, vector{b.pitch, 0, 0},
                                b.velocity, vector{0, 0, 0}, b.stamp);
            else
                e->pos = b.pos, e->physics_info.velocity = b.velocity;
        }
    }
    if (!r.ok()) multi_refuse(m, "obj_update");
}

void multi_handle_obj_kill(multi_reader &r, const multi_msg_in &m) {
    int32_t handle = static_cast<int32_t>(r.u32());
    float life = r.finite_f32();
    uint8_t killer = r.u8();
    // The victim's id is read only to step over it; the handle already names the object.
    r.u8();
    int16_t anim = r.i16();
    if (!r.ok()) return multi_refuse(m, "obj_kill");
    object *o = multi_obj_from_server_handle(handle);
    if (!o) return;
    // A kill notice must leave the object without life, so a positive value is cut to 0, while -20
    // stays as it is.
    o->life = std::min(life, 0.0f);
    o->flags |= OF_SERVER_KILLED;
    // The obituary here names the killer the server counted.
    o->net_byte = killer;
    player *k = killer == MULTI_NO_NET_ID ? nullptr : multi_player_find_by_id(killer);
    if (o->type == OBJ_ENTITY) {
        entity *e = static_cast<entity *>(o);
        e->killer_handle = k ? k->entity_handle : -1;
        // The action comes from the network, so it is kept only within the range of known actions.
        if (anim >= 0 && anim < ENTITY_NUM_ACTIONS) e->death_action = anim;
    }
}

void multi_handle_obj_damage(multi_reader &r, const multi_msg_in &m) {
    int32_t target = static_cast<int32_t>(r.u32());
    float damage = r.finite_f32();
    int32_t source = static_cast<int32_t>(r.u32());
    uint32_t type = r.u32();
    if (!r.ok()) return multi_refuse(m, "obj_damage");
    object *o = multi_obj_from_server_handle(target);
    if (!o || damage <= 0.0f) return;
    // Only the low byte of the type counts: 0x103 is taken as 3. The source goes through the
    // handle map as well, and is -1 when it has no slot.
    obj_apply_damage(o->handle, damage, multi_local_handle_from_server(source),
                     static_cast<int>(type & 0xFF), nullptr, -1, false);
}

// ---- the hooks

void multi_obj_install() {
    // Hands networked entities' movement and turning to the net_motion code, the same that
    // multi_handle_obj_update pushes its samples into.
    HOOK(obj_phys, entity_net_move, net_motion_apply_position);
    HOOK(obj_phys, entity_net_rotate, net_motion_apply_angles);
}
