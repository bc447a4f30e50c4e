// 100 playing effects of 20 emitters each (20 particles apiece, kept full),
// a light and a mesh node, advanced and drawn every frame with no device:
// the CPU side of effects alone.
//   BM_Effects100x20   one frame of all of them
#include "tools/yfx_writer.h"
#include "ysdk/geom/anim_fx.h"
#include "ysdk/geom/anim_fx_instance.h"
#include "ysdk/geom/anim_fx_light.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// Builds the effect in memory. Each per-frame list gets 60 entries to match frame_count, so a
// change to one length has to be made in all of them.
yfx_file busy_effect() {
    yfx_file f;
    f.frame_count = 60;
    yfx_material m;
    m.opacity.assign(60, 1.0f);
    f.materials = {m};
    yfx_warp w;
    w.name = "Push";
    w.type = 1;
    for (int i = 0; i < 60; i++) {
        yfx_warp_key k;
        k.strength = 2.0f;
        k.turbulence = 1.0f;
        k.frequency = 0.5f;
        w.keys.push_back(k);
    }
    f.warps.push_back(w);
    for (int e = 0; e < 20; e++) {
        yfx_emitter em;
        em.name = "E" + std::to_string(e);
        em.capacity = 20;
        em.life = 4800;
        em.flags = 0x2;
        em.shape = e % 2;
        // Emitters 0, 4, 8, 12 and 16 refer to the warp by name, so this string must stay equal to
        // w.name above.
        if (e % 4 == 0) em.warps = {"Push"};
        for (int i = 0; i < 60; i++) {
            yfx_emitter_frame k;
            k.width = k.length = 0.5f;
            k.speed = 0.2f;
            k.speed_var = 0.05f;
            // Over one life of 4800 this rate gives 25 births, more than the capacity of 20, which
            // keeps the emitter at its limit.
            k.birth_rate = 25.0f / 4800.0f;
            em.frames.push_back(k);
        }
        f.emitters.push_back(em);
    }
    yfx_light l;
    l.keys.resize(60);
    f.lights.push_back(l);
    yfx_mesh mesh;
    mesh.vertex_count = 3;
    mesh.faces.resize(1);
    mesh.groups = {{0, {0}}, {1, {0}}, {2, {0}}};
    mesh.materials = {0};
    mesh.frames.resize(60);
    // Nine floats are x, y, z for the three vertices; frames 1 to 59 keep empty position lists.
    mesh.frames[0].positions = {0, 0, 0, 100, 0, 0, 0, 100, 0};
    f.meshes.push_back(mesh);
    return f;
}

void BM_Effects100x20(benchmark::State &state) {
    anim_fx_module_init();
    scene_light_reset_all();
    const std::vector<uint8_t> bytes = yfx_build(busy_effect());
    // Declared before the instances that are given its address, so it is destroyed after them.
    anim_fx fx;
    if (!anim_fx_read_memory(fx, bytes.data(), (int)bytes.size(), "busy.yfx")) {
        state.SkipWithError("the effect did not load");
        return;
    }
    // Held by pointer so that an instance stays at one address while the vector grows.
    std::vector<std::unique_ptr<anim_fx_instance>> insts;
    for (int i = 0; i < 100; i++) {
        insts.push_back(std::make_unique<anim_fx_instance>());
        anim_fx_instance_create(*insts.back(), &fx);
        anim_fx_instance_start(*insts.back(), true, false);
        insts.back()->flags |= FX_INST_NEVER_CULL;
        insts.back()->time = (float)i / 100.0f; // spread over the loop
    }
    const int nodes = anim_fx_node_count(&fx);
    // Warm up until the emitters are full.
    for (int f = 0; f < 60; f++)
        for (auto &inst : insts)
            effect_instance_advance(*inst, 1.0f / 30, nullptr, nullptr);
    long particles = 0;
    for (auto _ : state) {
        // Places the instances on a 10 by 10 grid one unit apart: k = 37 goes to x 7, z 3. The
        // step is a fixed 1/30 whatever the real frame took, so the simulated work does not depend
        // on the machine's speed.
        for (int k = 0; k < (int)insts.size(); k++) {
            anim_fx_instance &inst = *insts[(size_t)k];
            const vector at = {(float)(k % 10), 0, (float)(k / 10)};
            effect_instance_advance(inst, 1.0f / 30, &at, nullptr);
            for (int i = 0; i < nodes; i++)
                anim_fx_instance_draw_node(inst, i, nullptr, nullptr);
        }
        // Cleared each pass, so the counter holds the last frame's total and not a running sum.
        // With every emitter full it is 100 x 20 x 20 = 40000.
        particles = 0;
        for (auto &inst : insts)
            particles += anim_fx_instance_live_particles(*inst);
    }
    state.counters["particles"] = (double)particles;
}
BENCHMARK(BM_Effects100x20)->Unit(benchmark::kMillisecond);

} // namespace
