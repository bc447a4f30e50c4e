#pragma once

// A root holding a few one-room levels, ponr.tbl and a decal picture, the
// crater driver and decals started as the game starts them, an empty save
// image and one level loaded.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "g_solid/delvecut.h"
#include "g_solid/g_csg.h"
#include "g_solid/g_decal.h"
#include "g_solid/g_light.h"
#include "g_solid/hooks.h"
#include "g_solid/solid.h"
#include "gamesrc/gameplay/delvecut_game.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/level/level.h"
#include "gamesrc/gameplay/level_file.h"
#include "gamesrc/gameplay/game_save.h"
#include "gamesrc/save_restore/save_restore.h"
#include "tests/gamesrc/level/level_fixture.h"
#include "tests/support/stand_ins.h"
#include "tests/support/temp_dir.h"
#include "tools/file_writer.h"
#include "tools/images/image_writers.h"
#include "tools/level_writer.h"
#include "tools/table_writer.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/yfile/yfile.h"
#include "tests/support/save_restore_probes.h"

inline const char *const save_fixture_levels[] = {"one.zql", "two.zql", "three.zql", "four.zql",
                                                  "five.zql"};

class SaveRoot : public testing::Test {
  protected:
    temp_dir root{"cindrath_save"};
    // What the save calls in the modules: nothing unless a test says.
    game_save_parts parts{};

    void mount() {
        yfile_shutdown();
        yfile_init(root.path().c_str(), false);
        yfile_add_path_type("", ".zql .tbl .tga", true);
    }
    void put(const std::string &name, const std::vector<uint8_t> &bytes) {
        ASSERT_TRUE(file_write(root.path() + "/" + name, bytes.data(), bytes.size()));
    }
    void put_table(const std::string &name, const std::string &text) {
        std::string bytes = table_text(text);
        put(name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    // The ponr table as table lines; read again by save_restore_init.
    virtual std::string ponr_text() {
        return "#Cindrath PONR\n"
               "$Level: \"five.zql\"\n$Levels to save: 2\n+Save: \"one.zql\"\n+Save: "
               "\"three.zql\"\n"
               "#End\n";
    }

    void SetUp() override {
        for (const char *name : save_fixture_levels) {
            zql_bytes b = zql_build(one_room_level());
            put(name, std::vector<uint8_t>(b.begin(), b.end()));
        }
        tga_fixture mark;
        mark.width = mark.height = 4;
        mark.pixels.assign(4 * 4 * 3, 200);
        put("mark.tga", tga_fixture_bytes(mark));
        put_table("ponr.tbl", ponr_text());
        mount();
        g_csg_init();
        g_solid_install();
        bm_init();
        g_light_level_init();
        g_decal_install();
        g_decal_init();
        delvecut_game_init();
        delvecut_hook.sound = nullptr;
        delvecut_init_cutters();
        delvecut_queue_init();
        delvecut_made_list_init();
        crt_srand(5);
        parts = {};
        stand_in_set<const game_save_parts>("game_save_parts", &parts);
        save_restore_init();
        gameseq_reset();
        load("one.zql");
    }
    void TearDown() override {
        delvecut_finish_crater();
        level_close();
        stand_in_set<const game_save_parts>("game_save_parts", nullptr);
        save_image_clear();
        yfile_shutdown();
    }

    // A level loaded as the level-load state loads it: its slot of the
    // image (or the save file named) is restored.
    void load(const char *name, const char *restore = "") {
        delvecut_level_init_made();
        delvecut_level_init();
        delvecut_level_init_scorch();
        ASSERT_EQ(level_load(name, restore), 0) << gameplay_level_load_error();
    }
    // A crater cut to its end on the floor of the room.
    void cut_crater(const vector &at) {
        g_room *room = g_solid_find_room_at(level.solid, at + vector{0, 1, 0});
        ASSERT_NE(room, nullptr);
        const vector up{0, 1, 0};
        ASSERT_TRUE(delvecut_create_crater(2.0f, -1, room, &at, &up, 0, DELVECUT_CALL_QUIET));
        for (int i = 0; i < 400 && (delvecut_is_busy() || delvecut_get_num_queued()); i++)
            delvecut_do_frame(0.02f);
        ASSERT_FALSE(delvecut_is_busy());
    }
    // A file of the save directory as the host names it.
    std::string path(const char *file) {
        std::string p = std::string(save_get_directory()) + file;
        std::replace(p.begin(), p.end(), '\\', '/');
        return p;
    }
    std::vector<uint8_t> image_now() {
        const uint8_t *b = save_image_bytes();
        return std::vector<uint8_t>(b, b + SAVE_IMAGE_SIZE);
    }
};
