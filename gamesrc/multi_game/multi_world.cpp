/*
 * Keeps craters, glass, clutter, remote charges and items on the clients in step with the server,
 * both in play and for a joining player. The senders pack the server's state into messages; each
 * handler reads its message, refuses one that does not fit, and changes the world only on a
 * client. Items are known by server handles, which multi_handle_item_create maps to local ones, so
 * it must come before any pickup or respawn of that item. Craters that fail to replay are counted
 * in ws until multi_world_state_done decides whether to go on, reload or leave.
 * multi_world_install ties the senders to game code through hooks.
 */
#include "gamesrc/multi_game/multi_world.h"

#include "g_solid/delvecut.h"
#include "g_solid/types.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/effects/delvecut_debris.h"
#include "gamesrc/effects/glass.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/item/item.h"
#include "gamesrc/item/item_hooks.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_game/multi_join.h"
#include "gamesrc/multi_game/multi_obj.h"
#include "gamesrc/object/obj_frame.h"
#include "gamesrc/player/player.h"
#include "gamesrc/entity/weapon_class.h"
#include "gamesrc/weapon/weapon_obj.h"
#include "ysdk/console/console.h"
#include "ysdk/os/hook.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace {

// Words of the crater request in the order of each payload.
constexpr int BOOLEAN_ORDER[MULTI_CRATER_WORDS] = {
    0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 1, 19, 20, 21, 22, 23, 24};
// Word 14, the flags, is absent: 24 words of 4 bytes make the 96 of MULTI_PREGAME_BOOLEAN_SIZE.
// The receiver fills that word itself. Sender and receiver both walk these tables, so a changed
// order changes the message format.
constexpr int PREGAME_ORDER[MULTI_PREGAME_BOOLEAN_SIZE / 4] = {
    2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0, 15, 16, 17, 18, 1, 19, 20, 21, 22, 23, 24};

// Upper bound in bytes for one message of remote charges, header and count byte included.
constexpr int REMOTE_CHARGE_MESSAGE_LIMIT = 509;

// The two counters live for different spans: replay_failures starts over with each transfer, while
// attempts carries on across transfers until one succeeds or the client gives up.
struct world_state {
    int replay_failures = 0; // craters of this transfer not replayed
    int attempts = 0;        // transfers that came with a failure
};
world_state ws;

// This test and client_side are both false outside a netgame, so the code they guard does nothing
// in single player.
bool server_side() {
    return game_in_netgame() && game_is_server();
}

bool client_side() {
    return game_in_netgame() && !game_is_server();
}

void send_to(player *to, const multi_writer &w, int n) {
    if (to)
        multi_send_reliable(to, w.data(), n);
    else
        multi_broadcast_reliable(w.data(), n);
}

void put_vec(multi_writer &w, const vector &v) {
    w.f32(v.x), w.f32(v.y), w.f32(v.z);
}

// Reports nothing itself; callers read their fields first and then test r.ok() before using the
// vector.
vector get_vec(multi_reader &r) {
    vector v;
    v.x = r.finite_f32();
    v.y = r.finite_f32();
    v.z = r.finite_f32();
    return v;
}

void report_replay_failure(const char *why) {
    ws.replay_failures++;
    console_printf("Crater %d of the game state could not be replayed (%s)\n", ws.replay_failures,
                   why);
}

} // namespace

// ---- craters

void multi_crater_words(const delvecut_request &req, uint32_t w[MULTI_CRATER_WORDS]) {
    auto f = [](float v) { return std::bit_cast<uint32_t>(v); };
    const float floats[] = {req.pos.x,         req.pos.y,         req.pos.z,
                            req.orient.rvec.x, req.orient.rvec.y, req.orient.rvec.z,
                            req.orient.uvec.x, req.orient.uvec.y, req.orient.uvec.z,
                            req.orient.fvec.x, req.orient.fvec.y, req.orient.fvec.z};
    w[0] = static_cast<uint32_t>(req.shape);
    w[1] = static_cast<uint32_t>(req.room);
    for (int i = 0; i < 12; i++)
        w[2 + i] = f(floats[i]);
    w[14] = req.flags;
    w[15] = f(req.scale);
    const vector tail[] = {req.normal, req.stretch_a, req.stretch_b};
    // Three words for each vector: the normal takes 16 to 18, stretch_a 19 to 21 and stretch_b 22
    // to 24.
    for (int i = 0; i < 3; i++) {
        w[16 + 3 * i] = f(tail[i].x);
        w[17 + 3 * i] = f(tail[i].y);
        w[18 + 3 * i] = f(tail[i].z);
    }
}

bool multi_crater_from_words(const uint32_t w[MULTI_CRATER_WORDS], delvecut_request *req) {
    float v[MULTI_CRATER_WORDS];
    // Words 0 and 1 are integers and are skipped, so v[0] and v[1] stay unset and must not be
    // read. Word 14 is flags, whose bits may look like a NaN, so it is exempt from the finite
    // test. All checks come before the first write, so a refused request leaves *req untouched.
    for (int i = 2; i < MULTI_CRATER_WORDS; i++) {
        v[i] = std::bit_cast<float>(w[i]);
        if (i != 14 && !std::isfinite(v[i])) return false;
    }
    req->shape = static_cast<int32_t>(w[0]);
    req->room = static_cast<int32_t>(w[1]);
    req->pos = {v[2], v[3], v[4]};
    req->orient = matrix{{v[5], v[6], v[7]}, {v[8], v[9], v[10]}, {v[11], v[12], v[13]}};
    req->flags = w[14];
    req->scale = v[15];
    req->normal = {v[16], v[17], v[18]};
    req->stretch_a = {v[19], v[20], v[21]};
    req->stretch_b = {v[22], v[23], v[24]};
    return true;
}

// The room is tested here because multi_handle_boolean indexes the solid's rooms with it directly.
// With no level loaded there is no solid, and every request is invalid.
bool multi_crater_valid(const delvecut_request &req) {
    const g_solid *s = level_solid();
    return delvecut_get_cutter(req.shape) && s && req.room >= 0 && req.room < s->rooms.count &&
           req.scale > 0.0f;
}

// The message is built once and the same bytes go to each remote player who has finished joining.
// The walk over player_list is bounded by the player count and not by a null link, so that count
// must match the list.
void multi_send_boolean(const delvecut_request &req) {
    if (!server_side()) return;
    uint32_t words[MULTI_CRATER_WORDS];
    multi_crater_words(req, words);
    multi_writer w(MULTI_MSG_BOOLEAN);
    for (int i : BOOLEAN_ORDER)
        w.u32(words[i]);
    const int n = w.finish();
    player *p = player_list;
    for (int i = 0, count = game_player_count(); i < count; ++i, p = p->next) {
        // A player still joining gets the crater with the stored ones.
        if (p == local_player || !p->net || p->net->socket == -1 ||
            p->net->state_step != MULTI_STATE_DONE)
            continue;
        multi_send_reliable(p, w.data(), n);
    }
}

// Checks come before the role test, so a malformed message is refused on any machine. On a client
// the debris is created at once, sized by the cutter's radius times the scale, while the cut
// itself is only queued; stored craters are instead cut to the end inside their handler.
void multi_handle_boolean(multi_reader &r, const multi_msg_in &m) {
    uint32_t words[MULTI_CRATER_WORDS] = {};
    for (int i : BOOLEAN_ORDER)
        words[i] = r.u32();
    delvecut_request req;
    if (!r.ok() || !multi_crater_from_words(words, &req) || !multi_crater_valid(req)) {
        multi_refuse(m, "a crater with a bad cutter, room or number");
        return;
    }
    if (!client_side()) return;
    const g_solid *cutter = delvecut_get_cutter(req.shape);
    delvecut_debris_create(req.pos, req.scale * cutter->radius, req.normal,
                           delvecut_crater_texture(req.flags), level_solid()->rooms.data[req.room]);
    delvecut_queue_crater(req);
}

// Sends the stored craters one per message, in the order they were made. Later cuts work on
// geometry left by earlier ones, so the client has to replay them in the same order.
void multi_send_pregame_boolean(player *p) {
    for (int c = 0, n = delvecut_get_num_made(); c < n; c++) {
        uint32_t words[MULTI_CRATER_WORDS];
        multi_crater_words(*delvecut_get_made(c), words);
        multi_writer w(MULTI_MSG_PREGAME_BOOLEAN);
        for (int i : PREGAME_ORDER)
            w.u32(words[i]);
        multi_send_reliable(p, w.data(), w.finish());
    }
}

void multi_handle_pregame_boolean(multi_reader &r, const multi_msg_in &m) {
    uint32_t words[MULTI_CRATER_WORDS] = {};
    for (int i : PREGAME_ORDER)
        words[i] = r.u32();
    // Loose pieces and pushing are left out of a replay; scorch marks stay.
    words[14] = DELVECUT_QUIET;
    delvecut_request req;
    if (!r.ok() || !multi_crater_from_words(words, &req) || !multi_crater_valid(req)) {
        multi_refuse(m, "a stored crater with a bad cutter, room or number");
        // A refused crater counts as a failure just like a cut that did not work, since either way
        // the client's level now lacks it.
        if (client_side()) report_replay_failure("refused");
        return;
    }
    if (!client_side()) return;
    // Only one crater is worked on at a time, so one still under way is completed before the next
    // starts. The loop below then runs every step at once instead of spreading them over frames.
    if (delvecut_is_busy()) delvecut_finish_crater();
    delvecut_start_crater(req);
    while (delvecut_do_crater_step()) {
    }
    if (!delvecut_last_crater_made()) report_replay_failure("the cut failed");
}

void multi_world_transfer_start() {
    ws.replay_failures = 0;
}

void multi_world_forget() {
    ws = world_state{};
}

int multi_crater_replay_failures() {
    return ws.replay_failures;
}

// Failures are cleared on each call, but attempts adds up. With MULTI_STATE_ATTEMPTS at 3, the
// first and second failed transfers (attempts 1 and 2) reload the level, and the third leaves the
// game. Without a local net record there is no one to ask again for, so it gives up at once and
// sends no leave.
bool multi_world_state_done() {
    if (ws.replay_failures == 0) {
        ws.attempts = 0;
        return true;
    }
    ws.replay_failures = 0;
    net_player *n = multi_local_net();
    if (++ws.attempts >= MULTI_STATE_ATTEMPTS || !n) {
        ws.attempts = 0;
        console_printf("The level's craters could not be replayed: leaving the game\n");
        if (n) multi_client_leave(n->net_id, MULTI_LEAVE_STATE_TIMEOUT);
        return false;
    }
    console_printf("Asking the server for the game state again\n");
    // A fresh copy of the level, then a new request from the wait state.
    n->state_step = MULTI_STATE_NONE;
    level_request_load(level.current_file_name, "");
    gameseq_set_state(GS_LOAD_LEVEL, true);
    return false;
}

// Each corner's x, y and z are chained through mix, so swapping coordinates changes the result;
// corner hashes are then summed into a face, and mixed face hashes into the total. Sums do not
// depend on order, and unsigned wraparound is harmless. Rounding hides tiny differences: 2.0003 *
// 1024 is about 2048.3 and becomes 2048, the same as 2.0. No solid gives 0.
uint32_t multi_solid_hash(const g_solid *s) {
    if (!s) return 0;
    // Order-free over faces and corners: the same surface cut in another
    // order lists its faces otherwise. Positions count to 1/1024 unit.
    auto mix = [](uint32_t h) {
        h ^= h >> 16;
        h *= 0x7feb352dU;
        h ^= h >> 15;
        h *= 0x846ca68bU;
        h ^= h >> 16;
        return h;
    };
    uint32_t total = static_cast<uint32_t>(s->faces.count);
    for (const g_face *f = s->faces.first; f; f = f->solid_next) {
        uint32_t face = 0;
        const g_face_vertex *c = f->corners;
        int corners = 0;
        do {
            // A face without corners still counts, with a corner sum of 0. The 4096 limit ends the
            // walk if the ring never comes back to its first corner.
            if (!c) break;
            uint32_t h = 0x9e3779b9U;
            for (float v : {c->vertex->pos.x, c->vertex->pos.y, c->vertex->pos.z})
                h = mix(h ^ static_cast<uint32_t>(std::lround(v * 1024.0f)));
            face += h;
            corners++;
            c = c->next;
        } while (c != f->corners && corners < 4096);
        // The corner count goes in before mixing, and mixing each face before the sum keeps
        // corners from being traded between faces without changing the hash.
        total += mix(face ^ static_cast<uint32_t>(corners));
    }
    return total;
}

// ---- glass

void multi_send_pregame_glass(player *p) {
    const int n = glass_pane_count();
    if (n <= 0) return;
    multi_writer w(MULTI_MSG_PREGAME_GLASS);
    const uint8_t *bits = glass_intact_bits();
    for (int i = 0; i < (n + 7) / 8; i++)
        w.u8(bits[i]);
    multi_send_reliable(p, w.data(), w.finish());
}

void multi_handle_pregame_glass(multi_reader &r, const multi_msg_in &m) {
    // The client's own pane table sizes the bits; another count means
    // another level.
    const int bytes = (glass_pane_count() + 7) / 8;
    if (bytes == 0 || r.left() != bytes) {
        multi_refuse(m, "glass bits that do not fit the level's panes");
        return;
    }
    uint8_t bits[(GLASS_MAX_PANES + 7) / 8];
    // The length was matched above, so each read has a byte behind it. The bits are read on any
    // machine but applied on a client only.
    for (int i = 0; i < bytes; i++)
        bits[i] = r.u8();
    if (client_side()) glass_apply_intact_bits(bits, bytes);
}

// ---- remote charges

namespace {

// A weapon object whose class cannot be found counts as no remote charge.
bool is_remote_charge(const weapon_obj *w) {
    const weapon_info *wi = weapon_obj_class(w);
    return wi && (wi->flags & WIF_REMOTE_CHARGE);
}

} // namespace

// Gathers records in w and sends them in batches, as many messages as the limit calls for. The
// number in a batch is known only when it is full, which is why flush copies the records behind a
// count byte.
void multi_send_pregame_remote_charge(player *p) {
    if (!server_side()) return;
    multi_writer w(MULTI_MSG_PREGAME_REMOTE_CHARGE);
    int in_message = 0;
    auto flush = [&] {
        // An empty batch is not sent, because the handler refuses a count of 0. This also covers a
        // level with no charges at all.
        if (in_message == 0) return;
        // The count byte leads the records: the message is written again
        // with it in front.
        multi_writer out(MULTI_MSG_PREGAME_REMOTE_CHARGE);
        out.u8(static_cast<uint8_t>(in_message));
        const int n = w.finish();
        // Starts past w's own header, since out already has one; only the records are copied.
        for (int i = MULTI_HEADER_SIZE; i < n; i++)
            out.u8(w.data()[i]);
        multi_send_reliable(p, out.data(), out.finish());
        w = multi_writer(MULTI_MSG_PREGAME_REMOTE_CHARGE);
        in_message = 0;
    };
    for (object *o = obj_type_first(OBJ_WEAPON); o; o = obj_type_next(o)) {
        weapon_obj *c = weapon_from_handle(o->handle);
        if (!c || (c->flags & OF_DEAD) || !is_remote_charge(c)) continue;
        // Tests whether one more record would still fit, and sends the batch before writing it if
        // not. Seven records take 7 * 71 = 497 bytes and eight take 568, so a message never holds
        // more than seven.
        if (MULTI_HEADER_SIZE + 1 + (in_message + 1) * MULTI_REMOTE_CHARGE_RECORD >
            REMOTE_CHARGE_MESSAGE_LIMIT)
            flush();
        // Field order and sizes must match the handler's reads and MULTI_REMOTE_CHARGE_RECORD.
        // Four words, four vectors and the physics flags take 16 + 48 + 4 = 68 bytes, which leaves
        // 3 of the 71 for the velocity.
        w.u32(c->proj_flags);
        w.i32(c->stuck_to);
        w.i32(c->parent_handle);
        w.f32(c->lifetime_left);
        put_vec(w, c->pos);
        put_vec(w, c->orient.fvec);
        put_vec(w, c->stuck_pos);
        put_vec(w, c->stuck_orient.fvec);
        w.u32(c->physics_info.flags);
        multi_velocity_write(w, c->physics_info.velocity);
        in_message++;
    }
    // Sends the last, partly filled batch.
    flush();
}

void multi_handle_pregame_remote_charge(multi_reader &r, const multi_msg_in &m) {
    const int count = r.u8();
    // The length must be exactly the counted records, so two charges need 142 bytes after the
    // count byte. A cut or padded message is refused before anything is created.
    if (!r.ok() || count == 0 || r.left() != count * MULTI_REMOTE_CHARGE_RECORD) {
        multi_refuse(m, "remote charges that do not fit the message");
        return;
    }
    for (int i = 0; i < count; i++) {
        const uint32_t proj_flags = r.u32();
        const int32_t host = r.i32();
        const int32_t owner = r.i32();
        const float life = r.finite_f32();
        const vector pos = get_vec(r);
        const vector fvec = get_vec(r);
        const vector stick = get_vec(r);
        const vector stick_fvec = get_vec(r);
        const uint32_t physics_flags = r.u32();
        const vector velocity = multi_velocity_read(r);
        // Records are checked one by one, so charges made from earlier records of the same message
        // remain when a later one is refused.
        if (!r.ok()) {
            multi_refuse(m, "a remote charge with a bad number");
            return;
        }
        // Goes on instead of returning, so the remaining records are still read and checked on a
        // machine that is not a client.
        if (!client_side()) continue;
        matrix orient, stick_orient;
        // Only forward vectors are sent, and both orientations are rebuilt from them; roll about
        // that axis is not carried over.
        matrix_from_fvec(orient, fvec);
        matrix_from_fvec(stick_orient, stick_fvec);
        const int type = weapon_fixed_type[WEAPON_REMOTE_CHARGE];
        weapon_obj *c = weapon_create(type, multi_local_handle_from_server(owner), pos, orient,
                                      (proj_flags & 0xFF) != 0, 0);
        if (!c) continue;
        // The host comes as a server handle, with -1 for a charge stuck to nothing. A host unknown
        // to this client also gives null, and the charge is then left where it lies.
        object *host_obj = host == -1 ? nullptr : multi_obj_from_server_handle(host);
        if (host_obj) {
            c->stuck_to = host_obj->handle;
            c->stuck_pos = stick;
            c->stuck_orient = stick_orient;
        }
        // These replace what weapon_create set up: a charge already lying about keeps its
        // remaining life and its motion. Current and goal pose are set alike so it does not travel
        // from one to the other.
        c->lifetime_left = life;
        c->physics_info.cur_pos = c->physics_info.goal_pos = pos;
        c->physics_info.cur_orient = c->physics_info.goal_orient = orient;
        c->physics_info.flags = physics_flags;
        c->physics_info.velocity = velocity;
        // Attached last, so that the assignments above cannot overwrite what attaching changes in
        // the charge.
        if (host_obj && !(host_obj->flags & OF_DEAD)) obj_attach_to_host(c, host_obj);
    }
}

// ---- clutter

void multi_send_clutter_update(player *p) {
    const int count = clutter_level_count();
    multi_writer w(MULTI_MSG_CLUTTER_UPDATE);
    w.u32(static_cast<uint32_t>(count));
    const uint8_t *bits = clutter_alive_bits();
    for (int i = 0; i < (count + 7) / 8; i++)
        w.u8(bits[i]);
    multi_send_reliable(p, w.data(), w.finish());
}

// Names the prop by uid, not by handle, so no handle mapping is needed on the client.
void multi_send_clutter_kill(object *prop) {
    clutter *c = clutter_from_object(prop);
    if (!c || !server_side()) return;
    multi_writer w(MULTI_MSG_CLUTTER_KILL);
    w.i32(c->uid);
    w.i32(c->killing_damage_type);
    multi_broadcast_reliable(w.data(), w.finish());
}

void multi_handle_clutter_update(multi_reader &r, const multi_msg_in &m) {
    const uint32_t count = r.u32();
    // The numbering holds only when both loaded the same clutter.
    if (!r.ok() || count > CLUTTER_MAX_LEVEL_PROPS ||
        count != static_cast<uint32_t>(clutter_level_count()) ||
        r.left() != static_cast<int>((count + 7) / 8)) {
        multi_refuse(m, "clutter bits that do not fit the level's clutter");
        return;
    }
    uint8_t bits[CLUTTER_MAX_LEVEL_PROPS / 8] = {};
    for (uint32_t i = 0; i < (count + 7) / 8; i++)
        bits[i] = r.u8();
    if (!client_side()) return;
    for (object *o = obj_type_first(OBJ_CLUTTER); o; o = obj_type_next(o)) {
        clutter *c = clutter_from_object(o);
        const int i = c ? c->level_index : -1;
        // A set bit means the prop still stands. Index 10 is bit 2 of byte 1, mask 4. Clutter that
        // is not part of the level's numbering has a negative index and is left alone.
        if (i < 0 || static_cast<uint32_t>(i) >= count || (bits[i / 8] & (1u << (i % 8)))) continue;
        // Marks the index as dealt with, so that another object met later in this walk with the
        // same index is not removed too.
        bits[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
        // Gone before the client came: no effects, only what is left.
        if (c->corpse_class >= 0) clutter_create(c->corpse_class, "", -1, c->pos, c->orient, false);
        obj_flag_dead(c);
    }
}

void multi_handle_clutter_kill(multi_reader &r, const multi_msg_in &m) {
    const int32_t uid = r.i32();
    const int32_t damage_type = r.i32();
    if (!r.ok()) {
        multi_refuse(m, "a clutter kill cut short");
        return;
    }
    if (!client_side()) return;
    clutter *c = clutter_from_object(obj_find_by_uid(uid));
    // A prop already gone or dying here needs no second death.
    if (!c || (c->flags & OF_DEAD)) return;
    // The prop dies as on the server: its clip, shards, replacement or
    // debris follow from its class and the blow.
    c->killing_damage_type = damage_type;
    c->life = 0.0f;
}

// ---- items

void multi_send_item_create(item *it, player *to) {
    if (!server_side() || !it) return;
    multi_writer w(MULTI_MSG_ITEM_CREATE);
    w.str(it->item_name.c_str());
    w.u8(it->aux_byte);
    w.i32(it->class_index);
    w.i32(it->respawn_ms);
    w.i32(it->count);
    // The server's own handle, which the client pairs with the handle of the item it creates.
    w.i32(it->handle);
    w.u8((it->flags & OF_HIDDEN) ? 'h' : 'u');
    put_vec(w, it->pos);
    put_vec(w, it->orient.rvec);
    put_vec(w, it->orient.uvec);
    put_vec(w, it->orient.fvec);
    send_to(to, w, w.finish());
}

void multi_send_item_apply(int32_t item_handle, int32_t entity_handle, int weapon, int clip,
                           int reserve) {
    if (!server_side()) return;
    multi_writer w(MULTI_MSG_ITEM_APPLY);
    w.i32(item_handle);
    w.i32(entity_handle);
    w.i32(weapon);
    w.i32(clip);
    w.i32(reserve);
    multi_broadcast_reliable(w.data(), w.finish());
}

void multi_send_respawn(int32_t item_handle) {
    if (!server_side()) return;
    multi_writer w(MULTI_MSG_RESPAWN);
    w.i32(item_handle);
    multi_broadcast_reliable(w.data(), w.finish());
}

namespace {

constexpr int ITEM_NAME_SIZE = 64;

// The low 16 bits of a handle index the handle map, so they must lie below its size; -1 stands for
// no object.
bool handle_mappable(int32_t server_handle) {
    return server_handle != -1 &&
           (static_cast<uint32_t>(server_handle) & 0xFFFF) < MULTI_HANDLE_MAP_SIZE;
}

// Goes from server handle to local object to item. The type test matters because the handle comes
// from a message and may map to something other than an item.
item *mapped_item(int32_t server_handle) {
    if (!handle_mappable(server_handle)) return nullptr;
    object *o = multi_obj_from_server_handle(server_handle);
    return o && o->type == OBJ_ITEM ? item_from_handle(o->handle) : nullptr;
}

} // namespace

void multi_handle_item_create(multi_reader &r, const multi_msg_in &m) {
    char name[ITEM_NAME_SIZE];
    r.str(name, sizeof name);
    const uint8_t parent_byte = r.u8();
    // Written as a signed number but read as unsigned, so a class of -1 becomes 4294967295 and
    // fails the upper bound test below without a separate check for negatives.
    const uint32_t cls = r.u32();
    const int32_t respawn_ms = r.i32();
    const int32_t count = r.i32();
    const int32_t server_handle = r.i32();
    const uint8_t shown = r.u8();
    const vector pos = get_vec(r);
    matrix orient;
    orient.rvec = get_vec(r);
    orient.uvec = get_vec(r);
    orient.fvec = get_vec(r);
    if (!r.ok() || cls >= static_cast<uint32_t>(item_class_count) ||
        !handle_mappable(server_handle) || (shown != 'h' && shown != 'u')) {
        multi_refuse(m, "an item with a bad class, handle or number");
        return;
    }
    if (!client_side()) return;
    item *it =
        item_create(static_cast<int>(cls), name, count, -1, pos, orient, respawn_ms, false, true);
    if (!it) return;
    it->aux_byte = parent_byte;
    // Pickup and respawn messages carry only the server's handle; without this entry mapped_item
    // would find nothing for them.
    multi_server_handle_map_set(server_handle, it->handle);
    if (shown == 'h') obj_hide(it);
}

// Runs in two parts: the pickup is played on the entity if it is known here, then the item itself
// is removed or hidden. The second part also runs without the entity, so an item taken by someone
// unknown to this client still goes away.
void multi_handle_item_apply(multi_reader &r, const multi_msg_in &m) {
    const int32_t item_handle = r.i32();
    const int32_t entity_handle = r.i32();
    const int32_t weapon = r.i32();
    const int32_t clip = r.i32();
    const int32_t reserve = r.i32();
    if (!r.ok()) {
        multi_refuse(m, "an item pickup cut short");
        return;
    }
    if (!client_side()) return;
    item *it = mapped_item(item_handle);
    if (!it || (it->flags & OF_DEAD)) return;
    entity *e = nullptr;
    if (handle_mappable(entity_handle))
        if (object *o = multi_obj_from_server_handle(entity_handle))
            e = entity_from_handle(o->handle);
    if (e) {
        // The pickup shown as the server decided it.
        item_touch(it, e, false, true);
        const weapon_info *wi =
            weapon >= 0 && weapon < MAX_WEAPON_TYPES ? entity_weapon_class_get(weapon) : nullptr;
        // The server's clip and reserve overwrite whatever item_touch worked out locally, so
        // ammunition cannot drift. Both indices are bounded first because the weapon number comes
        // straight from the message.
        if (wi && wi->ammo_type >= 0 && wi->ammo_type < MAX_AMMO_TYPES) {
            e->ai.clip[weapon] = clip;
            e->ai.ammo[wi->ammo_type] = reserve;
        }
    }
    // If item_touch already removed or hid the item, nothing is left to do, and its respawn timer
    // is not set again.
    if (it->flags & (OF_DEAD | OF_HIDDEN)) return;
    // A negative respawn time marks an item that does not come back, so it is destroyed instead of
    // hidden.
    if (it->respawn_ms < 0) {
        obj_flag_dead(it);
        return;
    }
    const bool weapons_stay = netgame.flags & NETGAME_WEAPONS_STAY;
    // Only a weapon pickup with a positive respawn time is hidden here. With weapons-stay on, or
    // for the shoulder cannon, the item remains as it is.
    if (it->respawn_ms > 0 && weapon != -1 && weapon != weapon_fixed_type[WEAPON_SHOULDER_CANNON] &&
        !weapons_stay) {
        obj_hide(it);
        timestamp_set(it->respawn_timer, it->respawn_ms);
    }
}

void multi_handle_respawn(multi_reader &r, const multi_msg_in &m) {
    const int32_t item_handle = r.i32();
    if (!r.ok()) {
        multi_refuse(m, "an item respawn cut short");
        return;
    }
    if (!client_side()) return;
    if (item *it = mapped_item(item_handle)) item_respawn(it);
}

// ---- the state transfer

void multi_send_world_craters(player *p) {
    multi_send_pregame_boolean(p);
}

// Remote charges name their host and owner by server handle, and the client looks these up as the
// message arrives, so the objects they refer to have to be sent earlier.
void multi_send_world_state(player *p) {
    for (item *it = item_first(); it; it = item_next(it))
        if (!(it->flags & OF_DEAD)) multi_send_item_create(it, p);
    multi_send_clutter_update(p);
    multi_send_pregame_remote_charge(p);
    multi_send_pregame_glass(p);
}

namespace {

// What a player or an operator compares between machines: the level they
// stand in, craters and broken glass included.
void level_hash_cmd() {
    if (console_run) {
        const g_solid *s = level_solid();
        if (s)
            console_printf("Level solid hash: %08x (%d faces, %d stored craters)\n",
                           multi_solid_hash(s), s->faces.count, delvecut_get_num_made());
        else
            console_printf("No level is loaded\n");
    }
    if (console_help) console_printf("Usage: level_hash\n");
}

console_command level_hash_command("level_hash", "Display a hash of the level's geometry",
                                   level_hash_cmd);

} // namespace

// 0 outside a netgame, 1 for a client and 2 for the server.
static int multi_world_net_role() {
    return game_in_netgame() ? (game_is_server() ? 2 : 1) : 0;
}

static int crater_limit() {
    return netgame.delvecut_limit;
}

// The hook passes only the item; the null player makes it a broadcast to every client.
static void send_item_create(item *it) {
    multi_send_item_create(it, nullptr);
}

// Until this has run, the crater, clutter and item code does not reach the senders here through
// these hooks.
void multi_world_install() {
    HOOK(delvecut_hook, net_role, multi_world_net_role);
    HOOK(delvecut_hook, crater_limit, crater_limit);
    HOOK(delvecut_hook, send_boolean, multi_send_boolean);
    HOOK(clutter_hook, send_kill, multi_send_clutter_kill);
    HOOK(item_hook, send_item_create, send_item_create);
    HOOK(item_hook, send_respawn, multi_send_respawn);
    HOOK(item_hook, send_item_apply, multi_send_item_apply);
}
