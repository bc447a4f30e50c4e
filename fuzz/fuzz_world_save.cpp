// Saved mover and corpse records restored into a level with two movers and
// a corpse, packed again and their fix-ups resolved.
#include "g_solid/types.h"
#include "gamesrc/event/event.h"
#include "gamesrc/level/level.h"
#include "gamesrc/entity/corpse.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/obj_save.h"
#include "gamesrc/save_restore/save_pack.h"
#include "tools/solid_builder/solid_builder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

std::vector<std::vector<uint8_t>> fuzz_seeds();

namespace {

// Makes the same starting state for the seeds and for each input. The room and the installed
// modules are made once and kept, while the objects are made anew after obj_init, so every call
// needs an obj_close to match.
void build() {
    if (!level.solid) {
        level.solid = sb_make_box_room({0, 0, 0}, {64, 16, 64});
        event_install();
        mover_install();
        corpse_install();
    }
    obj_init();
    for (int i = 0; i < 2; i++) {
        mover_create_info info;
        for (int k = 0; k < 3; k++) {
            mover_keyframe key;
            // Gives the first mover keyframe uids 100 to 102 and the second 200 to 202, so none
            // repeats and the corpse's 300 stays clear of them.
            key.uid = 100 * (i + 1) + k;
            key.pos = {8.0f + float(k), 2.0f + float(i), 8.0f};
            key.forward_time = key.back_time = 1.0f;
            varray_push(info.keyframes, key);
        }
        // The first mover gets 0 and the second 1, so both settings are present.
        info.rotating = uint8_t(i);
        mover_create(info);
    }
    obj_create_info c;
    c.pos = {10, 1, 10};
    if (object *o = obj_create(OBJ_CORPSE, 0, -1, c, 0, nullptr)) o->uid = 300;
}

} // namespace

std::vector<std::vector<uint8_t>> fuzz_seeds() {
    build();
    // One count byte, room for two mover records, then one corpse record: the layout the target
    // reads.
    std::vector<uint8_t> a(1 + 2 * MOVER_SAVE_RECORD_SIZE + CORPSE_SAVE_RECORD_SIZE);
    a[0] = uint8_t(mover_save(a.data() + 1, 2));
    // The offset assumes that both mover records were written. With a count of 2 the target looks
    // for the corpse at this same place.
    corpse_save(a.data() + 1 + 2 * MOVER_SAVE_RECORD_SIZE, 1);
    obj_close();
    return {a};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // One byte: how many mover records, then the records, then corpses.
    if (size < 1) return 0;
    build();
    size_t left = size - 1;
    // The count byte is held to the whole records that follow: a 5 with data for only two gives 2,
    // so p never passes the end of the input.
    int movers = std::min<int>(data[0], int(left / MOVER_SAVE_RECORD_SIZE));
    const uint8_t *p = data + 1;
    // Starts with no fix-ups pending, so that those resolved below come from this input's records.
    obj_save_clear_handle_fixups();
    mover_restore(p, movers);
    p += size_t(movers) * MOVER_SAVE_RECORD_SIZE;
    left -= size_t(movers) * MOVER_SAVE_RECORD_SIZE;
    // The division drops a partial record at the end, and the count is 0 when too little is left.
    corpse_restore(p, int(left / CORPSE_SAVE_RECORD_SIZE));
    // Waits until movers and corpses are both restored, so a handle can refer to either kind.
    save_resolve_handle_fixups();
    mover_post_load();
    // Sized for the same maximum that is passed to the save.
    std::vector<uint8_t> out(MOVER_SAVE_MAX_RECORDS * MOVER_SAVE_RECORD_SIZE);
    mover_save(out.data(), MOVER_SAVE_MAX_RECORDS);
    std::vector<uint8_t> bodies(CORPSE_SAVE_MAX_RECORDS * CORPSE_SAVE_RECORD_SIZE);
    corpse_save(bodies.data(), CORPSE_SAVE_MAX_RECORDS);
    obj_save_clear_handle_fixups();
    obj_close();
    return 0;
}
