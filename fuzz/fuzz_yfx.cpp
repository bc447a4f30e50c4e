// An effect file as the effect reader takes it, then an instance of what it
// read played for a few frames and drawn as the game draws an effect mesh:
// through the handle module's hooks and the device's effect renderers, on
// the null device.
#include "fuzz/fuzz_common.h"

#include "tools/effects/sample_effects.h"
#include "tools/yfx_writer.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/geom/anim_fx.h"
#include "ysdk/geom/anim_fx_handle.h"
#include "ysdk/geom/anim_fx_instance.h"
#include "ysdk/geom/anim_fx_render.h"
#include "ysdk/geom/ymesh.h"

#include <cstdint>
#include <vector>

std::vector<std::vector<uint8_t>> fuzz_seeds() {
    std::vector<std::vector<uint8_t>> seeds;
    for (const auto &[name, file] : sample_effect_set()) {
        seeds.push_back(yfx_build(file));
        // The same effect as an old file, materials inline.
        yfx_file old = file;
        old.version = 0x3000c;
        seeds.push_back(yfx_build(old));
    }
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = [] {
        bm_init();
        fuzz_start_null_device();
        anim_fx_module_init();
        anim_fx_use_ymesh();
        anim_fx_render_use_device();
        return true;
    }();
    (void)ready;
    anim_fx fx;
    if (!anim_fx_read_memory(fx, data, static_cast<int>(size), "fuzz.yfx")) return 0;
    void *inst = ymesh_fx.instance_create(&fx);
    ymesh_fx.set_state_weight(inst, 1.0f);
    // Every node drawn, wherever it went.
    static_cast<anim_fx_instance *>(inst)->flags |= FX_INST_NEVER_CULL;
    const vector at = {0, 0, 5};
    for (int frame = 0; frame < 4; frame++) {
        fuzz_frame_start();
        ymesh_fx.advance(inst, 0.05f, at, identity_matrix);
        ymesh_fx.render(inst, -1, at, identity_matrix, nullptr);
        fuzz_frame_end();
    }
    ymesh_fx.instance_free(inst);
    return 0;
}
