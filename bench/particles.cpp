// Particles in the sample level: 50 emitters spraying bouncing, colliding
// particles through the hall, the yard and the flooded room, with the
// level's own emitters and direct particles topping pool 0 up every frame,
// so that both pools stay full (300 + 900 live particles, all the pools
// hold). One frame is the world step's share (emitters, the particle step,
// the drawing radii) and the submission of every live particle to the GL
// device (sprites into the vertex batch, flushed). Reported: CPU time of
// the main thread per frame, mean and worst, and the split.
// Run on one core: taskset -c 0 with LP_NUM_THREADS=1.
#include "g_solid/g_light.h"
#include "g_solid/render_batch.h"
#include "g_solid/solid.h"
#include "gamesrc/level/level.h"
#include "gamesrc/gameplay/level_file.h"
#include "gamesrc/particle/particle.h"
#include "gamesrc/particle/particle_emitter.h"
#include "platform/gfx/plat_gfx.h"
#include "platform/gfx/plat_gfx_window.h"
#include "sample_level_root.h"
#include "tools/images/image_writers.h"
#include "tools/images/sample_pictures.h"
#include "ysdk/gr/directx/gr_direct3d.h"
#include "ysdk/gr/directx/gr_direct3d_texture.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_3d.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/math/fastmath.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/timer/timestamp.h"
#include "tests/support/particle_probes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <vector>

namespace {

constexpr int EMITTERS = 50;
constexpr float FRAME = 1.0f / 30.0f;

bool ready = false, ok = false;
std::vector<particle_emitter *> sprays;
emitter_info spray;
particle_spawn_info direct;

double thread_ms() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

bool start() {
    if (ready) return ok;
    ready = true;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("LP_NUM_THREADS", "1", 0);
    bench_mount_sample_level("bench_particles");
    yfile_add_path_type("", ".tga", true);
    if (!plat_gfx_private_window_open(640, 480)) return false;
    gr_init(640, 480, 32, GR_RENDERER_DIRECT3D, GR_WINDOW_AS_IS, plat_gfx_private_window(), 1000.0f,
            0, 0, -1);
    gr_direct3d_texture_init();
    if (g_render_buffer_init(16 << 20) != 0) return false;
    particle_init();
    if (level_load(SAMPLE_LEVEL_NAME, "") != 0) return false;
    for (g_room *r : level.solid->rooms)
        r->visible = 1;

    crt_srand(5);
    spray.dir = {0, 1, 0};
    spray.dir_rand = 0.3f;
    spray.min_speed = 2, spray.max_speed = 4;
    spray.flags = EF_CONTINUOUS;
    spray.min_life = 2.5f, spray.max_life = 3.5f;
    spray.min_radius = 0.05f, spray.max_radius = 0.12f;
    spray.gravity_scale = 1.0f;
    spray.bitmap = bm_load("spark01.tga", -1, true);
    spray.start_color = {255, 200, 120, 255};
    spray.end_color = {120, 40, 10, 0};
    spray.pflags = PTF_GLOW | PTF_GRAVITY | PTF_COLLIDE | PTF_CLR_CHANGE | PTF_RANDOM_ORIENT |
                   6u << PTF_BOUNCE_SHIFT | 4u << PTF_STICK_SHIFT;
    // Fountains on the floors of the hall, the yard and the flooded room.
    const struct {
        vector min, max;
    } areas[] = {{{1, 0.2f, 1}, {15, 0.2f, 15}},
                 {{38, 4.2f, 2}, {54, 4.2f, 18}},
                 {{1, 0.2f, 18}, {15, 0.2f, 28}}};
    for (int i = 0; i < EMITTERS; i++) {
        const auto &a = areas[i % 3];
        spray.pos = {frand_range(a.min.x, a.max.x), a.min.y, frand_range(a.min.z, a.max.z)};
        spray.pflags =
            (spray.pflags & ~PTF_COLLIDE_LIQUID) | (i % 3 == 2 ? uint32_t(PTF_COLLIDE_LIQUID) : 0u);
        if (particle_emitter *e = emitter_create(-1, &spray, nullptr, nullptr, true))
            sprays.push_back(e);
    }
    emitter_fill_spawn_info(spray, direct);
    direct.flags = PTF_GRAVITY | PTF_COLLIDE | PTF_CLR_CHANGE | 8u << PTF_BOUNCE_SHIFT;
    direct.radius = 0.1f;
    direct.lifetime = 2.0f;
    ok = sprays.size() == EMITTERS;
    return ok;
}

// Direct particles thrown up in the hall until pool 0 refuses.
void top_up_direct() {
    g_room *hall = level.solid->normal_rooms.data[0];
    for (;;) {
        direct.pos = {frand_range(2, 14), 1.0f, frand_range(2, 14)};
        direct.velocity = {frand_range(-2, 2), frand_range(2, 5), frand_range(-2, 2)};
        particle *p = nullptr;
        particle_create(PARTICLE_POOL_DIRECT, direct, hall, nullptr, -1, &p, nullptr);
        if (!p) return;
    }
}

void draw_list(particle *head) {
    for (particle *p = head->next; p != head; p = p->next)
        particle_draw(p);
}

struct frame_ms {
    double step, submit;
};

frame_ms frame() {
    frametime = FRAME;
    timestamp_advance_clocks(33);
    const double t0 = thread_ms();
    emitter_level_do_frame();
    for (particle_emitter *e : sprays)
        emitter_do_frame(e);
    top_up_direct();
    particle_do_frame(FRAME);
    emitter_update_bounds_all();
    emitter_level_do_frame();
    const double t1 = thread_ms();
    gr_reset_clip();
    const vector eye{8, 5, -1};
    matrix m;
    matrix_from_fvec(m, vector{0.3f, -0.2f, 1});
    gr_start_frame_3d(&m, &eye, 90.0f, true, true);
    draw_list(particle_direct_list());
    for (particle_emitter *e = emitter_first(); e; e = emitter_next(e))
        draw_list(&e->particles);
    draw_list(&particle_released_list);
    gr_direct3d_flush_batch();
    const double t2 = thread_ms();
    gr_flip();
    return {t1 - t0, t2 - t1};
}

void BM_ParticleFrame(benchmark::State &state) {
    if (!start()) {
        state.SkipWithError("no GL window or no sample level");
        return;
    }
    for (int i = 0; i < 150; i++)
        frame();
    double step = 0, submit = 0, worst = 0, live = 0;
    for (auto _ : state) {
        const frame_ms t = frame();
        step += t.step;
        submit += t.submit;
        worst = std::max(worst, t.step + t.submit);
        live += particle_live_count(0) + particle_live_count(1);
    }
    const double n = double(state.iterations());
    state.counters["mean_ms"] = (step + submit) / n;
    state.counters["worst_ms"] = worst;
    state.counters["step_ms"] = step / n;
    state.counters["submit_ms"] = submit / n;
    state.counters["live"] = live / n;
    state.counters["emitters"] = emitter_active_count();
}
BENCHMARK(BM_ParticleFrame)->Iterations(600)->Unit(benchmark::kMillisecond);

} // namespace
