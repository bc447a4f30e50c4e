// A level's script at full load: as many events and triggers as the object
// table holds beside a player (800 events in chains of eight, a quarter of
// them delayed, and 200 triggers), with 100 activations a frame (50 events
// set off directly, 50 triggers touched by the player), then the events' and
// the triggers' per-frame steps. The time reported is that of one frame.
#include "gamesrc/event/event.h"
#include "gamesrc/object/obj_frame.h"
#include "gamesrc/trigger/trigger.h"
#include "tests/support/script_objects.h"
#include "ysdk/timer/timestamp.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

constexpr int CHAIN = 8;

struct script {
    std::vector<event *> events;
    std::vector<trigger *> triggers;
    object *walker = nullptr;
};

script build(int event_count, int trigger_count, std::mt19937 &rng) {
    obj_close();
    script_objects_start();
    timestamp_clocks_reset();
    script s;
    const int types[] = {EVENT_DELAY, EVENT_PLAY_SOUND, EVENT_REMOVE_OBJECT, EVENT_HEAL,
                         EVENT_CUTSCENE};
    for (int i = 0; i < event_count; i++) {
        event *e = event_create({float(i % 40), 1, float(i / 40)}, types[rng() % 5]);
        e->uid = 10000 + i;
        if (i % 4 == 3) e->delay = 0.5f + float(rng() % 150) / 100.0f;
        s.events.push_back(e);
    }
    // Each event passes on to the next two of its chain, and to a level sound.
    for (int i = 0; i < event_count; i++) {
        for (int k = 1; k <= 2; k++)
            if ((i % CHAIN) + k < CHAIN && i + k < event_count)
                varray_add(s.events[i]->links, s.events[i + k]->handle);
        varray_add(s.events[i]->links, 60000 + i);
    }
    for (int i = 0; i < trigger_count; i++) {
        trigger_create_info info;
        info.pos = {float(i % 20) * 5, 1, float(i / 20) * 5};
        info.radius = 2.0f;
        info.activation_mode = TRIGGER_MODE_ANY;
        trigger *t = trigger_create(info);
        t->uid = 20000 + i;
        varray_add(t->links, s.events[rng() % s.events.size()]->handle);
        varray_add(t->links, s.events[rng() % s.events.size()]->handle);
        varray_add(t->links, 70000 + i);
        s.triggers.push_back(t);
    }
    obj_create_info info;
    s.walker = obj_create(OBJ_ENTITY, 0, -1, info, OF_PLAYER, nullptr);
    return s;
}

} // namespace

static void BM_ScriptFrame(benchmark::State &state) {
    std::mt19937 rng(5);
    script s = build(int(state.range(0)), int(state.range(1)), rng);
    int frame = 0;
    for (auto _ : state) {
        for (int i = 0; i < 50; i++)
            event_activate(s.events[rng() % s.events.size()], -1, -1, (frame + i) % 2 == 0);
        for (int i = 0; i < 50; i++) {
            trigger *t = s.triggers[rng() % s.triggers.size()];
            obj_set_pos(s.walker, t->pos);
            trigger_try_activate(t, s.walker, false);
        }
        event_do_frame_all();
        trigger_do_frame();
        timestamp_advance_clocks(16);
        frame++;
    }
    state.counters["events"] = double(event_count());
    state.counters["triggers"] = double(trigger_count());
    obj_close();
}
// The object table's 1024 slots: 800 events, 200 triggers and the player.
BENCHMARK(BM_ScriptFrame)->Args({800, 200})->Unit(benchmark::kMicrosecond);
