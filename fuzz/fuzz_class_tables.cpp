// The class tables: movement modes, personas, ammo types, weapon, entity
// and item classes, and the first-person weapon models. The first byte picks
// the table; the others stay read from the sample tables, so that names in
// the fuzzed one resolve.
#include "fuzz/fuzz_common.h"

#include "gamesrc/entity/entity_names.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/item/item.h"
#include "gamesrc/player/player_fpgun.h"
#include "gamesrc/weapon/weapon_obj.h"

#include <fstream>

namespace {

const char *const names[] = {"movemodes.tbl", "personas.tbl", "ammo.tbl", "weapons.tbl",
                             "entity.tbl",    "items.tbl",    "fpgun.tbl"};
void (*const readers[])() = {movemode_read_table, persona_read_table, ammo_init, weapon_init,
                             entity_init,         item_read_table,    fpgun_init};
constexpr int table_count = 7;

// The sample tables, read once: later inputs replace one table at a time.
void read_sample_tables() {
    for (const char *name : {"foley.tbl", "movemodes.tbl", "personas.tbl", "ammo.tbl",
                             "weapons.tbl", "entity.tbl", "items.tbl", "fpgun.tbl"}) {
        std::ofstream out(fuzz_root() + "/" + name, std::ios::binary);
        out << fuzz_sample_table(name);
    }
    const std::string foley = fuzz_sample_table("foley.tbl");
    fuzz_put_file("foley.tbl", reinterpret_cast<const uint8_t *>(foley.data()), foley.size());
    gamesound_init();
    for (auto read : readers)
        read();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = (read_sample_tables(), true);
    (void)ready;
    if (size < 1) return 0;
    const int which = data[0] % table_count;
    fuzz_put_file(names[which], data + 1, size - 1);
    readers[which]();
    return 0;
}

std::vector<std::vector<uint8_t>> fuzz_seeds() {
    std::vector<std::vector<uint8_t>> seeds;
    for (uint8_t which = 0; which < table_count; ++which) {
        const std::string text = fuzz_sample_table(names[which]);
        std::vector<uint8_t> s{which};
        s.insert(s.end(), text.begin(), text.end());
        seeds.push_back(s);
    }
    return seeds;
}
