// Saved entity and item records (and hidden entity uids) restored into a
// level with a guard, a civilian and two items of the sample classes, the
// player's part with its body's record, their fix-ups resolved and all
// saved again.
#include "fuzz/fuzz_common.h"

#include "g_solid/types.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_class.h"
#include "gamesrc/entity/entity_names.h"
#include "gamesrc/ai/ai_restore.h"
#include "gamesrc/entity/entity_save.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/item/item.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/obj_save.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_save.h"
#include "gamesrc/save_restore/save_bytes.h"
#include "gamesrc/save_restore/save_image.h"
#include "gamesrc/save_restore/save_pack.h"
#include "gamesrc/weapon/weapon_obj.h"
#include "tools/characters/sample_figure.h"
#include "tools/solid_builder/solid_builder.h"
#include "ysdk/ca/ca_anim.h"
#include "ysdk/yfile/yfile.h"

#include <algorithm>
#include <fstream>
#include <vector>

namespace {

constexpr int MAX_RECORDS = 64;

// level.solid doubles as the mark that the setup is done: it is null at first, set near the end
// and kept between inputs. Both the seeds and the target call this, and whichever comes second
// returns at once.
void start_once() {
    if (level.solid) return;
    for (const char *name :
         {"movemodes.tbl", "personas.tbl", "ammo.tbl", "weapons.tbl", "entity.tbl", "items.tbl"}) {
        std::ofstream out(fuzz_root() + "/" + name, std::ios::binary);
        out << fuzz_sample_table(name);
    }
    figure_write(fuzz_root(), nullptr);
    const std::string foley = fuzz_sample_table("foley.tbl");
    // Comes after the other files are written, since it restarts the file system on the root,
    // which then finds them too. The extra path type is added after that restart.
    fuzz_put_file("foley.tbl", reinterpret_cast<const uint8_t *>(foley.data()), foley.size());
    yfile_add_path_type("", ".y3m .y3c .zqa", true);
    ca_init();
    gamesound_init();
    movemode_read_table();
    ammo_init();
    weapon_init();
    persona_read_table();
    entity_init();
    item_read_table();
    level.solid = sb_make_box_room({-32, -4, -32}, {32, 16, 32});
    entity_install();
    entity_weapon_install();
    entity_save_install();
    item_install();
    local_player = player_create(true);
}

// The level as its file would make it: two entities and two items.
void make_level() {
    // Starts each input from an empty object list. The player outlives the objects, so its handle
    // is reset to -1 and cannot refer to an entity of the level before.
    obj_init();
    if (local_player) local_player->entity_handle = -1;
    const matrix m = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Goes up only when something was created. If all four are, they get 100 to 103, and the
    // remainders put them at x 2 and 3 for the entities and again 2 and 3 for the items, inside
    // the room.
    int32_t uid = 100;
    for (const char *cls : {"guard", "civilian"})
        if (entity *e = entity_create_named(cls, cls, -1, {float(uid % 7), 0, 3}, m, 0, -1))
            e->uid = uid++;
    for (const char *cls : {"Medical Kit", "Assault Rifle"})
        if (item *it = item_create(item_lookup_type(cls), "", 5, -1, {float(uid % 5), 1, -2}, m,
                                   30000, true, false))
            it->uid = uid++;
}

} // namespace

std::vector<std::vector<uint8_t>> fuzz_seeds() {
    start_once();
    make_level();
    // Hides one entity so that the seed can carry a hidden uid as well as records.
    if (entity *e = entity_first()) obj_hide(e);
    std::vector<uint8_t> records(MAX_RECORDS * ENTITY_SAVE_RECORD_SIZE);
    std::vector<uint8_t> uids(MAX_RECORDS * 4);
    int hidden = 0;
    const int n = entity_save_all(records.data(), MAX_RECORDS, uids.data(), MAX_RECORDS, &hidden);
    // The first record stands for the player's body, with a part naming
    // its class.
    uint8_t part[SAVE_PLAYER_PART_SIZE] = {};
    // Relabels the first record with the player's uid, which is what the target searches for, so
    // the seed reaches the restore of the part together with a body.
    if (n > 0) {
        save_put32(records.data(), uint32_t(ENTITY_SAVE_PLAYER_UID));
        part[60] = uint8_t(save_get16(records.data() + 62));
    }
    std::vector<uint8_t> items(MAX_RECORDS * ITEM_SAVE_RECORD_SIZE);
    const int m = item_save_all(items.data(), MAX_RECORDS);
    obj_close();
    // Counts of entity records and hidden uids, the records, the uids, the
    // player's part, then item records to the end.
    std::vector<uint8_t> seed{uint8_t(n), uint8_t(hidden)};
    // Appends only the filled front of each buffer, not its full 64 slots, because the target
    // works out where each section starts from the two counts.
    seed.insert(seed.end(), records.begin(), records.begin() + n * ENTITY_SAVE_RECORD_SIZE);
    seed.insert(seed.end(), uids.begin(), uids.begin() + hidden * 4);
    seed.insert(seed.end(), part, part + sizeof part);
    seed.insert(seed.end(), items.begin(), items.begin() + m * ITEM_SAVE_RECORD_SIZE);
    return {seed};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    start_once();
    make_level();
    size_t left = size - 2;
    // The count byte is only a wish, cut to the whole records that the input holds: 200 with bytes
    // for three records gives 3.
    const int n = std::min<int>(data[0], int(left / ENTITY_SAVE_RECORD_SIZE));
    const uint8_t *p = data + 2;
    left -= size_t(n) * ENTITY_SAVE_RECORD_SIZE;
    // Measured against what the records left over: a count of 5 with 10 bytes remaining gives 2
    // uids and leaves 2 bytes.
    const int hidden = std::min<int>(data[1], int(left / 4));
    left -= size_t(hidden) * 4;
    const uint8_t *uids = p + size_t(n) * ENTITY_SAVE_RECORD_SIZE;
    const uint8_t *part = uids + size_t(hidden) * 4;
    // The part is taken whole or not at all. With too few bytes for it, they count as item data
    // instead.
    const bool has_part = left >= size_t(SAVE_PLAYER_PART_SIZE);
    if (has_part) left -= SAVE_PLAYER_PART_SIZE;
    const uint8_t *items = has_part ? part + SAVE_PLAYER_PART_SIZE : part;
    // An input that ended early in a fatal error never reached the clearing at the end, so fix-ups
    // it queued are dropped before new ones are added.
    obj_save_clear_handle_fixups();
    entity_restore_all(p, n, uids, hidden);
    // Points at the first record with the player's uid inside the input, and stays null when there
    // is none.
    const uint8_t *mine = nullptr;
    for (int i = 0; i < n && !mine; ++i)
        if (save_get_int(p + i * ENTITY_SAVE_RECORD_SIZE) == ENTITY_SAVE_PLAYER_UID)
            mine = p + i * ENTITY_SAVE_RECORD_SIZE;
    if (has_part) player_restore_part(local_player, part, mine);
    item_restore_all(items, int(left / ITEM_SAVE_RECORD_SIZE));
    // Waits until entities, player and items are all restored, since a saved handle may name an
    // object that is restored later than its holder.
    save_resolve_handle_fixups();
    // Sized for the same MAX_RECORDS that is passed as the limit; the two must change together.
    std::vector<uint8_t> out(MAX_RECORDS * ENTITY_SAVE_RECORD_SIZE);
    std::vector<uint8_t> out_uids(MAX_RECORDS * 4);
    int out_hidden = 0;
    entity_save_all(out.data(), MAX_RECORDS, out_uids.data(), MAX_RECORDS, &out_hidden);
    std::vector<uint8_t> out_items(MAX_RECORDS * ITEM_SAVE_RECORD_SIZE);
    item_save_all(out_items.data(), MAX_RECORDS);
    uint8_t out_part[SAVE_PLAYER_PART_SIZE];
    player_save_part(local_player, out_part);
    obj_save_clear_handle_fixups();
    obj_close();
    return 0;
}
