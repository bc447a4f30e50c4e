// Saved prop and bolt-emitter records restored into a level with three props
// and two emitters, then saved again.
#include "fuzz/fuzz_common.h"

#include "gamesrc/clutter/clutter.h"
#include "gamesrc/effects/bolt_emitter.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj_frame.h"
#include "gamesrc/object/obj_hooks.h"
#include "tools/solid_builder/solid_builder.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// Stays set once built, so a non-null room also tells build() that the clutter class is in place.
g_solid *room = nullptr;
constexpr int PROPS = 3, EMITTERS = 2;

// Sets up the level for one run; close() must follow before the next call, or the emitters pushed
// here would pile up in level.bolt_emitters.
void build() {
    if (!room) {
        room = sb_make_box_room({0, 0, 0}, {64, 16, 64});
        level.solid = room;
        clutter_install();
        // One class without a mesh, as a table would give it.
        clutter_num_classes = 1;
        clutter_classes[0] = clutter_info{};
        clutter_classes[0].name = "box";
        clutter_classes[0].life = 10.0f;
    }
    obj_init();
    // The props stand at x = 8, 9 and 10 with uids 100 to 102, apart from the emitters' 200 and
    // 201.
    for (int i = 0; i < PROPS; i++)
        if (clutter *c = clutter_create(0, "", -1, {8.0f + float(i), 1, 8}, identity_matrix, true))
            c->uid = 100 + i;
    for (int i = 0; i < EMITTERS; i++) {
        bolt_emitter_record r;
        r.uid = 200 + i;
        varray_push(level.bolt_emitters, bolt_emitter_init(-1, r, i == 0));
    }
}

void close() {
    // The emitters are freed while the array still points to them; only then is the array
    // released.
    for (bolt_emitter *e : level.bolt_emitters)
        bolt_emitter_free(e);
    varray_release(level.bolt_emitters);
    obj_close();
}

} // namespace

std::vector<std::vector<uint8_t>> fuzz_seeds() {
    build();
    // The emitters are placed after room for all three props, while the target looks for them
    // after data[0] records. The two agree when clutter_save returns 3.
    std::vector<uint8_t> a(1 + PROPS * CLUTTER_SAVE_RECORD_SIZE + EMITTERS * BOLT_SAVE_RECORD_SIZE);
    a[0] = uint8_t(clutter_save(a.data() + 1, PROPS));
    bolt_emitter_save(a.data() + 1 + PROPS * CLUTTER_SAVE_RECORD_SIZE, EMITTERS);
    close();
    return {a};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // One byte: how many prop records, then the records, then bolt emitters.
    if (size < 1) return 0;
    build();
    size_t left = size - 1;
    // The count is cut to the whole records present: a first byte of 5 with data for two records
    // restores 2, and the bytes left over are read as emitters.
    const int props = std::min<int>(data[0], int(left / CLUTTER_SAVE_RECORD_SIZE));
    const uint8_t *p = data + 1;
    clutter_restore(p, props);
    p += size_t(props) * CLUTTER_SAVE_RECORD_SIZE;
    left -= size_t(props) * CLUTTER_SAVE_RECORD_SIZE;
    // The division drops a partial record at the end.
    bolt_emitter_restore(p, int(left / BOLT_SAVE_RECORD_SIZE));
    obj_move_all();
    std::vector<uint8_t> out(PROPS * CLUTTER_SAVE_RECORD_SIZE);
    clutter_save(out.data(), PROPS);
    std::vector<uint8_t> arcs(EMITTERS * BOLT_SAVE_RECORD_SIZE);
    bolt_emitter_save(arcs.data(), EMITTERS);
    close();
    return 0;
}
