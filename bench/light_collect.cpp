// Cost of collecting the level lights that reach an object's box, the
// question the renderers ask once per drawn object.

#include <benchmark/benchmark.h>

#include "g_solid/g_light.h"
#include "g_solid/room.h"
#include "g_solid/solid.h"

namespace {

// A room of 64 point lights around a box in its middle, all reaching it,
// plus lights elsewhere in the room that do not (the room's list holds
// them, the box test drops them).
struct lit_room {
    g_solid *s = g_solid_new();
    g_room *room = g_room_new(s, {0, 0, 0}, {100, 20, 100});

    explicit lit_room(int far_lights) {
        g_light_level_init();
        for (int i = 0; i < 64; i++) {
            float x = 40.0f + (float)(i % 8) * 2.5f, z = 40.0f + (float)(i / 8) * 2.5f;
            g_light_create_point({x, 15, z}, 12, 1, 1, 0.8f, 0.6f, true, 1, i % 4);
        }
        for (int i = 0; i < far_lights; i++)
            g_light_create_point({(float)(i % 10) * 10, 2, (float)(i / 10 % 10)}, 4, 1, 1, 1, 1,
                                 true, 1, 0);
    }
    ~lit_room() { g_solid_delete(s, 1); }
};

void BM_CollectForBox(benchmark::State &state) {
    lit_room r((int)state.range(0));
    const vector mn{48, 2, 48}, mx{52, 8, 52};
    int n = 0;
    for (auto _ : state) {
        n = g_light_collect_for_box(r.room, mn, mx, true, true);
        benchmark::DoNotOptimize(n);
    }
    if (n != 64) state.SkipWithError("the box does not touch 64 lights");
    state.counters["lights"] = n;
    state.counters["room_lights"] = r.room->lights.count;
}
BENCHMARK(BM_CollectForBox)->Arg(0)->Arg(200);

// Colour of one point lit by the 64 collected lights.
void BM_CalcColor64(benchmark::State &state) {
    lit_room r(0);
    const vector mn{48, 2, 48}, mx{52, 8, 52}, up{0, 1, 0};
    g_light_collect_for_box(r.room, mn, mx, true, true);
    uint8_t c[3];
    for (auto _ : state) {
        g_light_calc_color(&c[0], &c[1], &c[2], true, {50, 3, 50}, &up, 1.0f);
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_CalcColor64);

} // namespace
