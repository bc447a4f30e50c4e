/*
 * Keeps both flags of a capture-the-flag game in step between server and clients. Item touches
 * decide a pick-up, return or capture, change the carrier through set_carrier, and then broadcast
 * one message; the client handlers replay the same change through the same setters. The carriers
 * live in ctf_carriers, while home places, timers and capture counts live in st.
 * multi_ctf_level_init has to run before the level's flags register, and play starts only once
 * both have. Each frame moves carried flags along, and on the server sends dropped flags home when
 * their time is up.
 */
#include "gamesrc/multi_rules/multi_ctf.h"

#include "gamesrc/entity/entity.h"
#include "gamesrc/item/item.h"
#include "gamesrc/item/item_hooks.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/object/phys_hooks.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_hooks.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/os/hook.h"
#include "ysdk/os/stand_in.h"
#include "ysdk/sound/snd.h"
#include "ysdk/timer/timestamp.h"

#include <string>

namespace {

// The class flag a flag's class carries while the flag lies dropped.
constexpr uint32_t CLASS_FLAG_DROPPED = 0x2;
constexpr uint8_t NO_CARRIER = MULTI_NO_NET_ID;

// What is kept for one flag. The item is held by handle and looked up at each use, and a handle of
// -1 means that no flag has registered.
struct flag_state {
    int32_t handle = -1;
    vector home_pos{0, 0, 0};
    matrix home_orient{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    g_room *home_room = nullptr;
    timestamp return_timer;
};

// The two arrays are indexed in opposite ways: the red flag is flags[1], but the red team's
// captures are captures[0]. Use team_of and flag_of_team to cross from one to the other.
struct ctf_state {
    flag_state flags[2];      // by message byte: 0 blue, 1 red
    uint8_t captures[2] = {}; // by team: 0 red, 1 blue
    timestamp cooldown;
    timestamp update_timer;
    timestamp alarm;
};
ctf_state st;

bool ctf_game() {
    return multi_get_game_type() == MULTI_CAPTURE_THE_FLAG;
}
bool server() {
    return game_in_netgame() && game_is_server();
}
// A negative value marks a timer that is switched off. It has to be told apart from one that has
// run out, so callers test this before timestamp_elapsed.
bool running(const timestamp &t) {
    return t.value >= 0;
}
// A cooldown that was never started counts as passed, so the first touch in a level is accepted.
bool cooldown_passed() {
    return !running(st.cooldown) || timestamp_elapsed(st.cooldown);
}
// The team whose flag it is (red flag: team 0).
int team_of(uint8_t flag) {
    return flag == CTF_RED_FLAG ? 0 : 1;
}
uint8_t flag_of_team(int team) {
    return team == 0 ? CTF_RED_FLAG : CTF_BLUE_FLAG;
}
item *flag_item(uint8_t flag) {
    return item_from_handle(st.flags[flag].handle);
}
// Also false when the flag's item cannot be found, so false alone does not prove that the flag
// lies somewhere in the level.
bool at_home(uint8_t flag) {
    item *it = flag_item(flag);
    return it && (it->item_flags & ITEM_FLAG_AT_BASE);
}
// The mark sits on the item class, not on the one item, so it shows on everything of that class.
// The index is checked because it goes straight into item_classes.
void set_class_dropped(item *it, bool dropped) {
    if (!it || it->class_index < 0 || it->class_index >= MAX_ITEM_CLASSES) return;
    uint32_t &f = item_classes[it->class_index].flags;
    f = dropped ? (f | CLASS_FLAG_DROPPED) : (f & ~CLASS_FLAG_DROPPED);
}
bool player_listed(const player *p) {
    return p && player_is_valid(p);
}

// Moves the object and its physics state together, with current and goal equal, so no old goal is
// left to pull it away. The box is a cube around the position: radius 2 at x = 10 spans 8 to 12.
// The room is not touched; each caller sets or looks it up afterwards.
void place(object *o, const vector &pos, const matrix &orient) {
    physics_info &pi = o->physics_info;
    o->pos = pi.cur_pos = pi.goal_pos = pos;
    o->orient = pi.cur_orient = pi.goal_orient = orient;
    const float r = o->radius > 0.0f ? o->radius : 0.0f;
    pi.box_min = pos - vector{r, r, r};
    pi.box_max = pos + vector{r, r, r};
    o->flags &= ~uint32_t(OF_ROOM_CHECK);
}

// The list is circular, so the walk ends on meeting its head again. Players are copied out first,
// which keeps the walk independent of what fn does to the list. At most 64 are visited. fn is a
// plain function pointer, so lambdas passed here cannot capture.
void for_each_player(void (*fn)(player *p, int arg), int arg) {
    player *ps[64];
    int n = 0;
    if (player_list) {
        player *p = player_list;
        do {
            if (n < 64) ps[n++] = p;
            p = p->next;
        } while (p != player_list);
    }
    for (int i = 0; i < n; ++i)
        fn(ps[i], arg);
}

// A player as carrier takes the flag off its base and stops the return timer; null starts that
// timer at 25 seconds. Both cases clear the dropped mark, so code that drops a flag must set the
// mark after this call.
void set_carrier(uint8_t flag, player *p) {
    if (!ctf_game()) return;
    flag_state &f = st.flags[flag];
    ctf_carriers.carrier[flag] = p;
    item *it = flag_item(flag);
    set_class_dropped(it, false);
    if (p) {
        if (it) it->item_flags &= ~uint32_t(ITEM_FLAG_AT_BASE);
        timestamp_reset(f.return_timer);
    } else {
        timestamp_set(f.return_timer, CTF_RETURN_MS);
    }
}

// Does nothing on a client, which lets code shared by both sides call the send functions without
// asking for the role.
void broadcast_flag(uint8_t type, uint8_t flag) {
    if (!server() || !ctf_game()) return;
    multi_writer w(type);
    w.u8(flag);
    multi_broadcast_reliable(w.data(), w.finish());
}

// The local player's team lost its flag: the alarm sounds next frame.
void alarm_if_ours_taken(const player *taker) {
    if (local_player && taker && local_player->team != taker->team) timestamp_set(st.alarm, 0);
}

// Both setters end in set_carrier, so a null player here means letting go of the flag and starting
// its return timer.
void take(uint8_t flag, player *p) {
    if (flag == CTF_RED_FLAG)
        multi_ctf_set_red_carrier(p);
    else
        multi_ctf_set_blue_carrier(p);
}

// The flag follows its carrier's flag prop point.
void follow_carrier(uint8_t flag) {
    player *carrier = ctf_carriers.carrier[flag];
    item *it = flag_item(flag);
    entity *e = carrier ? player_get_entity(carrier) : nullptr;
    // Without a carrier the flag stays where it was last placed, which is how a dropped flag keeps
    // its position.
    if (!it || !e) return;
    vector pos = e->pos;
    matrix orient = e->orient;
    // A carrier without the prop point holds the flag at its own position and orientation.
    const int carrier_prop = e->mesh ? ymesh_find_prop(e->mesh, "$prop_flag") : -1;
    if (carrier_prop >= 0)
        ymesh_get_prop_world_transform(e->mesh, carrier_prop, e->orient, e->pos, &orient, &pos);
    const int own_prop = it->mesh ? ymesh_find_prop(it->mesh, "$prop_flag") : -1;
    vector local{0, 0, 0};
    matrix local_orient;
    // Shifts the flag so that its own prop point, not its origin, meets the carrier's. With an
    // identity orientation, a carrier point at (5, 3, 1) and a flag point at (0, 2, 0), the flag's
    // origin goes to (5, 1, 1).
    if (own_prop >= 0 && ymesh_get_prop_transform(it->mesh, own_prop, &local, &local_orient)) {
        vector offset;
        vector_unrotate(offset, local, orient);
        pos = pos - offset;
    }
    place(it, pos, orient);
    // The room is taken over from the carrier instead of being searched for.
    it->room = e->room;
    it->room_check_pos = it->pos;
}

// The block has three lengths: the carrier's id alone; NO_CARRIER and a 1 for a flag at home; or
// NO_CARRIER, a 0, and twelve floats for position and orientation. read_block has to branch in
// exactly the same way, because the second flag's block follows directly.
void write_block(multi_writer &w, uint8_t flag) {
    if (player *carrier = ctf_carriers.carrier[flag]; carrier && carrier->net) {
        w.u8(carrier->net->net_id);
        return;
    }
    w.u8(NO_CARRIER);
    const bool home = at_home(flag);
    w.u8(home ? 1 : 0);
    if (home) return;
    item *it = flag_item(flag);
    const vector pos = it ? it->pos : vector{0, 0, 0};
    const matrix m = it ? it->orient : matrix{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (float v : {pos.x, pos.y, pos.z})
        w.f32(v);
    for (const vector *row : {&m.rvec, &m.uvec, &m.fvec})
        for (float v : {row->x, row->y, row->z})
            w.f32(v);
}

// One flag's decoded state. pos and orient count only when carrier is NO_CARRIER and home is 0.
struct block {
    uint8_t carrier = NO_CARRIER;
    uint8_t home = 0;
    vector pos{0, 0, 0};
    matrix orient;
};

void read_block(multi_reader &r, block &b) {
    b.carrier = r.u8();
    if (b.carrier != NO_CARRIER) return;
    b.home = r.u8();
    if (b.home) return;
    // Braced lists are evaluated from left to right, so x, y and z are read in the order they were
    // written. Ordinary function arguments would not promise that.
    b.pos = {r.finite_f32(), r.finite_f32(), r.finite_f32()};
    for (vector *row : {&b.orient.rvec, &b.orient.uvec, &b.orient.fvec})
        *row = {r.finite_f32(), r.finite_f32(), r.finite_f32()};
}

void apply_block(uint8_t flag, const block &b) {
    if (b.carrier != NO_CARRIER) {
        // An id that matches no player leaves the flag as it is.
        if (player *p = multi_player_find_by_id(b.carrier)) take(flag, p);
        return;
    }
    if (b.home) {
        // Updates arrive several times a second, and each return starts the pick-up cooldown
        // again, so a flag already at home is left alone.
        if (!at_home(flag)) multi_ctf_return_flag(flag, false);
        return;
    }
    item *it = flag_item(flag);
    if (!it) return;
    place(it, b.pos, b.orient);
    set_class_dropped(it, true);
    it->item_flags &= ~uint32_t(ITEM_FLAG_AT_BASE);
    // Has to follow place, which moves the flag without giving it a room.
    obj_update_room(it);
}

// A client handler's gate, and the flag byte read.
bool client_flag(multi_reader &r, const multi_msg_in &m, uint8_t *flag) {
    *flag = r.u8();
    // The content is checked before the role, so a malformed message is refused on any machine,
    // while a well-formed one that comes at the wrong time is dropped quietly below.
    if (!r.ok() || *flag > CTF_RED_FLAG) {
        multi_refuse(m, "a flag message that names no flag");
        return false;
    }
    return game_in_netgame() && !game_is_server() && ctf_game() && ctf_carriers.present;
}

void print_flag(int text_id, const char *name) {
    std::string line = multi_text(text_id);
    if (name) line += name;
    multi_print_message(line.c_str(), 3, "");
}

} // namespace

void multi_ctf_level_init() {
    ctf_carriers = {};
    for (flag_state &f : st.flags)
        f = flag_state{};
    st.captures[0] = st.captures[1] = 0;
    timestamp_reset(st.cooldown);
    // Zero rather than a reset: the first flag update is due at once instead of after a full
    // interval.
    timestamp_set(st.update_timer, 0);
    timestamp_reset(st.alarm);
}

// The flag's present place becomes its home, so it must be registered while it stands at its base.
// With only one flag registered the other handle is still -1, and present stays false.
void multi_ctf_register_flag(item *flag, bool red) {
    if (!flag) return;
    const uint8_t which = red ? CTF_RED_FLAG : CTF_BLUE_FLAG;
    flag_state &f = st.flags[which];
    f.handle = flag->handle;
    f.home_pos = flag->pos;
    f.home_orient = flag->orient;
    f.home_room = flag->room;
    ctf_carriers.carrier[which] = nullptr;
    ctf_carriers.present = st.flags[0].handle >= 0 && st.flags[1].handle >= 0;
}

void multi_ctf_set_red_carrier(player *p) {
    set_carrier(CTF_RED_FLAG, p);
}
void multi_ctf_set_blue_carrier(player *p) {
    set_carrier(CTF_BLUE_FLAG, p);
}

// Runs on both sides; only the server clears the run marks. For the red flag the owning team is 0,
// so the marks of team 1 are cleared. The carrier is not changed here, so code that ends a carry
// clears it separately. It must come after a release through set_carrier, because it stops the
// timer that the release starts.
void multi_ctf_return_flag(uint8_t flag, bool with_sound) {
    if (flag > CTF_RED_FLAG) return;
    flag_state &f = st.flags[flag];
    if (server()) {
        // The run that took this flag is over for the other team.
        const int runners = 1 - team_of(flag);
        for_each_player(
            [](player *p, int team) {
                if (p->team == team) p->score.flag_carrier = 0;
            },
            runners);
    }
    if (with_sound) snd_play_3d(CTF_SOUND_HOME, f.home_pos, 1.0f, 0);
    if (item *it = flag_item(flag)) {
        place(it, f.home_pos, f.home_orient);
        set_class_dropped(it, false);
        it->item_flags |= ITEM_FLAG_AT_BASE;
        it->room = f.home_room;
        it->room_check_pos = it->pos;
    }
    timestamp_set(st.cooldown, CTF_PICKUP_COOLDOWN_MS);
    timestamp_reset(st.flags[0].return_timer);
    timestamp_reset(st.flags[1].return_timer);
}

void multi_ctf_flag_touched(player *p, item *it) {
    if (!ctf_carriers.present || !p || !it || !ctf_game() || !cooldown_passed()) return;
    const uint8_t flag = (it->item_flags & ITEM_RED_FLAG) ? CTF_RED_FLAG : CTF_BLUE_FLAG;
    // Ignores an item that is not the registered flag, and a flag that somebody already carries.
    if (st.flags[flag].handle != it->handle || ctf_carriers.carrier[flag]) return;
    if (team_of(flag) == p->team) {
        if (at_home(flag)) return;
        // Played before the return, while the item's position is still the place where it was
        // touched.
        snd_play_3d(CTF_SOUND_RETURNED, it->pos, 1.0f, 0);
        multi_ctf_return_flag(flag, true);
        multi_send_ctf_flag_returned(flag);
        player_add_score(p, 1);
        return;
    }
    take(flag, p);
    snd_play_3d(CTF_SOUND_TAKEN, it->pos, 1.0f, 0);
    p->score.flag_carrier = 1;
    multi_send_ctf_flag_picked_up(p);
}

void multi_ctf_base_touched(player *p, item *base) {
    if (!ctf_carriers.present || !p || !base || !ctf_game() || !cooldown_passed()) return;
    const bool red_base = base->item_flags & ITEM_RED_BASE;
    if (!red_base && !(base->item_flags & ITEM_BLUE_BASE)) return;
    const int team = red_base ? 0 : 1;
    const uint8_t own = flag_of_team(team), enemy = flag_of_team(1 - team);
    // A capture needs a player at the base of their own team who carries the enemy flag while
    // their own flag is at home. For a red player at the red base, team is 0, own is 1 and enemy
    // is 0.
    if (p->team != team || ctf_carriers.carrier[enemy] != p || ctf_carriers.carrier[own] ||
        !at_home(own))
        return;
    if (team == 0)
        multi_ctf_red_team_scores();
    else
        multi_ctf_blue_team_scores();
    // Teammates who carried the flag on this run get a point; the carrier
    // gets the capture's points instead.
    static player *capturer;
    // Passed through a static because the lambda below has to convert to a plain function pointer
    // and cannot capture p.
    capturer = p;
    // Must run before multi_ctf_return_flag, which clears the flag_carrier marks that this loop
    // counts.
    for_each_player(
        [](player *q, int t) {
            if (q != capturer && q->team == t && q->score.flag_carrier) player_add_score(q, 1);
        },
        team);
    player_add_score(p, CTF_CAPTURE_POINTS);
    player_add_capture(p, 1);
    take(enemy, nullptr);
    snd_play(CTF_SOUND_CAPTURED, 0, 0.0f, 1.0f);
    multi_ctf_return_flag(enemy, false);
    multi_send_ctf_flag_captured(enemy);
}

void multi_ctf_drop_flag(player *p) {
    if (!p || !ctf_carriers.present || !ctf_game()) return;
    for (uint8_t flag : {CTF_BLUE_FLAG, CTF_RED_FLAG}) {
        if (ctf_carriers.carrier[flag] != p) continue;
        take(flag, nullptr);
        multi_send_ctf_flag_dropped(flag);
        // Set after take, since set_carrier has just cleared the mark.
        set_class_dropped(flag_item(flag), true);
    }
}

// Carriers are checked before follow_carrier uses them, so a player who is gone is not asked for
// an entity.
void multi_ctf_do_frame() {
    if (!ctf_carriers.present) return;
    for (uint8_t flag : {CTF_BLUE_FLAG, CTF_RED_FLAG}) {
        player *&carrier = ctf_carriers.carrier[flag];
        // A carrier who left the game carries nothing.
        if (carrier && !player_listed(carrier)) carrier = nullptr;
        follow_carrier(flag);
    }
    // Clients start return timers too, but only the server acts on one; clients wait for the
    // returned message.
    if (server()) {
        for (uint8_t flag : {CTF_RED_FLAG, CTF_BLUE_FLAG}) {
            timestamp &t = st.flags[flag].return_timer;
            if (running(t) && timestamp_elapsed(t)) {
                timestamp_reset(t);
                multi_ctf_return_flag(flag, true);
                multi_send_ctf_flag_returned(flag);
            }
        }
    }
    if (running(st.alarm) && timestamp_elapsed(st.alarm)) {
        snd_play(CTF_SOUND_ALARM, 0, 0.0f, 1.0f);
        timestamp_reset(st.alarm);
    }
}

void multi_ctf_red_team_scores() {
    ++st.captures[0];
}
void multi_ctf_blue_team_scores() {
    ++st.captures[1];
}

bool multi_ctf_flags_present() {
    return ctf_carriers.present;
}
bool multi_ctf_flag_at_home(uint8_t flag) {
    if (!ctf_carriers.present || flag > CTF_RED_FLAG) return true;
    return at_home(flag);
}
vector multi_ctf_home_pos(uint8_t flag) {
    return ctf_carriers.present && flag <= CTF_RED_FLAG ? st.flags[flag].home_pos : vector{0, 0, 0};
}
int multi_ctf_red_captures() {
    return st.captures[0];
}
int multi_ctf_blue_captures() {
    return st.captures[1];
}
// The count is kept in one byte, so only 0 to 255 survive: 300 would be stored as 44.
void multi_ctf_set_red_captures(int count) {
    st.captures[0] = static_cast<uint8_t>(count);
}
void multi_ctf_set_blue_captures(int count) {
    st.captures[1] = static_cast<uint8_t>(count);
}

// ---- messages

void multi_send_ctf_flag_picked_up(player *p) {
    if (!server() || !ctf_game() || !p || !p->net) return;
    multi_writer w(MULTI_MSG_CTF_FLAG_PICKED_UP);
    // Only the player's id is sent. The client works out the flag from that player's team.
    w.u8(p->net->net_id);
    multi_broadcast_reliable(w.data(), w.finish());
    // The server gets no copy of its own message, so its local player's alarm is raised here.
    alarm_if_ours_taken(p);
}
void multi_send_ctf_flag_captured(uint8_t flag) {
    broadcast_flag(MULTI_MSG_CTF_FLAG_CAPTURED, flag);
}
void multi_send_ctf_flag_returned(uint8_t flag) {
    broadcast_flag(MULTI_MSG_CTF_FLAG_RETURNED, flag);
}
void multi_send_ctf_flag_dropped(uint8_t flag) {
    broadcast_flag(MULTI_MSG_CTF_FLAG_DROPPED, flag);
}

void multi_send_ctf_flag_update() {
    if (!server() || !ctf_game() || !ctf_carriers.present) return;
    if (running(st.update_timer) && !timestamp_elapsed(st.update_timer)) return;
    timestamp_set(st.update_timer, CTF_FLAG_UPDATE_MS);
    // Red goes first, then blue. The blocks do not name their flag, so the handler relies on this
    // order.
    multi_writer w(MULTI_MSG_CTF_FLAG_UPDATE);
    write_block(w, CTF_RED_FLAG);
    write_block(w, CTF_BLUE_FLAG);
    multi_broadcast_reliable(w.data(), w.finish());
}

void multi_handle_ctf_flag_picked_up(multi_reader &r, const multi_msg_in &m) {
    const uint8_t id = r.u8();
    if (!r.ok()) {
        multi_refuse(m, "a flag pick-up cut short");
        return;
    }
    if (!game_in_netgame() || game_is_server() || !ctf_game() || !ctf_carriers.present) return;
    player *p = multi_player_find_by_id(id);
    if (!p) return;
    // A blue player takes the red flag, a red player the blue one.
    const uint8_t flag = p->team == 1 ? CTF_RED_FLAG : CTF_BLUE_FLAG;
    take(flag, p);
    if (entity *e = player_get_entity(p)) snd_play_3d(CTF_SOUND_TAKEN, e->pos, 1.0f, 0);
    print_flag(flag == CTF_RED_FLAG ? 702 : 701, p->name);
    alarm_if_ours_taken(p);
}

void multi_handle_ctf_flag_captured(multi_reader &r, const multi_msg_in &m) {
    uint8_t flag;
    if (!client_flag(r, m, &flag)) return;
    snd_play(CTF_SOUND_CAPTURED, 0, 0.0f, 1.0f);
    multi_ctf_return_flag(flag, true);
    // The other team captured it.
    if (flag == CTF_RED_FLAG)
        multi_ctf_blue_team_scores();
    else
        multi_ctf_red_team_scores();
    // Cleared directly and not through take, which would start the return timer that
    // multi_ctf_return_flag has just stopped.
    ctf_carriers.carrier[flag] = nullptr;
}

void multi_handle_ctf_flag_returned(multi_reader &r, const multi_msg_in &m) {
    uint8_t flag;
    if (!client_flag(r, m, &flag)) return;
    snd_play(CTF_SOUND_RETURNED, 0, 0.0f, 1.0f);
    // Released before the return. The other way round, a flag at home would be left with a running
    // return timer.
    take(flag, nullptr);
    multi_ctf_return_flag(flag, true);
    print_flag(flag == CTF_RED_FLAG ? 704 : 703, nullptr);
}

void multi_handle_ctf_flag_dropped(multi_reader &r, const multi_msg_in &m) {
    uint8_t flag;
    if (!client_flag(r, m, &flag)) return;
    take(flag, nullptr);
    set_class_dropped(flag_item(flag), true);
}

void multi_handle_ctf_flag_update(multi_reader &r, const multi_msg_in &m) {
    block blocks[2];
    read_block(r, blocks[0]);
    read_block(r, blocks[1]);
    // Both blocks are read before either is applied, so a bad second block does not leave half an
    // update behind.
    if (!r.ok()) {
        multi_refuse(m, "a flag update cut short or with a place that is not a number");
        return;
    }
    const bool solid = level_solid() != nullptr;
    if (!game_in_netgame() || game_is_server() || !ctf_game() || !ctf_carriers.present || !solid)
        return;
    apply_block(CTF_RED_FLAG, blocks[0]);
    apply_block(CTF_BLUE_FLAG, blocks[1]);
}

STAND_IN(ctf_frame, decltype(ctf_frame));

void ctf_frame() {
    // A replacement function, when one is set, runs instead of the whole frame, the game check
    // included.
    if (auto fn = STAND_IN_OF(ctf_frame)) return fn();
    if (game_in_netgame() && ctf_game()) multi_ctf_do_frame();
}

void multi_ctf_install() {
    HOOK(item_hook, ctf_register_flag, multi_ctf_register_flag);
    HOOK(item_hook, ctf_touch_base, multi_ctf_base_touched);
    HOOK(item_hook, ctf_touch_flag, multi_ctf_flag_touched);
    HOOK(player_hook, ctf_drop_flag, multi_ctf_drop_flag);
}
