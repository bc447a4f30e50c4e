// Object state, smoothing and shots between server and clients, on real
// entities in this process: what each side takes from the other's
// messages, what it refuses, and what it sends.
#include "tests/support/netgame_entities.h"
#include "gamesrc/multi_game/multi_dispatch.h"
#include "gamesrc/multi_game/multi_session.h"
#include "tests/support/netgame_fixture.h"

#include "gamesrc/level/level.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_game/multi_join.h"
#include "gamesrc/multi_game/multi_obj.h"
#include "gamesrc/multi_game/multi_rewind.h"
#include "gamesrc/multi_game/multi_update.h"
#include "gamesrc/multi_game/multi_weapon.h"
#include "gamesrc/multi_game/net_motion.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_frame.h"
#include "gamesrc/entity/weapon_class.h"
#include "gamesrc/weapon/weapon_obj.h"
#include "gamesrc/weapon/weapon_query.h"
#include "tests/support/sounds_heard.h"
#include "tools/net_entity.h"
#include "tools/net_game.h"
#include "tools/net_loopback.h"
#include "tools/net_packets.h"
#include "ysdk/net/bxnet.h"
#include "ysdk/net/nw.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace {

constexpr int GUN = 0, RIFLE = 1, KNIFE = 2, GRENADE = 4;

class Sync : public NetgameEntities {
  protected:
    void SetUp() override {
        NetgameEntities::SetUp();
        multi_set_server(true);
        multi_set_in_netgame(true);
    }

    // A remote player with a body of its own, connected for the buffers.
    player *join(uint8_t id, const vector &pos = {0, 0, 0}) {
        player *p = player_create(false);
        p->net->net_id = id;
        p->net->addr = {NET_LOOPBACK + id, static_cast<uint16_t>(5000 + id)};
        p->net->socket = 3;
        entity *e = make("soldier", pos, ECREATE_NETGAME);
        e->player = p;
        p->entity_handle = e->handle;
        return p;
    }
    static entity *body(player *p) { return entity_from_handle(p->entity_handle); }

    // The player's body holding the gun; as on a real server, a remote
    // player's body has no player pointer.
    static entity *gunner(player *p) {
        entity *e = body(p);
        e->player = nullptr;
        e->object::flags |= OF_PLAYER;
        ai_add_weapon(e->ai, GUN, 0);
        e->ai.weapon = GUN;
        return e;
    }
    // A client's shot of the gun from beside its body.
    static void gun_shot(multi_writer &w) {
        w.u8(GUN), w.u8(0);
        w.f32(0.3f), w.f32(1.5f), w.f32(0.4f);
        w.i16(0), w.i16(0), w.i16(32767);
        w.u32(1);
    }

    static void feed(void (*handler)(multi_reader &, const multi_msg_in &), multi_writer &w,
                     player *sender) {
        multi_reader r(w.data() + MULTI_HEADER_SIZE, w.size() - MULTI_HEADER_SIZE);
        multi_msg_in m{w.data()[0], sender ? sender->net->addr : net_addr{}, sender, false};
        handler(r, m);
    }

    // A record with every field a client could write.
    static void record(multi_writer &w, int32_t handle, const vector &pos, uint8_t life,
                       int8_t weapon, uint8_t powerups) {
        w.u32(static_cast<uint32_t>(handle));
        w.u8(OBJF_POSITION | OBJF_POWERUPS | OBJF_WEAPON | OBJF_LIFE);
        multi_pos_block b;
        b.stamp = static_cast<uint16_t>(net_clock::now_ms());
        b.pos = pos;
        multi_pos_block_write(w, b);
        w.u8(powerups);
        w.u8(static_cast<uint8_t>(weapon));
        w.u8(life), w.u8(life), w.u8(0);
    }
};

TEST(SyncWire, PositionBlockQuantisesAndRefusesNonFinite) {
    struct row {
        vector velocity;
        uint8_t dx, dy, speed;
        vector decoded;
    } rows[] = {
        {{0, 0, -300}, 0, 0, 0xFF, {0, 0, -127}},
        {{10, 0, 0}, 127, 0, 10, {10, 0, 0}},
        {{0, 0, 0}, 0, 0, 0, {0, 0, 0}},
    };
    for (const row &t : rows) {
        multi_writer w(MULTI_MSG_OBJ_UPDATE);
        multi_pos_block b;
        b.pos = {1, 2, 3};
        b.pitch = 0.5f;
        b.heading = -3.1f;
        b.velocity = t.velocity;
        multi_pos_block_write(w, b);
        ASSERT_EQ(w.size() - MULTI_HEADER_SIZE, MULTI_POS_BLOCK);
        const uint8_t *v = w.data() + MULTI_HEADER_SIZE + 19;
        EXPECT_EQ(v[0], t.dx);
        EXPECT_EQ(v[1], t.dy);
        EXPECT_EQ(v[2], t.speed);
        multi_reader r(w.data() + MULTI_HEADER_SIZE, MULTI_POS_BLOCK);
        multi_pos_block out;
        ASSERT_TRUE(multi_pos_block_read(r, &out));
        EXPECT_NEAR(out.velocity.x, t.decoded.x, 1e-4);
        EXPECT_NEAR(out.velocity.y, t.decoded.y, 1e-4);
        EXPECT_NEAR(out.velocity.z, t.decoded.z, 1e-4);
        EXPECT_EQ(out.pos.z, 3.0f);
        EXPECT_NEAR(out.pitch, 0.5f, 1e-3);
        EXPECT_NEAR(out.heading, -3.1f, 1e-3);
    }
    multi_writer w(MULTI_MSG_OBJ_UPDATE);
    multi_pos_block b;
    b.pos.y = std::numeric_limits<float>::quiet_NaN();
    multi_pos_block_write(w, b);
    multi_reader r(w.data() + MULTI_HEADER_SIZE, MULTI_POS_BLOCK);
    multi_pos_block out;
    EXPECT_FALSE(multi_pos_block_read(r, &out));
}

TEST(SyncWire, TimeStampsCompareAcrossTheWrap) {
    EXPECT_EQ(net_motion_diff(20, 65530), 25);
    EXPECT_EQ(net_motion_diff(65530, 20), -25);
    EXPECT_EQ(net_motion_diff(300, 100), 200);
}

// The writers of a client's body update and shot for test peers read back
// through the program's own readers.
TEST(SyncWire, TheToolsBodyUpdateAndShotReadBack) {
    const float pos[3] = {1.5f, -2.0f, 30.25f}, dir[3] = {0.0f, 0.6f, 0.8f};
    const net_bytes update = body_update_msg(77, 1234, pos, 1.0f);
    ASSERT_EQ(update.size(), 3u + 5 + MULTI_POS_BLOCK + 4);
    multi_reader r(update.data() + 3 + 5, MULTI_POS_BLOCK + 4);
    multi_pos_block b;
    ASSERT_TRUE(multi_pos_block_read(r, &b));
    EXPECT_EQ(b.stamp, 1234);
    EXPECT_EQ(b.pos.z, 30.25f);
    EXPECT_NEAR(b.heading, 1.0f, 1e-3);
    EXPECT_EQ(r.u32(), MULTI_OBJ_END);
    const net_bytes shot = weapon_fire_msg(3, pos, dir, 9);
    ASSERT_EQ(shot.size(), 3u + 24);
    EXPECT_EQ(shot[0], MULTI_MSG_WEAPON_FIRE);
    multi_reader s(shot.data() + 3 + 2 + 12, 10);
    EXPECT_NEAR(s.i16() / 32767.0f, 0.0f, 1e-4);
    EXPECT_NEAR(s.i16() / 32767.0f, 0.6f, 1e-4);
    EXPECT_NEAR(s.i16() / 32767.0f, 0.8f, 1e-4);
    EXPECT_EQ(s.u32(), 9u);
}

// What the server sends a player, every byte with its headers, stays within
// the budget of the player's rate over any 15 s: object updates, all it may
// hold back, go only when what went before leaves room for them, and quiet
// times save up no more than one. The budget is used, not left idle.
TEST(SendBudget, UpdatesGoOnlyWhenWhatWentBeforeLeavesRoom) {
    // Rates where the budget, not the shortest interval, holds updates back.
    for (int rate : {MULTI_MIN_RATE, MULTI_DEFAULT_RATE, 5000}) {
        net_player n;
        n.update_rate = rate;
        const int budget = multi_send_budget(n);
        constexpr int MS = 60000, UPDATE = MULTI_BUFFER_SIZE + 1;
        std::vector<int> sent(MS, 0);
        int updates = 0;
        for (int ms = 1; ms < MS; ++ms) {
            // Quiet for 10 s; then shots passed on, five a second, and
            // reliable messages every three seconds.
            const int other =
                ms < 10000 ? 0 : (ms % 200 == 0 ? 30 : 0) + (ms % 3000 == 1500 ? 400 : 0);
            if (other) {
                multi_send_paid(n, other, ms);
                sent[ms] += other + MULTI_DATAGRAM_HEADERS;
            }
            if (ms % 17 == 0 && multi_send_affordable(n, ms, UPDATE)) {
                multi_send_paid(n, UPDATE, ms);
                sent[ms] += UPDATE + MULTI_DATAGRAM_HEADERS;
                ++updates;
            }
        }
        int64_t window = 0, most = 0;
        for (int ms = 0; ms < MS; ++ms) {
            window += sent[ms];
            if (ms >= MULTI_SEND_WINDOW_MS) window -= sent[ms - MULTI_SEND_WINDOW_MS];
            most = std::max(most, window);
        }
        EXPECT_LE(most, int64_t{budget} * MULTI_SEND_WINDOW_MS / 1000) << rate;
        EXPECT_GE(most, int64_t{budget} * MULTI_SEND_WINDOW_MS / 1000 * 9 / 10) << rate;
        EXPECT_GT(updates, 0);
    }
}

TEST_F(Sync, UpdateIntervalFollowsThePlayersAndTheirRate) {
    struct row {
        int players, rate, interval;
    } rows[] = {{4, 2000, 85}, {16, 1000, 520}};
    for (const row &t : rows) {
        player_delete_all();
        for (int i = 0; i < t.players; ++i)
            join(static_cast<uint8_t>(i + 1));
        player *p = player_list;
        p->net->update_rate = t.rate;
        multi_set_update_interval(p);
        EXPECT_EQ(p->net->update_interval, t.interval) << t.players << " players";
    }
}

TEST_F(Sync, ServerTakesOnlyTheSendersPositionFromAClient) {
    player *a = join(1, {0, 0, 0});
    player *b = join(2, {5, 0, 0});
    entity *ea = body(a);
    ea->life = 40;
    ASSERT_EQ(ea->ai.weapon, RIFLE);
    ASSERT_FALSE(ai_has_weapon(ea->ai, KNIFE));

    // Its own body: full life, a weapon it lacks, invulnerability and a
    // position. Only the position counts.
    multi_writer w(MULTI_MSG_OBJ_UPDATE);
    record(w, ea->handle, {1, 0, 2}, 255, KNIFE, OBJP_INVULNERABLE);
    // Another player's body: nothing of it counts.
    record(w, body(b)->handle, {9, 9, 9}, 1, KNIFE, 0);
    w.u32(MULTI_OBJ_END);
    w.finish();
    feed(multi_handle_obj_update, w, a);

    EXPECT_EQ(ea->life, 40.0f);
    EXPECT_EQ(ea->ai.weapon, RIFLE);
    EXPECT_FALSE(ai_has_weapon(ea->ai, KNIFE));
    EXPECT_FALSE(ea->flags2 & EF2_INVULNERABLE);
    net_motion *m = net_motion_of(ea);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->count, 1);
    EXPECT_EQ(m->pos[0].z, 2.0f);
    EXPECT_EQ(net_motion_of(body(b))->count, 0);
    EXPECT_EQ(body(b)->life, 80.0f);

    // A non-finite position is refused.
    multi_writer bad(MULTI_MSG_OBJ_UPDATE);
    record(bad, ea->handle, {std::numeric_limits<float>::infinity(), 0, 0}, 40, RIFLE, 0);
    bad.u32(MULTI_OBJ_END);
    bad.finish();
    feed(multi_handle_obj_update, bad, a);
    EXPECT_EQ(m->count, 1);
}

TEST_F(Sync, ClientAppliesTheServersStateThroughItsHandleMap) {
    player *a = join(1);
    entity *ea = body(a);
    multi_set_server(false);
    multi_obj_level_init();
    multi_server_handle_map_set(77, ea->handle);
    EXPECT_EQ(multi_obj_from_server_handle(77), ea);
    EXPECT_EQ(multi_obj_from_server_handle(77 + 0x10000), nullptr) << "same slot, other handle";
    EXPECT_EQ(multi_local_handle_from_server(1024), -1) << "past the map";

    multi_writer w(MULTI_MSG_OBJ_UPDATE);
    record(w, 1500, {0, 0, 0}, 10, KNIFE, 0); // never mapped: read through
    record(w, 77, {3, 0, 0}, 30, KNIFE, OBJP_DAMAGE_AMP);
    w.u32(MULTI_OBJ_END);
    w.finish();
    feed(multi_handle_obj_update, w, nullptr);
    EXPECT_EQ(ea->life, 30.0f);
    EXPECT_EQ(ea->ai.weapon, KNIFE);
    EXPECT_TRUE(ea->flags2 & EF2_DAMAGE_AMP);
    EXPECT_EQ(net_motion_of(ea)->count, 1);

    // The death, with the killer the server counted for the obituary here.
    multi_writer k(MULTI_MSG_OBJ_KILL);
    k.u32(77), k.f32(-4.0f), k.u8(2), k.u8(1), k.i16(-1);
    k.finish();
    feed(multi_handle_obj_kill, k, nullptr);
    EXPECT_EQ(ea->life, -4.0f);
    EXPECT_TRUE(ea->object::flags & OF_SERVER_KILLED);
    EXPECT_EQ(ea->net_byte, 2);
}

// A client switches a body's power-ups as their bits change, so the
// amplifier and invulnerability sound once as they come on, as on the
// server; the nanoshield's bit shows too.
TEST_F(Sync, AClientSwitchesPowerUpsOnlyAsTheirBitsChange) {
    // A sound table long enough to hold the two power-up sounds.
    constexpr int AMP_SOUND = 84, INVULNERABLE_SOUND = 86;
    std::string sounds = "#Sounds Start\n";
    std::vector<pack_item> waves;
    for (int i = 0; i <= INVULNERABLE_SOUND; ++i) {
        const std::string name = "s" + std::to_string(i) + ".wav";
        sounds += "\"" + name + "\" 1.0 1.0 1.0\n";
        waves.push_back(
            {name, wave_build(wave_tone(11025, 300, 0.05, 0.5), 1, 11025, WAVE_CODEC_PCM8)});
    }
    tables["sounds.tbl"] = sounds + "#Sounds End\n";
    ASSERT_TRUE(write_sound_project(root.path()));
    ASSERT_TRUE(pack_write(root.path() + "/audio.ypp", waves));
    mount();
    ds_set_output(PLAT_AUDIO_LOOPBACK, 44100);
    ASSERT_EQ(snd_game_init(nullptr, 22050, 16, 2, false, false, false, false), 0);
    sound_started = true;
    gamesound_init();
    sounds_heard heard;
    heard();

    player *a = join(1);
    entity *ea = body(a);
    multi_set_server(false);
    multi_obj_level_init();
    multi_server_handle_map_set(77, ea->handle);
    struct step {
        uint8_t bits;
        uint32_t flags2;
        std::vector<int> sounds;
    };
    const step steps[] = {
        {OBJP_DAMAGE_AMP, EF2_DAMAGE_AMP, {AMP_SOUND}},
        {OBJP_DAMAGE_AMP, EF2_DAMAGE_AMP, {}}, // held: no second sound
        {OBJP_DAMAGE_AMP | OBJP_INVULNERABLE | OBJP_NANO_SHIELD,
         EF2_DAMAGE_AMP | EF2_INVULNERABLE | EF2_NANO_POWERUP,
         {INVULNERABLE_SOUND}},
        {0, 0, {}},
    };
    for (const step &st : steps) {
        multi_writer w(MULTI_MSG_OBJ_UPDATE);
        record(w, 77, {3, 0, 0}, 30, KNIFE, st.bits);
        w.u32(MULTI_OBJ_END);
        w.finish();
        feed(multi_handle_obj_update, w, nullptr);
        const uint32_t power = EF2_DAMAGE_AMP | EF2_INVULNERABLE | EF2_NANO_POWERUP;
        EXPECT_EQ(ea->flags2 & power, st.flags2) << int(st.bits);
        EXPECT_EQ(heard(), st.sounds) << int(st.bits);
    }
}

TEST_F(Sync, ServerRecordsLeaveOutTheDestinationsOwnPosition) {
    player *a = join(1);
    player *b = join(2);
    body(a)->life = 300;
    player_add_damage_direction(a, 5);
    multi_writer own(MULTI_MSG_OBJ_UPDATE), other(MULTI_MSG_OBJ_UPDATE);
    int n_own = multi_obj_update_pack(a, body(a), own);
    int n_other = multi_obj_update_pack(a, body(b), other);
    EXPECT_EQ(n_own, 5 + 1 + 1 + 3) << "no position block to its owner";
    EXPECT_EQ(n_other, 5 + MULTI_POS_BLOCK + 1 + 1 + 3);
    const uint8_t *tail = own.data() + own.size() - 3;
    EXPECT_EQ(tail[0], 255) << "life clamped";
    EXPECT_EQ(tail[2], 5) << "its hit directions";
    EXPECT_EQ(other.data()[other.size() - 1], 0);
}

TEST_F(Sync, PlaybackRunsBehindTheSamplesAndSnapsOnJumps) {
    entity *e = make("soldier", {0, 0, 0}, ECREATE_NETGAME);
    net_motion &m = *net_motion_of(e);
    net_motion_push(m, e, {0, 0, 0}, {}, {}, {}, {}, 1000);
    EXPECT_TRUE(m.flags & NET_MOTION_RESET) << "no playback on one sample";
    vector pos, vel;
    net_motion_sample_position(e, 1000, &pos, &vel);
    EXPECT_EQ(vel.x, 0.0f);

    net_clock::advance(50);
    net_motion_push(m, e, {1, 0, 0}, {}, {}, {10, 0, 0}, {}, 1050);
    EXPECT_EQ(m.mean_interval, 25.0f);
    EXPECT_EQ(m.clock, 1050 - 55);
    EXPECT_FALSE(m.flags & NET_MOTION_RESET);
    EXPECT_TRUE(m.flags & NET_MOTION_SNAP_NOW) << "the first playback places the body";

    int i;
    float f, t;
    ASSERT_TRUE(net_motion_find_segment(m, 1025, &i, &f, &t));
    EXPECT_EQ(i, 0);
    EXPECT_FLOAT_EQ(f, 0.5f);
    EXPECT_FALSE(net_motion_find_segment(m, 990, &i, &f, &t));
    net_motion_sample_position(e, 1025, &pos, &vel);
    EXPECT_NEAR(pos.x, 0.5f, 0.1f);
    EXPECT_FLOAT_EQ(vel.x, 5.0f);

    // The clock runs on local time up to the newest sample, then waits.
    net_motion_advance(m, e);
    net_clock::advance(40);
    net_motion_advance(m, e);
    EXPECT_EQ(m.clock, 1050 - 55 + 40);
    net_clock::advance(100);
    net_motion_advance(m, e);
    EXPECT_EQ(m.clock, 1050);

    m.flags = 0;
    e->pos = {0, 0, 0};
    net_clock::advance(25);
    net_motion_push(m, e, {3, 0, 0}, {}, {}, {}, {}, 1075);
    EXPECT_TRUE(m.flags & NET_MOTION_SNAP_NOW) << "3 units from where it is drawn";
}

TEST_F(Sync, FastShotHitsWhereTheShooterSawTheTarget) {
    entity *shooter = make("soldier", {0, 0, 0}, ECREATE_NETGAME);
    entity *target = make("post", {0, 0, 10}, ECREATE_NETGAME);
    net_motion &m = *net_motion_of(target);
    // It walks sideways across the shot's line, a unit each 100 ms.
    for (int i = 0; i < 4; ++i)
        net_motion_push(m, target, {static_cast<float>(i), 0, 10}, {}, {}, {10, 0, 0}, {},
                        static_cast<uint16_t>(1000 + 100 * i));
    const vector now{3, 0, 10};
    // Entity damage stands in: what reaches a body takes its life.
    obj_type_table[OBJ_ENTITY].damage = [](object *o, float d, obj_handle, int,
                                           const collide_info *, int) {
        o->life -= d;
        return d;
    };
    target->pos = target->physics_info.cur_pos = now;
    const float life = target->life;

    struct row {
        uint16_t seen; // the shooter's playback time of the target
        bool hit;
    } rows[] = {
        {1000, true},  // where it was
        {1300, false}, // where it is
        {900, true},   // before the history: its oldest sample
        {5000, false}, // after it: its newest
    };
    for (const row &t : rows) {
        target->life = life;
        multi_rewind_reset();
        multi_rewind_add(target, t.seen);
        weapon_obj *trace = weapon_create(RIFLE, shooter->handle, {0, 0.5f, 1},
                                          {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, false, 0);
        ASSERT_TRUE(trace);
        multi_rewind_trace(shooter, trace);
        EXPECT_EQ(target->life < life, t.hit) << "seen at " << t.seen;
        EXPECT_EQ(target->pos.x, now.x) << "put back";
        EXPECT_EQ(target->physics_info.cur_pos.x, now.x);
        obj_delete(trace);
    }
}

TEST_F(Sync, AClientShowsTheRemoteChargeTheServerPutsInItsOwnHand) {
    player *a = join(1);
    player *b = join(2, {5, 0, 0});
    multi_set_server(false);
    multi_obj_level_init();
    multi_server_handle_map_set(77, body(a)->handle);
    multi_server_handle_map_set(78, body(b)->handle);
    local_player = a;
    // The knife stands in for the charge this table lacks.
    const int saved = weapon_fixed_type[WEAPON_REMOTE_CHARGE];
    weapon_fixed_type[WEAPON_REMOTE_CHARGE] = KNIFE;
    a->fp_charge_in_hand = b->fp_charge_in_hand = 0;
    multi_writer w(MULTI_MSG_OBJ_UPDATE);
    record(w, 77, {0, 0, 0}, 30, KNIFE, 0);
    record(w, 78, {5, 0, 0}, 30, KNIFE, 0);
    w.u32(MULTI_OBJ_END);
    w.finish();
    feed(multi_handle_obj_update, w, nullptr);
    weapon_fixed_type[WEAPON_REMOTE_CHARGE] = saved;
    EXPECT_EQ(a->fp_charge_in_hand, 1);
    EXPECT_EQ(b->fp_charge_in_hand, 0) << "another player's body shows no view of it";
    EXPECT_EQ(body(b)->ai.weapon, KNIFE);
}

TEST_F(Sync, AFiringClientListsEveryOtherBodyOnceWhereverItStandsInTheRing) {
    multi_set_server(false);
    uint8_t ids[NET_VIEW_TIMES];
    uint16_t times[NET_VIEW_TIMES];
    // The local player last in the ring, then a bodiless player last, then
    // the local player alone: each walk ends, with each body once.
    player *a = join(1);
    local_player = player_create(true);
    ASSERT_EQ(multi_view_times_capture(ids, times), 1);
    EXPECT_EQ(ids[0], a->net->net_id);
    player *bodiless = player_create(false);
    bodiless->net->net_id = 9;
    ASSERT_EQ(multi_view_times_capture(ids, times), 1);
    player_delete(a);
    player_delete(bodiless);
    EXPECT_EQ(multi_view_times_capture(ids, times), 0);
}

TEST_F(Sync, ServerFiresOnlyAHeldWeaponFromNearTheBody) {
    player *a = join(1, {0, 0, 0});
    player *near = join(2, {11.9f, 0, 0});
    player *far = join(3, {12.0f, 0, 0});
    struct row {
        int weapon;
        vector muzzle;
        bool fired;
    } rows[] = {
        {RIFLE, {0.3f, 1.5f, 0.4f}, true},
        {KNIFE, {0.3f, 1.5f, 0.4f}, false},
        {RIFLE, {0, 1.5f, 20}, false},
        {200, {0, 1.5f, 0}, false},
    };
    for (const row &t : rows) {
        multi_writer w(MULTI_MSG_WEAPON_FIRE);
        w.u8(static_cast<uint8_t>(t.weapon));
        w.u8(0);
        w.f32(t.muzzle.x), w.f32(t.muzzle.y), w.f32(t.muzzle.z);
        w.i16(0), w.i16(0), w.i16(32767);
        w.u32(1);
        w.finish();
        int shots = near->net->stats.type_sent[MULTI_MSG_WEAPON_FIRE];
        feed(multi_handle_weapon_fire, w, a);
        EXPECT_EQ(near->net->stats.type_sent[MULTI_MSG_WEAPON_FIRE] - shots, t.fired ? 1 : 0)
            << "weapon " << t.weapon;
    }
    EXPECT_EQ(near->net->stats.type_bytes_sent[MULTI_MSG_WEAPON_FIRE], 24);
    EXPECT_EQ(far->net->stats.type_bytes_sent[MULTI_MSG_WEAPON_FIRE], 6);
    EXPECT_EQ(a->net->stats.type_sent[MULTI_MSG_WEAPON_FIRE], 0) << "never back to the shooter";
}

// The server spends a client's shots from its own copy of the body's
// ammunition and drops a shot from a weapon with nothing to fire.
TEST_F(Sync, AClientsShotSpendsTheServersCopyOfItsAmmunition) {
    player *a = join(1);
    player *near = join(2, {3, 0, 0});
    entity *e = body(a);
    for (int w : {GUN, GRENADE, KNIFE})
        ai_add_weapon(e->ai, w, 0);
    struct row {
        const char *what;
        int weapon, clip, reserve;
        bool fired;
        int clip_after, reserve_after;
    } rows[] = {
        {"a round from the clip", GUN, 2, 5, true, 1, 5},
        {"an empty clip, however full the reserve", GUN, 0, 5, false, 0, 5},
        {"a weapon without a clip spends its reserve", GRENADE, 0, 1, true, 0, 0},
        {"an empty reserve", GRENADE, 0, 0, false, 0, 0},
        {"a blade spends nothing", KNIFE, 0, 0, true, 0, 0},
    };
    for (const row &t : rows) {
        const int type = entity_weapon_class_get(t.weapon)->ammo_type;
        a->net->shot_paced = false; // each row a first shot
        e->ai.clip[t.weapon] = t.clip;
        if (type >= 0) e->ai.ammo[type] = t.reserve;
        multi_writer w(MULTI_MSG_WEAPON_FIRE);
        w.u8(static_cast<uint8_t>(t.weapon));
        w.u8(0);
        w.f32(0.3f), w.f32(1.5f), w.f32(0.4f);
        w.i16(0), w.i16(0), w.i16(32767);
        w.u32(1);
        int n = w.finish();
        const int shots = near->net->stats.type_sent[MULTI_MSG_WEAPON_FIRE];
        multi_reset_drop_counts();
        multi_process_packet(w.data(), n, a->net->addr, a, false);
        EXPECT_EQ(near->net->stats.type_sent[MULTI_MSG_WEAPON_FIRE] - shots, t.fired ? 1 : 0)
            << t.what;
        EXPECT_EQ(multi_get_drop_counts().malformed, t.fired ? 0u : 1u) << t.what;
        EXPECT_EQ(e->ai.clip[t.weapon], t.clip_after) << t.what;
        if (type >= 0) {
            EXPECT_EQ(e->ai.ammo[type], t.reserve_after) << t.what;
        }
    }
}

// Shots pass on no faster than the weapon fires, by the server's clock: of
// a dozen in one datagram what the fire wait allows, of a stream for ten
// seconds no more than the wait allows, and none while the body reloads;
// a client firing at the weapon's pace, its shots held up to a quarter
// second on the way, loses none.
TEST_F(Sync, ShotsPassOnNoFasterThanTheWeaponFires) {
    player *a = join(1);
    player *near = join(2, {3, 0, 0});
    entity *e = gunner(a);
    const int wait = weapon_get_fire_wait_ms(GUN, false);
    const int reload = entity_weapon_class_get_reload_ms(GUN);
    ASSERT_GT(wait, 0);
    ASSERT_GT(reload, MULTI_SHOT_SLACK_MS);
    multi_writer w(MULTI_MSG_WEAPON_FIRE);
    gun_shot(w);
    const int n = w.finish();
    auto passed = [&] { return near->net->stats.type_sent[MULTI_MSG_WEAPON_FIRE]; };
    // Shots that pass, each with rounds to spare.
    auto fire = [&](int shots) {
        std::vector<uint8_t> datagram;
        for (int i = 0; i < shots; ++i)
            datagram.insert(datagram.end(), w.data(), w.data() + n);
        e->ai.clip[GUN] = 1000;
        const int before = passed();
        multi_process_packet(datagram.data(), static_cast<int>(datagram.size()), a->net->addr, a,
                             false);
        return passed() - before;
    };
    const int burst = 1 + MULTI_SHOT_SLACK_MS / wait;
    EXPECT_EQ(fire(12), burst);

    net_clock::advance(10000);
    int in_ten_seconds = 0;
    for (int ms = 0; ms < 10000; ms += 10, net_clock::advance(10))
        in_ten_seconds += fire(1);
    EXPECT_GE(in_ten_seconds, 10000 / wait);
    EXPECT_LE(in_ten_seconds, burst + 10000 / wait);

    // The reload asked for runs on the server: nothing until it is over.
    e->ai.clip[GUN] = 0;
    e->ai.ammo[entity_weapon_class_get(GUN)->ammo_type] = 50;
    multi_writer r(MULTI_MSG_RELOAD_REQUEST);
    r.u32(GUN);
    const int rn = r.finish();
    const int reloaded = net_clock::now_ms();
    multi_process_packet(r.data(), rn, a->net->addr, a, true);
    int first = -1;
    while (first < 0 && net_clock::now_ms() - reloaded < reload + wait + 100) {
        net_clock::advance(10);
        if (fire(1)) first = net_clock::now_ms() - reloaded;
    }
    EXPECT_GE(first, reload - MULTI_SHOT_SLACK_MS);
    EXPECT_LE(first, reload + wait);

    // At the weapon's pace, each shot held 0 to 250 ms on the way.
    net_clock::advance(10000);
    uint32_t seed = 7;
    int sent = 0, through = 0, at = 0;
    for (int k = 0; k < 200; ++k) {
        seed = seed * 1103515245u + 12345u;
        const int due = k * wait + static_cast<int>((seed >> 16) % (MULTI_SHOT_SLACK_MS + 1));
        if (due > at) net_clock::advance(due - at), at = due;
        ++sent;
        through += fire(1);
    }
    EXPECT_EQ(through, sent);
    EXPECT_EQ(multi_get_drop_counts().malformed, 0u);
}

// A loaded server reads the network seldom, and one late pass takes in
// shots that came apart: a client's at the weapon's pace all pass, one
// firing twice as fast is still held to the pace.
TEST_F(Sync, ShotsALatePassTakesInTogetherPassAtTheWeaponsPace) {
    player *a = join(1);
    player *near = join(2, {3, 0, 0});
    entity *e = gunner(a);
    const int wait = weapon_get_fire_wait_ms(GUN, false);
    ASSERT_GT(wait, 0);
    multi_writer w(MULTI_MSG_WEAPON_FIRE);
    gun_shot(w);
    const net_bytes shot = datagram(BXNET_CHANNEL_GAME, net_bytes(w.data(), w.data() + w.finish()));
    struct row {
        int every, pass_gap;
        bool honest;
    } rows[] = {
        {wait, wait * 5 / 2, true},
        {wait, wait * 3 + 30, true},
        {wait / 2, wait * 5 / 2, false},
    };
    for (const row &t : rows) {
        net_clock::advance(10000);
        multi_receive_packets();
        const int before = near->net->stats.type_sent[MULTI_MSG_WEAPON_FIRE];
        int sent = 0;
        for (int ms = 1; ms <= 10000; ++ms) {
            net_clock::advance(1);
            if (ms % t.every == 0) {
                bxnet_inject(shot.data(), static_cast<int>(shot.size()), a->net->addr);
                ++sent;
            }
            if (ms % t.pass_gap == 0 || ms == 10000) {
                e->ai.clip[GUN] = 1000;
                multi_receive_packets();
            }
        }
        const int through = near->net->stats.type_sent[MULTI_MSG_WEAPON_FIRE] - before;
        if (t.honest) {
            EXPECT_EQ(through, sent) << "passes " << t.pass_gap << " ms apart";
        } else {
            EXPECT_LE(through, (10000 + MULTI_SHOT_SLACK_MS + t.pass_gap) / wait + 1);
        }
    }
}

// A semi-automatic weapon fires at every new press, inside its fire wait
// too, but no hand presses faster than MULTI_SEMI_AUTO_SHOT_MS: of a clip
// in one datagram two presses' worth pass early and no more, a program's
// stream passes at a hand's pace, and a hand's presses all pass, fifteen a
// second, from a busy client's uneven frames, or brought together by a
// delay on the way.
TEST_F(Sync, SemiAutomaticShotsPassAtAHandsPaceAndNoFaster) {
    player *a = join(1);
    player *near = join(2, {3, 0, 0});
    entity *e = gunner(a);
    weapon_info *gun = entity_weapon_class_get(GUN);
    gun->flags |= WIF_SEMI_AUTOMATIC;
    multi_writer w(MULTI_MSG_WEAPON_FIRE);
    gun_shot(w);
    const int n = w.finish();
    // Shots by the ms they arrive at; those of one ms come in one datagram.
    auto passed = [&](const std::vector<int> &arrivals) {
        net_clock::advance(10000);
        const int before = near->net->stats.type_sent[MULTI_MSG_WEAPON_FIRE];
        int at = 0;
        for (size_t i = 0; i < arrivals.size();) {
            net_clock::advance(arrivals[i] - at);
            at = arrivals[i];
            std::vector<uint8_t> d;
            for (; i < arrivals.size() && arrivals[i] == at; ++i)
                d.insert(d.end(), w.data(), w.data() + n);
            e->ai.clip[GUN] = 1000;
            multi_process_packet(d.data(), static_cast<int>(d.size()), a->net->addr, a, false);
        }
        return near->net->stats.type_sent[MULTI_MSG_WEAPON_FIRE] - before;
    };
    auto every = [](int count, double gap_ms) {
        std::vector<int> at;
        for (int k = 0; k < count; ++k)
            at.push_back(static_cast<int>(k * gap_ms));
        return at;
    };
    std::vector<int> uneven = {0};
    for (int k = 1; k < 180; ++k)
        uneven.push_back(uneven.back() + (k % 2 ? 50 : 83));
    // Presses 10 to 12 held back on the way until the 12th came.
    std::vector<int> bunched = every(180, 1000.0 / 15);
    for (int k = 10; k < 12; ++k)
        bunched[k] = bunched[12];
    const int early = 1 + MULTI_SEMI_AUTO_SLACK_MS / MULTI_SEMI_AUTO_SHOT_MS;
    struct row {
        const char *what;
        std::vector<int> arrivals;
        int least, most;
    } rows[] = {
        {"a clip of 12 in one datagram", std::vector<int>(12, 0), early, early},
        {"a program's shot every 20 ms for 10 s", every(500, 20), 10000 / MULTI_SEMI_AUTO_SHOT_MS,
         early + 10000 / MULTI_SEMI_AUTO_SHOT_MS},
        {"fifteen presses a second", every(180, 1000.0 / 15), 180, 180},
        {"presses 50 and 83 ms apart by turns", uneven, 180, 180},
        {"three presses a delay brought together", bunched, 180, 180},
    };
    for (const row &t : rows) {
        const int through = passed(t.arrivals);
        EXPECT_GE(through, t.least) << t.what;
        EXPECT_LE(through, t.most) << t.what;
    }
    gun->flags &= ~uint32_t(WIF_SEMI_AUTOMATIC);
    EXPECT_EQ(multi_get_drop_counts().malformed, 0u);
}

// A body whose life is gone fires nothing, though its death is marked only
// at its next frame: shots read after a suicide, or after a hit that took
// the last of its life, in the same receive pass, and a second suicide.
TEST_F(Sync, ABodyWhoseLifeIsGoneFiresNothing) {
    player *a = join(1);
    player *near = join(2, {3, 0, 0});
    entity *e = gunner(a);
    multi_writer w(MULTI_MSG_WEAPON_FIRE);
    gun_shot(w);
    const net_bytes shot(w.data(), w.data() + w.finish());
    multi_writer k(MULTI_MSG_SUICIDE);
    const net_bytes suicide(k.data(), k.data() + k.finish());
    const float life = e->life;
    struct row {
        const char *what;
        float life;
        std::vector<const net_bytes *> messages;
        int shots, kills;
    } rows[] = {
        {"alive", life, {&shot}, 1, 0},
        {"a suicide, then three shots", life, {&suicide, &shot, &shot, &shot}, 0, 1},
        {"life taken earlier in the pass", 0.0f, {&shot, &suicide}, 0, 0},
        {"two suicides", life, {&suicide, &suicide}, 0, 1},
    };
    for (const row &t : rows) {
        e->life = t.life;
        e->ai.clip[GUN] = 12;
        a->net->shot_paced = false;
        net_bytes d;
        for (const net_bytes *m : t.messages)
            d.insert(d.end(), m->begin(), m->end());
        const int shots = near->net->stats.type_sent[MULTI_MSG_WEAPON_FIRE];
        const int kills = near->net->stats.type_sent[MULTI_MSG_OBJ_KILL];
        multi_process_packet(d.data(), static_cast<int>(d.size()), a->net->addr, a, false);
        EXPECT_EQ(near->net->stats.type_sent[MULTI_MSG_WEAPON_FIRE] - shots, t.shots) << t.what;
        EXPECT_EQ(near->net->stats.type_sent[MULTI_MSG_OBJ_KILL] - kills, t.kills) << t.what;
        EXPECT_EQ(e->ai.clip[GUN], 12 - t.shots) << t.what;
    }
}

// A client's reload fills the clip from the reserve the server keeps for
// its body, as a player's reload does: an empty reserve stays empty.
TEST_F(Sync, AClientsReloadSpendsTheServersCopyOfItsReserve) {
    player *a = join(1);
    entity *e = body(a);
    // As on a real server: a remote player's body has no player pointer.
    e->player = nullptr;
    e->object::flags |= OF_PLAYER;
    ai_add_weapon(e->ai, GUN, 0);
    e->ai.weapon = GUN;
    const int type = entity_weapon_class_get(GUN)->ammo_type;
    struct row {
        int clip, reserve, clip_after, reserve_after;
    } rows[] = {{0, 20, 7, 13}, {3, 2, 5, 0}, {0, 0, 0, 0}, {7, 9, 7, 9}};
    for (const row &t : rows) {
        e->flags &= ~uint32_t(EF_RELOADING);
        e->ai.clip[GUN] = t.clip;
        e->ai.ammo[type] = t.reserve;
        multi_writer w(MULTI_MSG_RELOAD_REQUEST);
        w.u32(GUN);
        int n = w.finish();
        multi_process_packet(w.data(), n, a->net->addr, a, true);
        EXPECT_EQ(e->ai.clip[GUN], t.clip_after) << t.clip << " " << t.reserve;
        EXPECT_EQ(e->ai.ammo[type], t.reserve_after) << t.clip << " " << t.reserve;
    }
}

TEST_F(Sync, WeaponRequestsAreGrantedForHeldWeaponsOnly) {
    player *a = join(1);
    entity *e = body(a);
    for (int w : {KNIFE, 99, -1}) {
        multi_writer m(MULTI_MSG_SELECT_WEAPON_REQUEST);
        m.i32(w);
        m.finish();
        feed(multi_handle_select_weapon_request, m, a);
        EXPECT_EQ(e->ai.weapon, RIFLE) << w;
    }
    ai_add_weapon(e->ai, KNIFE, 1);
    multi_writer m(MULTI_MSG_SELECT_WEAPON_REQUEST);
    m.i32(KNIFE);
    m.finish();
    feed(multi_handle_select_weapon_request, m, a);
    EXPECT_EQ(e->ai.weapon, KNIFE);
}

TEST_F(Sync, TheServerUsesAClientsUseKeyForTheSendersOwnPlayerOnly) {
    player *a = join(1);
    join(2);
    static int uses = 0;
    uses = 0;
    player_frame_trace = [](const char *step) { uses += std::string(step) == "use"; };
    const auto send = [&](uint8_t id) {
        multi_writer m(MULTI_MSG_USE_KEY_PRESSED);
        m.u8(id);
        m.finish();
        feed(multi_handle_use_key_pressed, m, a);
    };
    send(2); // another player's id
    send(9); // nobody's
    EXPECT_EQ(uses, 0);
    send(1);
    EXPECT_EQ(uses, 1);
    player_frame_trace = nullptr;
}

// Two clients joined over 127.0.0.1 to a server on the program's own
// endpoint: each sees the other's body where it reported it, a shot and a
// reload reach the other, and a forged record changes nothing.
class SyncOverLoopback : public Sync {
  protected:
    void SetUp() override {
        Sync::SetUp();
        net_endpoint_select(nullptr);
        port = netgame_server_start(server_frame);
        ASSERT_NE(port, 0);
    }
    void TearDown() override {
        multi_forget();
        nw_connect_filter = nullptr;
        bxnet_shutdown();
        Sync::TearDown();
    }
    static void server_frame() { netgame_server_frame_with_updates(); }
    entity *joined(game_peer &peer, const char *name, const vector &pos) {
        peer.server = {NET_LOOPBACK, port};
        join_request_fields f;
        f.name = name;
        if (!peer.join(f, server_frame, 20000)) return nullptr;
        player *p = multi_player_find_by_id(peer.net_id);
        entity *e = make("soldier", pos, ECREATE_NETGAME);
        e->player = p;
        p->entity_handle = e->handle;
        return e;
    }
    // Frames until the peer has a message of the type; its payload.
    static bool wait(game_peer &peer, uint8_t type, game_msg_in *out, int frames = 100) {
        for (int i = 0; i < frames; ++i) {
            server_frame();
            peer.work();
            if (peer.take(type, out)) return true;
        }
        return false;
    }
    static net_bytes update(int32_t handle, const vector &pos, uint8_t extra = 0) {
        multi_writer w(MULTI_MSG_OBJ_UPDATE);
        w.u32(static_cast<uint32_t>(handle));
        w.u8(static_cast<uint8_t>(OBJF_POSITION | extra));
        multi_pos_block b;
        b.stamp = static_cast<uint16_t>(net_clock::now_ms());
        b.pos = pos;
        multi_pos_block_write(w, b);
        if (extra & OBJF_WEAPON) w.u8(KNIFE);
        if (extra & OBJF_LIFE) w.u8(255), w.u8(255), w.u8(0);
        w.u32(MULTI_OBJ_END);
        int n = w.finish();
        return net_bytes(w.data(), w.data() + n);
    }
    uint16_t port = 0;
};

TEST_F(SyncOverLoopback, EachSeesTheOtherMoveShootAndReload) {
    game_peer a, b;
    entity *ea = joined(a, "Ann", {0, 0, 0});
    ASSERT_TRUE(ea);
    entity *eb = joined(b, "Bea", {3, 0, 0});
    ASSERT_TRUE(eb);
    ea->life = 50;

    // Ann reports a position; Bea hears it in the server's next pass.
    a.send_raw(update(ea->handle, {1.5f, 0, 2.5f}));
    bool seen = false;
    for (int i = 0; i < 50 && !seen; ++i) {
        game_msg_in m;
        if (!wait(b, MULTI_MSG_OBJ_UPDATE, &m)) break;
        multi_reader r(m.payload.data(), static_cast<int>(m.payload.size()));
        while (r.ok() && r.left() >= 4) {
            uint32_t h = r.u32();
            if (h == MULTI_OBJ_END) break;
            uint8_t f = r.u8();
            multi_pos_block pb;
            if (f & OBJF_POSITION) multi_pos_block_read(r, &pb);
            if (f & OBJF_POWERUPS) r.u8();
            if (f & OBJF_WEAPON) r.u8();
            if (f & OBJF_LIFE) r.u8(), r.u8(), r.u8();
            if (static_cast<int32_t>(h) == ea->handle && (f & OBJF_POSITION) && pb.pos.z == 2.5f)
                seen = true;
        }
    }
    EXPECT_TRUE(seen) << "Bea sees Ann where she reported herself";

    // A forged record: full life and a weapon Ann does not hold.
    a.send_raw(update(ea->handle, {1.5f, 0, 2.5f}, OBJF_WEAPON | OBJF_LIFE));
    for (int i = 0; i < 10; ++i)
        server_frame();
    EXPECT_EQ(ea->life, 50.0f);
    EXPECT_EQ(ea->ai.weapon, RIFLE);

    // Ann fires: the shot reaches Bea, 3 units away, in the long form.
    multi_writer s(MULTI_MSG_WEAPON_FIRE);
    s.u8(RIFLE), s.u8(0);
    s.f32(ea->pos.x), s.f32(ea->pos.y + 1.5f), s.f32(ea->pos.z);
    s.i16(32767), s.i16(0), s.i16(0);
    s.u32(1);
    int n = s.finish();
    a.send_raw(net_bytes(s.data(), s.data() + n));
    game_msg_in shot;
    ASSERT_TRUE(wait(b, MULTI_MSG_WEAPON_FIRE, &shot));
    ASSERT_EQ(shot.payload.size(), 21u);
    EXPECT_EQ(shot.payload[0], RIFLE);
    EXPECT_EQ(shot.payload[2], a.net_id);

    // Bea asks for a reload; Ann hears the server's reload of Bea's weapon.
    eb->ai.clip[RIFLE] = 1;
    eb->ai.ammo[entity_weapon_class_get(RIFLE)->ammo_type] = 30;
    multi_writer q(MULTI_MSG_RELOAD_REQUEST);
    q.u32(RIFLE);
    n = q.finish();
    b.send_reliable(net_bytes(q.data(), q.data() + n));
    game_msg_in reload;
    ASSERT_TRUE(wait(a, MULTI_MSG_RELOAD, &reload));
    ASSERT_EQ(reload.payload.size(), 16u);
    EXPECT_EQ(reload.payload[0] | reload.payload[1] << 8, eb->handle & 0xFFFF);
    EXPECT_EQ(reload.payload[4], RIFLE);
}

} // namespace
