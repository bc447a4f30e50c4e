// The broken glass a level is told of from outside: the room ids of a save
// game's broken-glass block (a count byte and a block of 128 ids, as the
// save image hands them over) and the intact-pane bits a joining client
// receives. The level is a room of air with three panes, one of them not
// breakable, rebuilt for every input; its panes go, and nothing else does.
#include "fuzz/fuzz_common.h"

#include "g_solid/room.h"
#include "g_solid/solid.h"
#include "gamesrc/effects/glass.h"
#include "gamesrc/level/level.h"
#include "tools/solid_builder/solid_builder.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/yfile/yfile.h"
#include "tests/support/effects_probes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int PANES = 3;

void level_with_panes() {
    solid_builder b;
    sb_begin(b);
    const sb_box box{{0, 0, 0}, {12, 6, 12}, 0};
    sb_add_rooms(b, &box, 1);
    g_room *room = b.solid->rooms.data[0];
    room->id = 1;
    for (int i = 0; i < PANES; i++) {
        const vector mn{2.0f + 3 * i, 1, 1}, mx{2.05f + 3 * i, 3, 3};
        g_room *pane = g_room_new(b.solid, mn, mx);
        g_room_set_detail(pane, b.solid, true);
        sb_add_block(b, pane, mn, mx);
        pane->id = 2 + i;
        pane->unbreakable = i == PANES - 1;
        varray_add(room->detail_rooms, pane);
    }
    level.solid = sb_finish(b);
}

} // namespace

std::vector<std::vector<uint8_t>> fuzz_seeds() {
    // A save that broke panes 2 and 4 (the second cannot break) and the air;
    // a client told that the first pane is gone.
    std::vector<uint8_t> save = {0, 3};
    for (int32_t id : {2, 4, 1})
        for (int k = 0; k < 4; k++)
            save.push_back(uint8_t(uint32_t(id) >> (8 * k)));
    return {save, {1, 0, 0xFE}};
}

// Input: a byte choosing the message (even: a save's block, odd: the bits),
// the count byte, then the block or the bits.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool started = [] {
        yfile_init(fuzz_root().c_str(), false);
        bm_init();
        return true;
    }();
    (void)started;
    if (size < 2) return 0;
    level_with_panes();
    glass_init();
    const int faces_before = level.solid->faces.count;
    if (data[0] % 2 == 0) {
        uint8_t block[4 * GLASS_MAX_BROKEN] = {};
        std::memcpy(block, data + 2, std::min(size - 2, sizeof block));
        glass_restore_broken(block, std::min(int(data[1]), GLASS_MAX_BROKEN));
    } else {
        glass_apply_intact_bits(data + 2, int(size - 2));
    }
    glass_init();
    // Only panes' faces went, six at most each.
    const g_room *air = level.solid->rooms.data[0];
    if (!air->faces.first || level.solid->faces.count < faces_before - 6 * PANES) std::abort();
    if (glass_broken_count() > PANES) std::abort();
    g_solid_delete(level.solid, 1);
    level.solid = nullptr;
    return 0;
}
