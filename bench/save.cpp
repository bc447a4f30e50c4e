// A save file of the sample level with 500 objects, written and loaded back.
// The object types' own records are not in the game yet: stand-ins put each
// object's common saved record (the part every typed record starts with)
// into its type's block, and restore it by uid, so the numbers hold the
// packing and unpacking of 500 objects, the file written and synced, read,
// checked and restored. The goal is each at most 20 ms; the file's size is
// printed.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "g_solid/g_decal.h"
#include "gamesrc/level/level.h"
#include "gamesrc/gameplay/game_save.h"
#include "gamesrc/gameplay/level_file.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/obj_save.h"
#include "gamesrc/object/object.h"
#include "gamesrc/save_restore/save_bytes.h"
#include "gamesrc/save_restore/save_restore.h"
#include "sample_level_root.h"
#include "tests/support/stand_ins.h"
#include "tools/levels/sample_level.h"

namespace {

// The blocks the stand-ins fill, the type that goes in each and how many.
struct kind {
    int block, type, count;
};
constexpr kind kinds[] = {
    {SAVE_BLOCK_ITEMS, OBJ_ITEM, 64},       {SAVE_BLOCK_WEAPONS, OBJ_WEAPON, 8},
    {SAVE_BLOCK_CORPSES, OBJ_CORPSE, 30},   {SAVE_BLOCK_MOVERS, OBJ_MOVER, 128},
    {SAVE_BLOCK_CLUTTER, OBJ_CLUTTER, 206},
};
constexpr int ENTITIES = 64;

int type_of(int block) {
    for (const kind &k : kinds)
        if (k.block == block) return k.type;
    return OBJ_ENTITY;
}

int pack_all(int block, int type, uint8_t *records, int capacity) {
    int n = 0;
    for (object *o = obj_type_first(type); o && n < capacity; o = obj_type_next(o)) {
        obj_save_record rec;
        obj_save_pack(o, rec);
        std::memcpy(records + n * save_blocks[block].record_size, rec.bytes,
                    size_t(std::min(save_blocks[block].record_size, OBJ_SAVE_RECORD_SIZE)));
        n++;
    }
    return n;
}

void unpack_all(int block, const uint8_t *records, int count) {
    int size = save_blocks[block].record_size;
    for (int i = 0; i < count; i++) {
        const uint8_t *r = records + i * size;
        object *o = obj_find_by_uid(save_get_int(r));
        if (!o) continue;
        if (size < OBJ_SAVE_RECORD_SIZE) {
            const uint16_t packed[3] = {save_get16(r + 12), save_get16(r + 14), save_get16(r + 16)};
            save_unpack_pos(level.solid, packed, o->pos);
            continue;
        }
        obj_save_record rec;
        std::memcpy(rec.bytes, r, OBJ_SAVE_RECORD_SIZE);
        obj_restore_unpack(o, rec);
    }
}

template <int B> int save_kind(uint8_t *records, int capacity) {
    return pack_all(B, type_of(B), records, capacity);
}
template <int B> void restore_kind(const uint8_t *records, int count) {
    unpack_all(B, records, count);
}

game_save_parts stand_ins{};

void install_stand_ins() {
    stand_ins = {};
    stand_ins.item_save = save_kind<SAVE_BLOCK_ITEMS>;
    stand_ins.item_restore = restore_kind<SAVE_BLOCK_ITEMS>;
    stand_ins.weapon_obj_save = save_kind<SAVE_BLOCK_WEAPONS>;
    stand_ins.weapon_obj_restore = restore_kind<SAVE_BLOCK_WEAPONS>;
    stand_ins.corpse_save = save_kind<SAVE_BLOCK_CORPSES>;
    stand_ins.corpse_restore = restore_kind<SAVE_BLOCK_CORPSES>;
    stand_ins.mover_save = save_kind<SAVE_BLOCK_MOVERS>;
    stand_ins.mover_restore = restore_kind<SAVE_BLOCK_MOVERS>;
    // Clutter records are shorter than the common record: its uid and place.
    stand_ins.clutter_save = save_kind<SAVE_BLOCK_CLUTTER>;
    stand_ins.clutter_restore = restore_kind<SAVE_BLOCK_CLUTTER>;
    stand_ins.entity_save = [](uint8_t *records, int capacity, uint8_t *, int, int *uids) {
        *uids = 0;
        return pack_all(SAVE_BLOCK_ENTITIES, OBJ_ENTITY, records, capacity);
    };
    stand_ins.entity_restore = [](const uint8_t *records, int count, const uint8_t *, int) {
        unpack_all(SAVE_BLOCK_ENTITIES, records, count);
    };
    stand_in_set<const game_save_parts>("game_save_parts", &stand_ins);
}

std::string save_path;

// The sample level loaded, with its 500 objects spread over its hall.
void start() {
    static bool started = false;
    if (started) return;
    started = true;
    bench_mount_sample_level("cindrath_bench_save_");
    g_decal_install();
    g_decal_init();
    obj_init();
    if (level_load(SAMPLE_LEVEL_NAME, "") != 0) {
        std::fprintf(stderr, "%s\n", gameplay_level_load_error());
        std::exit(1);
    }
    std::atexit(level_close);
    int uid = 1;
    auto make = [&uid](int type, int n) {
        for (int i = 0; i < n; i++) {
            obj_create_info info;
            info.pos = {2.0f + float(i % 16) * 0.5f, 1.0f, 2.0f + float(i / 16) * 0.5f};
            info.radius = 0.3f;
            object *o = obj_create(type, 0, -1, info, 0, nullptr);
            if (!o) std::exit(1);
            o->uid = uid++;
        }
    };
    make(OBJ_ENTITY, ENTITIES);
    for (const kind &k : kinds)
        make(k.type, k.count);
    install_stand_ins();
    save_path = std::filesystem::temp_directory_path() / "cindrath_bench_save.svl";
}

void BM_SaveGame(benchmark::State &state) {
    start();
    for (auto _ : state)
        if (!save_game_write(save_path.c_str(), nullptr)) state.SkipWithError("not saved");
    static bool told = false;
    std::error_code ec;
    if (!told)
        std::printf("save file: %ju bytes, %d objects\n",
                    uintmax_t(std::filesystem::file_size(save_path, ec)), obj_live_count());
    told = true;
}
BENCHMARK(BM_SaveGame)->Unit(benchmark::kMillisecond);

void BM_LoadGame(benchmark::State &state) {
    start();
    if (!save_game_write(save_path.c_str(), nullptr)) state.SkipWithError("not saved");
    for (auto _ : state)
        if (!save_game_load(save_path.c_str(), nullptr)) state.SkipWithError("not loaded");
    std::filesystem::remove(save_path);
}
BENCHMARK(BM_LoadGame)->Unit(benchmark::kMillisecond);

} // namespace
