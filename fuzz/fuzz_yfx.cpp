// An effect file as the effect reader takes it, then an instance of what it
// read played for a few frames, drawing every node.
#include "fuzz/fuzz_common.h"

#include "tools/effects/sample_effects.h"
#include "tools/yfx_writer.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/geom/anim_fx.h"
#include "ysdk/geom/anim_fx_instance.h"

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
        anim_fx_module_init();
        return true;
    }();
    (void)ready;
    anim_fx fx;
    if (!anim_fx_read_memory(fx, data, static_cast<int>(size), "fuzz.yfx")) return 0;
    anim_fx_instance inst;
    anim_fx_instance_create(inst, &fx);
    anim_fx_instance_start(inst, true, true);
    inst.flags |= FX_INST_NEVER_CULL;
    const int nodes = anim_fx_node_count(&fx);
    for (int frame = 0; frame < 4; frame++) {
        effect_instance_advance(inst, 0.05f, nullptr, nullptr);
        for (int i = 0; i < nodes && i < 4096; i++)
            anim_fx_instance_draw_node(inst, i, nullptr, nullptr);
    }
    return 0;
}
