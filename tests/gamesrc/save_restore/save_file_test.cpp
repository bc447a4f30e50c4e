// Save files: every module's records written and read back through a file,
// counts cut to their blocks, a failed write that keeps the old save, damaged
// files refused with nothing changed, the quick save's refusals, the save
// slots, and the objects carried into the next level.
#include "save_fixture.h"

#include "gamesrc/gamewide/game.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/interface/save_files.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/obj_save.h"
#include "gamesrc/object/object.h"
#include "gamesrc/player/player.h"
#include "gamesrc/save_restore/save_bytes.h"
#include "tests/support/g_solid_check.h"
#include "tests/support/neutral_materials.h"
#include "tools/svl_writer.h"
#include "ysdk/geom/ymesh.h"
#include "tests/support/save_restore_probes.h"

#include <csignal>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <utility>

namespace {

std::vector<uint8_t> read_all(const std::string &path) {
    std::vector<uint8_t> out;
    if (std::FILE *f = std::fopen(path.c_str(), "rb")) {
        // Must stay larger than a whole save, or the file would be cut and the size check in
        // AFailedWriteKeepsTheOldSave would fail. The second resize shrinks the buffer to the
        // bytes really read.
        out.resize(600000);
        out.resize(std::fread(out.data(), 1, out.size(), f));
        std::fclose(f);
    }
    return out;
}

// Opening with "wb" empties an existing file, so bad.svl can be reused from case to case. An empty
// vector is fine too: zero bytes asked for and zero written.
void write_all(const std::string &path, const std::vector<uint8_t> &b) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    ASSERT_EQ(std::fwrite(b.data(), 1, b.size(), f), b.size());
    std::fclose(f);
}

// ---- stand-ins for the modules whose records lie in a slot

// How many records each stand-in writes (more than its block holds for
// some), and what each reader was given.
std::array<int, SAVE_NUM_BLOCKS> offered{};
// Each load overwrites these, so they describe the latest one only.
std::array<int, SAVE_NUM_BLOCKS> heard_count{};
std::array<std::vector<uint8_t>, SAVE_NUM_BLOCKS> heard_bytes{};

// Each block starts at a different value and neighbouring bytes differ by 7, so shifted or swapped
// blocks show up. Block 2, byte 3 gives 74 + 21 + 1 = 96, and larger sums wrap at 256.
uint8_t pattern(int block, int i) {
    return uint8_t(block * 37 + i * 7 + 1);
}

// Fills no more than the block holds but returns the full number offered, so the saver has to cut
// the count itself. With 15 offered and room for 8, it writes 8 records and returns 15.
template <int B> int fake_write(uint8_t *block, int capacity) {
    int n = std::min(offered[B], capacity);
    for (int i = 0; i < n * save_blocks[B].record_size; i++)
        block[i] = pattern(B, i);
    return offered[B];
}

// Copies the bytes so that the tests can compare them after the load is over. It trusts the count,
// so one that was not cut to the block would make it read past the end.
template <int B> void fake_read(const uint8_t *block, int count) {
    heard_count[B] = count;
    heard_bytes[B].assign(block, block + count * save_blocks[B].record_size);
}

// Member pointers say which entries of the save parts to replace, so one loop can install the
// whole table. The block number is stored as well, because the template argument is gone once the
// functions are plain pointers.
struct fake_pair {
    save_writer game_save_parts::*writer;
    save_reader game_save_parts::*reader;
    save_writer write;
    save_reader read;
    int block;
};

// The block is a template argument because the hooks are plain functions without a context
// pointer. Each block therefore needs its own instance that knows its number.
template <int B> fake_pair pair(save_writer game_save_parts::*w, save_reader game_save_parts::*r) {
    return {w, r, fake_write<B>, fake_read<B>, B};
}

const fake_pair fakes[] = {
    pair<SAVE_BLOCK_GOAL_CREATE>(&game_save_parts::event_save_goal_create,
                                 &game_save_parts::event_restore_goal_create),
    pair<SAVE_BLOCK_ALARM_SIREN>(&game_save_parts::event_save_alarm_siren,
                                 &game_save_parts::event_restore_alarm_siren),
    pair<SAVE_BLOCK_WHEN_DEAD>(&game_save_parts::event_save_when_dead,
                               &game_save_parts::event_restore_when_dead),
    pair<SAVE_BLOCK_CYCLIC_TIMER>(&game_save_parts::event_save_cyclic_timer,
                                  &game_save_parts::event_restore_cyclic_timer),
    pair<SAVE_BLOCK_MAKE_INVULNERABLE>(&game_save_parts::event_save_make_invulnerable,
                                       &game_save_parts::event_restore_make_invulnerable),
    pair<SAVE_BLOCK_EVENTS>(&game_save_parts::event_save_generic,
                            &game_save_parts::event_restore_generic),
    pair<SAVE_BLOCK_GOAL_NAMES>(&game_save_parts::event_save_goal_names,
                                &game_save_parts::event_restore_goal_names),
    pair<SAVE_BLOCK_DELETED_EVENTS>(&game_save_parts::event_save_deleted_uids,
                                    &game_save_parts::event_restore_deleted_uids),
    pair<SAVE_BLOCK_BOLT_EMITTERS>(&game_save_parts::bolt_emitter_save,
                                   &game_save_parts::bolt_emitter_restore),
    pair<SAVE_BLOCK_ITEMS>(&game_save_parts::item_save, &game_save_parts::item_restore),
    pair<SAVE_BLOCK_CLUTTER>(&game_save_parts::clutter_save, &game_save_parts::clutter_restore),
    pair<SAVE_BLOCK_TRIGGERS>(&game_save_parts::trigger_save, &game_save_parts::trigger_restore),
    pair<SAVE_BLOCK_MOVERS>(&game_save_parts::mover_save, &game_save_parts::mover_restore),
    pair<SAVE_BLOCK_REGIONS>(&game_save_parts::region_save, &game_save_parts::region_restore),
    pair<SAVE_BLOCK_WEAPONS>(&game_save_parts::weapon_obj_save,
                             &game_save_parts::weapon_obj_restore),
    pair<SAVE_BLOCK_BLOOD_SPLATS>(&game_save_parts::blood_splat_save,
                                  &game_save_parts::blood_splat_restore),
    pair<SAVE_BLOCK_CORPSES>(&game_save_parts::corpse_save, &game_save_parts::corpse_restore),
    pair<SAVE_BLOCK_GLASS>(&game_save_parts::glass_save_broken,
                           &game_save_parts::glass_restore_broken),
};

// Entities: the player's entity first, and a few uids kept by uid alone.
int fake_entity_save(uint8_t *records, int capacity, uint8_t *uids, int uid_capacity, int *n) {
    EXPECT_EQ(capacity, 64);
    EXPECT_EQ(uid_capacity, 64);
    // Two records of 536 bytes. The filler is not zero, and the first four bytes of each are then
    // overwritten with its uid.
    std::memset(records, 0x5A, 2 * 536);
    // The player's restore is later handed an entity record and looks for this uid at its start.
    save_put32(records, uint32_t(UID_LOCAL_PLAYER));
    save_put32(records + 536, 77);
    for (int i = 0; i < 3; i++)
        save_put32(uids + 4 * i, uint32_t(900 + i));
    *n = 3;
    // The return value counts the full records, while the uids 900, 901 and 902 are counted
    // through n.
    return 2;
}

int entity_records_heard = 0, kept_uids_heard = 0;
void fake_entity_restore(const uint8_t *, int count, const uint8_t *uids, int uid_count) {
    entity_records_heard = count;
    // The count is tested first, so the third uid at byte 8 is read only when three were passed.
    // Any mismatch is stored as -1.
    kept_uids_heard = uid_count == 3 && save_get_int(uids + 8) == 902 ? uid_count : -1;
}

// The player part written, and what its restore was handed.
bool player_part_ok = false;
bool player_entity_found = false;
// A counter and not a flag, so that a second restore during one load would also be caught.
int player_restores = 0;

class SaveFile : public SaveRoot {
  protected:
    void SetUp() override {
        SaveRoot::SetUp();
        tga_fixture scorch;
        scorch.width = scorch.height = 4;
        scorch.pixels.assign(4 * 4 * 3, 30);
        // The picture is put in place before mounting, and the level is loaded again at the end of
        // SetUp, so craters can leave a scorch decal.
        put("blastmark02.tga", tga_fixture_bytes(scorch));
        mount();
        offered.fill(3);
        offered[SAVE_BLOCK_GOAL_CREATE] = 8 + 7; // more than the block holds
        // 512 has a zero low byte, so a count stored in one byte would come back as 0.
        offered[SAVE_BLOCK_CLUTTER] = 512;       // past one byte of count
        offered[SAVE_BLOCK_REGIONS] = 0;
        // -1 means that the reader was never called. Zero would not do, because the regions block
        // really is restored with a count of 0.
        heard_count.fill(-1);
        for (auto &b : heard_bytes)
            b.clear();
        for (const fake_pair &f : fakes) {
            parts.*f.writer = f.write;
            parts.*f.reader = f.read;
        }
        parts.entity_save = fake_entity_save;
        parts.entity_restore = fake_entity_restore;
        // Each byte holds its own index, cut to eight bits, which is why the restore below expects
        // 20 at byte 20.
        parts.player_write = [](player *, uint8_t *part) {
            for (int i = 0; i < SAVE_PLAYER_PART_SIZE; i++)
                part[i] = uint8_t(i);
            return true;
        };
        parts.player_restore = [](player *, const uint8_t *part, const uint8_t *entity) {
            player_restores++;
            // Besides the pattern, the part must hold the difficulty of 2 that the test sets
            // before saving.
            player_part_ok = part[20] == 20 && part[SAVE_PLAYER_DIFFICULTY] == 2;
            // The entity pointer is tested before its uid is read, so a missing record gives false
            // and not a crash.
            player_entity_found = entity && save_get_int(entity) == UID_LOCAL_PLAYER;
            return true;
        };
        player_restores = 0;
        load("one.zql"); // again, with the scorch mark's picture there
    }

    // The disk fills up: no file may grow past 100000 bytes. Ends the
    // process: 0 when the save failed and left the old file alone.
    [[noreturn]] void save_on_a_full_disk(const std::vector<uint8_t> &old) {
        // Lowering the limit affects the whole process, and an unprivileged one cannot raise the
        // hard limit again. That is why this runs only in the child of a death test.
        rlimit limit{100000, 100000};
        setrlimit(RLIMIT_FSIZE, &limit);
        // By default this signal kills the process when a write passes the limit. Ignored, it lets
        // the write fail with an error that the saver can handle.
        std::signal(SIGXFSZ, SIG_IGN);
        bool saved = save_game_write("keep.svl", nullptr);
        int files = 0;
        // Only keep.svl may remain. A half-written temporary file left behind would make the count
        // 2.
        for (const auto &e : std::filesystem::directory_iterator(path("")))
            files += e.is_regular_file();
        bool kept = read_all(path("keep.svl")) == old;
        // The parent matches this line on stderr, and it shows which of the three conditions
        // failed.
        std::fprintf(stderr, "saved %d, kept %d, files %d\n", saved, kept, files);
        // _exit skips the exit handler that removes this child's root.
        temp_dir_remove_own();
        _exit(!saved && kept && files == 1 ? 0 : 1);
    }

    int decal_count() {
        int n = 0;
        g_decal_get_list(&n);
        return n;
    }
};

} // namespace

// Saves a level with one crater, one painted mark and distinctive clocks, wipes that state with a
// fresh load, then loads the file and compares everything. The second half raises counts inside
// the saved bytes and loads them again.
TEST_F(SaveFile, EveryModulesRecordsComeBackFromAFile) {
    cut_crater({4, 0, 4});
    g_decal_info info;
    info.pos = {1, 2, 0};
    matrix_from_fvec_raw(info.orient, {0, 0, 1});
    info.extent = {1, 1, 1};
    info.bitmap = bm_load("mark.tga", -1, true);
    info.room = g_solid_find_room_at(level.solid, info.pos);
    info.solid = level.solid;
    info.alpha = 200;
    info.flags = GD_KIND_A;
    info.texture_scale = 2.0f;
    ASSERT_NE(g_decal_create_from_info(info), nullptr);
    ASSERT_EQ(decal_count(), 2) << "the crater's scorch mark and the painted one";
    // The volume after the cut stands for the shape of the level, as a crater that is missing or
    // cut twice would change it.
    double cut = solid_region_volume(level.solid);
    level.level_time = 33.0f;
    level.play_time = 100.0f;
    level.countdown = 9.0f;
    game_set_difficulty(2);
    ASSERT_TRUE(save_game_write("round.svl", nullptr));

    load("one.zql"); // fresh: the image holds no slot of it
    ASSERT_EQ(delvecut_num_craters, 0);
    // Moved away from the saved 2, so the check at the end can pass only if the file's value was
    // applied.
    game_set_difficulty(0);
    load("one.zql", path("round.svl").c_str());

    for (const fake_pair &f : fakes) {
        int b = f.block;
        // Goal creation offers 15 and holds 8, so 8 are expected. Blocks that offer no more than
        // their capacity get back exactly what they offered.
        int want = std::min(offered[b], save_blocks[b].capacity);
        EXPECT_EQ(heard_count[b], want) << "block " << b;
        std::vector<uint8_t> bytes(size_t(want * save_blocks[b].record_size));
        // The index runs on across record borders just as in fake_write, so records in the wrong
        // order would not match.
        for (size_t i = 0; i < bytes.size(); i++)
            bytes[i] = pattern(b, int(i));
        EXPECT_EQ(heard_bytes[b], bytes) << "block " << b;
    }
    EXPECT_EQ(entity_records_heard, 2);
    EXPECT_EQ(kept_uids_heard, 3);
    EXPECT_EQ(player_restores, 1);
    EXPECT_TRUE(player_part_ok);
    EXPECT_TRUE(player_entity_found);

    EXPECT_EQ(delvecut_num_craters, 1);
    // A tolerance is needed because the level is cut again from the crater record and not restored
    // from stored geometry.
    EXPECT_NEAR(solid_region_volume(level.solid), cut, 0.01);
    // The replay's scorch mark is the saved one, not a second.
    EXPECT_EQ(decal_count(), 2);
    bool painted = false;
    int n = 0;
    g_decal *d = g_decal_get_list(&n);
    // The walk is bounded by the count and does not look for a null at the end of the list.
    for (int i = 0; i < n; i++, d = d->next)
        if (d->flags == GD_KIND_A && d->alpha == 200 && d->texture_scale == 2.0f &&
            vector_nearly_equal(d->pos, info.pos))
            painted = true;
    EXPECT_TRUE(painted);
    EXPECT_EQ(level.level_time, 33.0f);
    EXPECT_EQ(level.play_time, 100.0f);
    EXPECT_EQ(level.countdown, 9.0f);
    EXPECT_EQ(game_get_difficulty(), 2);

    // A file's counts past their blocks are cut to them.
    std::vector<uint8_t> bytes = read_all(path("round.svl"));
    // Block offsets and count positions are relative to the slot, which follows straight after the
    // header.
    uint8_t *slot = bytes.data() + SAVE_HEADER_SIZE;
    slot[save_blocks[SAVE_BLOCK_GOAL_CREATE].count_at] = 200;
    // This count takes two bytes, unlike the goal and crater counts, which are set as single
    // bytes.
    save_put16(slot + save_blocks[SAVE_BLOCK_CLUTTER].count_at, 60000);
    slot[save_blocks[SAVE_BLOCK_CRATERS].count_at] = 255;
    write_all(path("counts.svl"), bytes);
    load("one.zql", path("counts.svl").c_str());
    EXPECT_EQ(heard_count[SAVE_BLOCK_GOAL_CREATE], 8);
    EXPECT_EQ(heard_count[SAVE_BLOCK_CLUTTER], 512);
    // The empty crater records past the first name a shape but no size.
    EXPECT_EQ(delvecut_num_craters, 1);
}

// Writes a good save, then tries to replace it where no file may grow past 100000 bytes. The old
// file must still match byte for byte and no other file may be left.
TEST_F(SaveFile, AFailedWriteKeepsTheOldSave) {
    ASSERT_TRUE(save_game_write("keep.svl", nullptr));
    const std::vector<uint8_t> old = read_all(path("keep.svl"));
    ASSERT_EQ(old.size(), size_t(SAVE_IMAGE_SIZE));
    // Changes the level, so a save that did go through would differ from the old bytes.
    cut_crater({4, 0, 4});
    // In this style the child starts the test again from the beginning instead of forking in the
    // middle. It therefore has its own root and makes its own keep.svl before reaching the full
    // disk.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(save_on_a_full_disk(old), testing::ExitedWithCode(0), "saved 0, kept 1, files 1");
}

// Damages a copy of one good save in a single way per case. Each copy must be refused by both the
// validator and the loader before the save image, the craters, the clock or the game state is
// touched.
TEST_F(SaveFile, DamagedFilesAreRefusedAndNothingChanges) {
    cut_crater({4, 0, 4});
    ASSERT_TRUE(save_game_write("good.svl", nullptr));
    const std::vector<uint8_t> good = read_all(path("good.svl"));
    save_level_transition();
    // Taken after the level transition, so the comparison runs against an image in its settled
    // state.
    const std::vector<uint8_t> image_before = image_now();
    const double volume = solid_region_volume(level.solid);
    // Set by hand after the save was written, so that a level time taken from a file would show.
    level.level_time = 4.0f;

    auto put_u32 = [](std::vector<uint8_t> &b, size_t at, uint32_t v) { save_put32(&b[at], v); };
    const size_t slot = SAVE_HEADER_SIZE;
    // Appends one record behind those already in the decal block and raises the count through a
    // reference into the bytes. Apart from the picture and flags passed in, the record keeps the
    // defaults of svl_decal, so a refusal points to one of those two.
    auto add_decal = [&](std::vector<uint8_t> &b, const char *picture, uint32_t flags) {
        const save_block_layout &d = save_blocks[SAVE_BLOCK_DECALS];
        uint8_t &count = b[slot + d.count_at];
        svl_decal mark;
        mark.bitmap = picture;
        mark.flags = flags;
        std::vector<uint8_t> r = svl_decal_record(mark);
        std::copy(r.begin(), r.end(), &b[slot + d.offset + count * d.record_size]);
        count++;
    };
    struct {
        const char *what;
        std::function<void(std::vector<uint8_t> &)> damage;
    } cases[] = {
        {"cut in a slot", [](auto &b) { b.resize(300000); }},
        {"only a header", [](auto &b) { b.resize(SAVE_HEADER_SIZE); }},
        {"empty", [](auto &b) { b.clear(); }},
        {"a byte too long", [](auto &b) { b.push_back(0); }},
        {"another version", [&](auto &b) { put_u32(b, SAVE_H_VERSION, 0x10008); }},
        {"another header size", [&](auto &b) { put_u32(b, SAVE_H_SIZE, 0); }},
        {"no slot in use", [&](auto &b) { put_u32(b, SAVE_H_IN_USE, 0); }},
        {"five slots in use", [&](auto &b) { put_u32(b, SAVE_H_IN_USE, 5); }},
        {"current slot not in use", [&](auto &b) { put_u32(b, SAVE_H_CURRENT, 1); }},
        {"no current slot", [&](auto &b) { put_u32(b, SAVE_H_CURRENT, uint32_t(-1)); }},
        {"a slot of another size", [&](auto &b) { put_u32(b, slot + SAVE_S_SIZE, 100127); }},
        {"a slot of an unlisted level",
         [&](auto &b) { std::memcpy(&b[slot + SAVE_S_NAME], "zzz.zql", 8); }},
        {"a level box not a number",
         [&](auto &b) { put_u32(b, slot + SAVE_S_BOX_MIN + 4, 0x7FC00000); }},
        {"a level box inside out",
         [&](auto &b) { save_put_float(&b[slot + SAVE_S_BOX_MIN], 1000.0f); }},
        // Clocks past any game overflowed as whole seconds (the AI's timers,
        // the HUD's countdown).
        {"a level time of 1e20",
         [&](auto &b) { save_put_float(&b[slot + SAVE_S_LEVEL_TIME], 1e20f); }},
        {"a game time not a number", [&](auto &b) { put_u32(b, SAVE_H_GAME_TIME, 0x7FC00000); }},
        {"a countdown of -1e20", [&](auto &b) { save_put_float(&b[SAVE_H_COUNTDOWN], -1e20f); }},
        {"a crater that adds to the level",
         [&](auto &b) { b[slot + save_blocks[SAVE_BLOCK_CRATERS].offset + 2] |= DELVECUT_ADD; }},
        {"a mark of a PCX that is not there", [&](auto &b) { add_decal(b, "x.pcx", 0); }},
        {"a mark of a picture with no type", [&](auto &b) { add_decal(b, "x", 0); }},
        {"a mark of a type the game does not read", [&](auto &b) { add_decal(b, "stone.bmp", 0); }},
        {"a mark carried over", [&](auto &b) { add_decal(b, "mark.tga", GD_CARRY); }},
    };
    for (const auto &c : cases) {
        // Works on a fresh copy, so damage never adds up from one case to the next.
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        write_all(path("bad.svl"), bytes);
        EXPECT_FALSE(save_file_validate("bad.svl", nullptr, nullptr, nullptr)) << c.what;
        EXPECT_FALSE(save_game_load("bad.svl", nullptr)) << c.what;
        EXPECT_FALSE(interface_save_load_slot(SAVE_QUICK_SLOT)) << c.what; // there is no quick save
        EXPECT_EQ(image_now(), image_before) << c.what;
        EXPECT_EQ(delvecut_num_craters, 1) << c.what;
        EXPECT_EQ(level.level_time, 4.0f) << c.what;
        EXPECT_EQ(gameseq_get_pending_state(), 0) << c.what;
    }
    // Tighter than the 0.01 allowed after a restore, because here the level must not have been cut
    // again at all.
    EXPECT_NEAR(solid_region_volume(level.solid), volume, 1e-6);
    // The same file whole is taken.
    EXPECT_TRUE(save_file_validate("good.svl", nullptr, nullptr, nullptr));
}

// The controls ask for no quick save while the player is dying
// (tests/gamesrc/player/controls_test.cpp).
TEST_F(SaveFile, QuickSaveAndLoadAreRefusedInANetgame) {
    // The quick save needs a local player with an entity, and SaveFile does not supply one. The
    // object system has to be up before the entity is made.
    obj_init();
    obj_create_info info;
    static object *entity;
    entity = obj_create(OBJ_ENTITY, 0, -1, info, 0, nullptr);
    ASSERT_NE(entity, nullptr);
    player_module_init(false);
    local_player->entity_handle = entity->handle;
    struct {
        bool netgame, save, load;
    } cases[] = {
        {false, true, true},
        {true, false, false},
    };
    for (const auto &c : cases) {
        netgame_mode.in_netgame = c.netgame;
        // The requests only set pending marks, and in a netgame they do not even do that. The work
        // is done by save_do_pending_quick.
        save_request_quicksave();
        save_request_quickload();
        EXPECT_EQ(save_quicksave_pending(), c.save) << c.netgame;
        EXPECT_EQ(save_quickload_pending(), c.load) << c.netgame;
        // The end of the frame: the save first, the load a frame later.
        save_do_pending_quick();
        if (c.save) {
            // One call handles one request. With both waiting, the first call writes the file and
            // leaves the load pending for the second.
            EXPECT_TRUE(save_quickload_pending());
            EXPECT_TRUE(save_file_validate(SAVE_QUICK_FILE, nullptr, nullptr, nullptr));
        }
        save_do_pending_quick();
        EXPECT_FALSE(save_quicksave_pending() || save_quickload_pending());
        if (c.load) {
            // A quick load does not replace the level on the spot. It names the file and queues
            // the state change.
            EXPECT_EQ(gameseq_get_pending_state(), GS_LOAD_LEVEL);
            EXPECT_STREQ(level_requested.file, "one.zql");
        }
        // Clears the queued level change so that it does not reach the next case.
        gameseq_reset();
    }
    // Undoes by hand what this test set up beyond the fixture. Players are deleted before the
    // object system closes.
    netgame_mode = {};
    obj_services = {};
    material_values_stand_in(&neutral_materials);
    player_delete_all();
    obj_close();
}

TEST_F(SaveFile, SlotsListTheirLevelsTitlesAndTimes) {
    level.play_time = 75.0f;
    std::snprintf(level.title, sizeof level.title, "The Quarry");
    ASSERT_TRUE(gameplay_save_to_slot(2, "before the dig"));
    // The count is one past the last valid slot index, so this call must be refused.
    EXPECT_FALSE(gameplay_save_to_slot(SAVE_SLOT_COUNT, "no such slot"));
    save_slot_info slots[SAVE_SLOT_COUNT];
    save_list_slots(slots);
    // Slot 2 alone may be marked as used, which also shows that the refused save landed nowhere.
    for (int i = 0; i < SAVE_SLOT_COUNT; i++)
        EXPECT_EQ(slots[i].used, i == 2) << i;
    EXPECT_STREQ(slots[2].name, "before the dig");
    EXPECT_STREQ(slots[2].level, "one.zql");
    EXPECT_STREQ(slots[2].title, "The Quarry");
    EXPECT_EQ(slots[2].game_time, 75.0f);
    // The time is in seconds since the epoch, with a minute of slack for a slow run.
    EXPECT_LE(std::abs(slots[2].written - int64_t(std::time(nullptr))), 60);

    ASSERT_TRUE(interface_save_load_slot(2));
    EXPECT_EQ(gameseq_get_pending_state(), GS_LOAD_LEVEL);
    EXPECT_STREQ(level_requested.file, "one.zql");
    char want[300];
    ASSERT_TRUE(save_slot_path(2, want, sizeof want));
    // The queued load carries the full path of the slot's file, so the level start knows what to
    // restore from.
    EXPECT_STREQ(level_requested.restore, want);
}

TEST_F(SaveFile, CarriedObjectsAreSetUpAgainByTheirTypeOrDeleted) {
    obj_init();
    // Static because the hook is a lambda without captures and could not reach a local. It is
    // cleared by hand because it outlives a single run of the test.
    static std::vector<std::string> reinit;
    reinit.clear();
    parts.entity_reinit_carried = [](object *o, const char *mesh) {
        reinit.push_back(std::to_string(o->type) + ":" + mesh);
    };
    ymesh mesh{};
    mesh.kind = YMESH_CHARACTER;
    std::snprintf(mesh.name, sizeof mesh.name, "soldier.y3c");
    obj_create_info info;
    object *entity = obj_create(OBJ_ENTITY, 0, -1, info, OF_PERSISTENT, nullptr);
    object *glare = obj_create(OBJ_GLARE, 0, -1, info, OF_PERSISTENT, nullptr);
    object *bare = obj_create(OBJ_ENTITY, 0, -1, info, OF_PERSISTENT, nullptr);
    ASSERT_TRUE(entity && glare && bare);
    // The third object is left without a mesh on purpose, to be refused for that reason first.
    entity->mesh = glare->mesh = &mesh;
    EXPECT_TRUE(save_carry_object(entity));
    EXPECT_TRUE(save_carry_object(glare));
    EXPECT_FALSE(save_carry_object(bare)) << "no mesh";
    // Two places are taken already, by the entity and the glare. Carrying the same entity again
    // fills the rest, up to 24, as repeats are not refused.
    for (int i = 2; i < SAVE_MAX_CARRIED; i++)
        EXPECT_TRUE(save_carry_object(entity));
    // With a mesh the object now qualifies, so a full list is the only reason left to refuse it.
    bare->mesh = &mesh;
    EXPECT_FALSE(save_carry_object(bare)) << "the 25th";
    EXPECT_FALSE(bare->flags & OF_PERSISTENT) << "left behind with its level";

    save_reinit_carried_objects();
    EXPECT_EQ(obj_save_carried_count(), 0);
    // One fewer than the places filled, because the glare goes to no reinit hook. It is marked
    // dead instead, while the entity lives on.
    ASSERT_EQ(reinit.size(), size_t(SAVE_MAX_CARRIED - 1));
    EXPECT_EQ(reinit[0], "0:soldier.y3c");
    EXPECT_TRUE(glare->flags & OF_DEAD);
    EXPECT_FALSE(entity->flags & OF_DEAD);
    // The mesh is a local of this test, so the objects must let go of it before the object system
    // closes.
    entity->mesh = glare->mesh = bare->mesh = nullptr;
    obj_close();
}
