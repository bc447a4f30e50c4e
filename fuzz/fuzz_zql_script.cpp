// A level's script: the event and trigger chunks of a level file read into
// events and triggers in one large room, their links turned into handles,
// then played: the auto triggers fired, every event set off, a player
// stepped through every trigger, the use key and a weapon hit tried there,
// and a few seconds of world steps run; then the level closed.
//
// Input: a version byte (one of the file versions below), a 32-bit length
// of the event chunk's body, that body, and the trigger chunk's body.
#include "fuzz/fuzz_common.h"

#include "g_solid/g_csg.h"
#include "g_solid/g_light.h"
#include "g_solid/solid.h"
#include "gamesrc/event/event.h"
#include "gamesrc/level/level.h"
#include "gamesrc/gameplay/level_file.h"
#include "gamesrc/object/obj_frame.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/obj_pair.h"
#include "gamesrc/trigger/trigger.h"
#include "tests/support/local_players.h"
#include "tests/support/player_heads.h"
#include "tests/support/script_objects.h"
#include "tools/level_writer.h"
#include "tools/levels/sample_level.h"
#include "tools/solid_builder/solid_builder.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/timer/timestamp.h"
#include "ysdk/yfile/yfile.h"
#include "tests/support/gameplay_probes.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

namespace {

// Versions on both sides of the fields' gates.
const int versions[] = {180, 176, 165, 152, 145, 134, 116, 104, 100, 64, 58, 52};
constexpr int VERSION_COUNT = sizeof versions / sizeof versions[0];

const zql_bytes &room_body(int version) {
    static std::map<int, zql_bytes> bodies;
    auto it = bodies.find(version);
    if (it != bodies.end()) return it->second;
    g_solid *s = sb_make_box_room({-200, -200, -200}, {200, 200, 200});
    zql_bytes body = zql_solid_body(zql_describe_solid(s, {}), version);
    g_solid_delete(s, 1);
    return bodies[version] = body;
}

std::vector<uint8_t> input(int version_index, const zql_bytes &events, const zql_bytes &triggers) {
    std::vector<uint8_t> in{uint8_t(version_index)};
    uint32_t n = (uint32_t)events.size();
    for (int i = 0; i < 4; i++)
        in.push_back(uint8_t(n >> (8 * i)));
    in.insert(in.end(), events.begin(), events.end());
    in.insert(in.end(), triggers.begin(), triggers.end());
    return in;
}

const zql_bytes *chunk(const zql_level &lv, uint32_t id) {
    for (const zql_chunk &c : lv.chunks)
        if (c.id == id) return &c.body;
    return nullptr;
}

player_head walker; // the local player; its body walks through the triggers

void play() {
    trigger_fire_auto_all();
    for (int i = 0; i < event_count(); i++)
        event_activate(event_get(i), -1, -1, i % 2 == 0);
    obj_create_info info;
    info.radius = 0.5f;
    info.physics_flags = PF_ACTIVE | PF_PAIRS;
    object *w = obj_create(OBJ_ENTITY, 0, -1, info, OF_PLAYER, nullptr);
    walker.entity_handle = w ? w->handle : -1;
    if (w) {
        obj_notify_changed(w);
        for (object *o = obj_type_first(OBJ_TRIGGER); o; o = obj_type_next(o)) {
            trigger *t = static_cast<trigger *>(o);
            obj_set_pos(w, t->pos - t->orient.fvec * 2.0f);
            w->physics_info.goal_pos = t->pos + t->orient.fvec * 2.0f;
            trigger_try_activate(t, w, false);
            trigger_activate_by_impact(t->pos);
        }
        trigger_check_all(w, true);
        trigger_use_linked_object(w);
    }
    frametime = 0.25f;
    for (int i = 0; i < 12; i++) {
        timestamp_advance_clocks(250);
        obj_move_all();
        event_do_frame_all();
        trigger_do_frame();
    }
}

} // namespace

std::vector<std::vector<uint8_t>> fuzz_seeds() {
    std::vector<std::vector<uint8_t>> seeds;
    for (int i = 0; i < VERSION_COUNT; i += 3) {
        zql_level lv = sample_level_describe(versions[i]);
        const zql_bytes *e = chunk(lv, ZQL_EVENTS), *t = chunk(lv, ZQL_TRIGGERS);
        if (e && t) seeds.push_back(input(i, *e, *t));
    }
    // Three events in a ring set off by an auto trigger, an elevator call
    // and a one-way box.
    std::vector<zql_event> ring(3);
    for (int i = 0; i < 3; i++) {
        ring[i].uid = 10 + i;
        ring[i].type = i == 1 ? "Teleport" : "Delay";
        ring[i].links = {10 + (i + 1) % 3, 6001};
    }
    std::vector<zql_trigger> triggers(3);
    triggers[0].auto_fire = true;
    triggers[0].links = {10};
    triggers[1].elevator_room = 1;
    triggers[1].links = {11, 20};
    triggers[2].shape = 1;
    triggers[2].one_way = true;
    triggers[2].inside_time = 0.5f;
    triggers[2].links = {12};
    seeds.push_back(input(0, zql_events_body(ring, 180), zql_triggers_body(triggers, 180)));
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool started = [] {
        yfile_init(fuzz_root().c_str(), false);
        g_csg_init();
        bm_init();
        g_light_level_init();
        script_objects_start();
        // The walker is the local player, for the elevators.
        tests_set_local_players({as_player(walker)});
        return true;
    }();
    (void)started;
    if (size < 5) return 0;
    int version = versions[data[0] % VERSION_COUNT];
    uint32_t n = data[1] | data[2] << 8 | data[3] << 16 | (uint32_t)data[4] << 24;
    size -= 5;
    data += 5;
    if (n > size) n = (uint32_t)size;

    zql_level lv;
    lv.version = version;
    lv.chunks.push_back({ZQL_GEOMETRY, room_body(version)});
    lv.chunks.push_back({ZQL_EVENTS, zql_bytes(data, data + n)});
    lv.chunks.push_back({ZQL_TRIGGERS, zql_bytes(data + n, data + size)});
    zql_bytes file = zql_build(lv);
    walker.entity_handle = -1;
    if (level_load_bytes("fuzz.zql", file.data(), file.size()) == 0) play();
    level_close();
    obj_delete_all();
    event_level_init();
    event_goal_list_clear();
    return 0;
}
