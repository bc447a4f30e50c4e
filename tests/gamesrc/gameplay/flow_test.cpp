// The level flow on the sample level: the level inits and what they leave,
// the load, the start and the state that follows, a failed load, the world
// step, pause and the in-game keys, screenshot names and the "level" and
// "dump_tga" commands.
#include "gamesrc/entity/entity.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gamewide/game.h"
#include "gamesrc/gameplay/game_level.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/object/object.h"
#include "gamesrc/object/physics.h"
#include "gamesrc/zq/switches.h"
#include "gamesrc/zq/zq.h"
#include "gamesrc/gameplay/level_file.h"
#include "tests/gamesrc/gameplay/flow_fixture.h"
#include "tests/gamesrc/level/level_fixture.h"
#include "tools/levels/sample_level.h"
#include "tools/meshes/sample_meshes.h"
#include "tools/y3m_writer.h"
#include "ysdk/console/console.h"
#include "ysdk/mesh/mesh.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/input/key.h"
#include "ysdk/math/constants.h"
#include "ysdk/os/os.h"
#include "ysdk/timer/frametime.h"
#include "tests/support/gameplay_probes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Names passed to game_level_trace, in call order. It stands at namespace scope so that the hook's
// lambda can reach it without a capture, and each test starts with it empty.
std::vector<std::string> heard;

// The newest console line.
std::string last_console_line() {
    // The ring gives null when it has no such line, and a std::string must not be built from a
    // null pointer, so that case becomes an empty string.
    const char *line = console_ring_line(0, nullptr);
    return line ? line : "";
}

class Flow : public GameFlowRoot {
  protected:
    void SetUp() override {
        // The base set-up runs before the hook is put in, so whatever the fixture does on the way
        // to the main menu stays out of the recorded names.
        GameFlowRoot::SetUp();
        heard.clear();
        game_level_trace = [](const char *s) { heard.push_back(s); };
    }
    void TearDown() override {
        // The hook goes before the base tear-down closes the level, so nothing done while closing
        // is recorded.
        game_level_trace = nullptr;
        GameFlowRoot::TearDown();
    }
};

TEST_F(Flow, LoadsTheRequestedLevelInOrderAndEntersTheGame) {
    write_level(SAMPLE_LEVEL_NAME, sample_level_describe());
    level_request_load(SAMPLE_LEVEL_NAME, "");
    game_start_level_load();
    // The game counts as running from the moment the load is asked for, before any level is in
    // memory. The new state is only pending at that point. No main loop runs here, so the test
    // sets and commits the state itself before it calls the loader.
    EXPECT_TRUE(game_is_running());
    EXPECT_EQ(gameseq_get_pending_state(), GS_LOAD_LEVEL);
    gameseq_set_state(GS_LOAD_LEVEL, true);
    gameseq_commit();
    ASSERT_EQ(game_load_requested_level(), 0) << gameplay_level_load_error();

    // The first part of the expected order is read from the init table itself, so a step added to
    // the table needs no change here. The names after it are fixed. Whole lists are compared, so a
    // missing, extra or swapped step fails the test.
    std::vector<std::string> expected;
    for (const game_level_init_step &s : game_level_init_steps)
        expected.push_back(s.name);
    for (const char *s :
         {"level_load", "place_player", "game_level_post_start", "trigger_fire_auto_all",
          "entity_level_page_in", "level_sound_start_all", "weapon_page_in_player_weapons",
          "obj_light_colors_alloc", "obj_light_colors_fill", "glowball_init", "glass_init",
          "gameseq_set_state", "gameplay_level_start_tail", "levelstart.ycs"})
        expected.push_back(s);
    EXPECT_EQ(heard, expected);
    EXPECT_TRUE(level_is_loaded());
    // The load only asks for the gameplay state; it stays pending until the sequence is next
    // committed or processed.
    EXPECT_EQ(gameseq_get_pending_state(), GS_GAMEPLAY);
    // Without a player the view stands at the level's start.
    const gameplay_camera &cam = level_get_camera();
    EXPECT_TRUE(vector_nearly_equal(cam.pos, level.player_start_pos));
    EXPECT_NE(cam.room, nullptr);

    game_level_close();
    EXPECT_FALSE(level_is_loaded());
    EXPECT_FALSE(game_is_running());
    // A load followed by a close must bring the footprint back to its starting value, so anything
    // a level init takes and the close does not give back shows up here.
    EXPECT_EQ(level_footprint_now(), before);
}

// What the level inits leave behind whatever the last level did: its
// gravity is back to normal and its liquid timers, which point into the
// rooms of the solid just freed, never run again.
TEST_F(Flow, ANewLevelStartsWithNormalGravityAndNoneOfTheLastLevelsTimers) {
    write_level(SAMPLE_LEVEL_NAME, sample_level_describe());
    // Runs the whole request, state change and load, and returns the loader's result, 0 for
    // success. The test calls it twice with no close between, so the second load has to clear away
    // what the first level left.
    auto load = [] {
        level_request_load(SAMPLE_LEVEL_NAME, "");
        game_start_level_load();
        gameseq_set_state(GS_LOAD_LEVEL, true);
        gameseq_commit();
        return game_load_requested_level();
    };
    ASSERT_EQ(load(), 0) << gameplay_level_load_error();
    // Both leftovers are planted in the running first level: a gravity other than the normal one,
    // and a timer holding a room of the solid that the next load replaces.
    physics_set_gravity(2.0f);
    level_add_depth_timer(level.solid->rooms[0], 3.0f, 10.0f);
    ASSERT_EQ(load(), 0) << gameplay_level_load_error();
    EXPECT_FLOAT_EQ(physics_get_gravity(), GRAVITY);
    EXPECT_EQ(level.depth_timers.count, 0);
    // The global frame time is held while the test sets it by hand, then put back before the
    // release so that later tests do not inherit it. One step of 0.25 s must give a level time of
    // exactly 0.25, which also shows that the load started the clock at zero.
    frametime_hold();
    float saved = frametime;
    frametime = 0.25f;
    game_do_world_frame(); // and the new level steps safely
    EXPECT_FLOAT_EQ(level.level_time, 0.25f);
    frametime = saved;
    frametime_release();
}

TEST_F(Flow, ALevelLoadFreesTheMeshesStartUpDidNotKeep) {
    write_level(SAMPLE_LEVEL_NAME, sample_level_describe());
    const std::vector<uint8_t> box = y3m_build(y3m_file_of(
        {y3m_simple_submesh("box", {y3m_box_batch({0, 0, 0}, {0.5f, 0.5f, 0.5f}, 0)}, "box.tga")}));
    // Both files have the same bytes, so the only difference between the two meshes is when they
    // are loaded: one before ymesh_keep_all_loaded and one after it. The keep covers what is in
    // the cache at the time of the call, not later loads.
    put("kept.y3m", box.data(), box.size());
    put("loose.y3m", box.data(), box.size());
    ASSERT_NE(mesh_load("kept", 0, 0), nullptr);
    ymesh_keep_all_loaded();
    ASSERT_NE(mesh_load("loose", 0, 0), nullptr);
    level_request_load(SAMPLE_LEVEL_NAME, "");
    game_start_level_load();
    gameseq_set_state(GS_LOAD_LEVEL, true);
    gameseq_commit();
    ASSERT_EQ(game_load_requested_level(), 0) << gameplay_level_load_error();
    EXPECT_TRUE(mesh_is_loaded("kept.y3m"));
    EXPECT_FALSE(mesh_is_loaded("loose.y3m"));
    game_level_close();
    // The kept mesh is meant to outlast levels, so the test empties the cache itself rather than
    // leave it to the level's close.
    mesh_cache_free_all();
}

// The jeep gun's mesh is loaded by the first jeep and lives in the level's
// share of the cache: the next load must not leave the gun pointing at it.
TEST_F(Flow, TheJeepGunMeshGoesWithItsLevel) {
    write_level(SAMPLE_LEVEL_NAME, sample_level_describe());
    const std::vector<uint8_t> box = y3m_build(y3m_file_of(
        {y3m_simple_submesh("box", {y3m_box_batch({0, 0, 0}, {0.5f, 0.5f, 0.5f}, 0)}, "box.tga")}));
    put("gun.y3m", box.data(), box.size());
    // The first pass leaves a gun mesh loaded, as a jeep would. The second pass then checks, right
    // after its load, that the pointer has been cleared.
    for (int load = 0; load < 2; load++) {
        SCOPED_TRACE(load);
        level_request_load(SAMPLE_LEVEL_NAME, "");
        game_start_level_load();
        gameseq_set_state(GS_LOAD_LEVEL, true);
        gameseq_commit();
        ASSERT_EQ(game_load_requested_level(), 0) << gameplay_level_load_error();
        EXPECT_EQ(entity_jeep_gun_mesh, nullptr);
        entity_jeep_gun_mesh = ymesh_create_static("gun", 0, 0);
        ASSERT_NE(entity_jeep_gun_mesh, nullptr);
    }
    game_level_close();
    // Closing without another load must clear the pointer too, and with it the muzzle index, which
    // goes back to -1.
    EXPECT_EQ(entity_jeep_gun_mesh, nullptr);
    EXPECT_EQ(entity_jeep_gun_muzzle_prop, -1);
    mesh_cache_free_all();
}

TEST_F(Flow, StartSwitchesPlaceTheFirstViewOnly) {
    write_level(SAMPLE_LEVEL_NAME, sample_level_describe());
    zq_switches.start_pos = {1.5f, 2.0f, 3.0f};
    // The direction has length 2 on purpose: the view's forward vector must come out as the unit
    // vector (0, 0, -1).
    zq_switches.start_dir = {0.0f, 0.0f, -2.0f};
    zq_switches.start_pos_set = zq_switches.start_dir_set = true;
    // The test does not touch the switches between the passes. The first load must use them up, so
    // that the second places the view at the level's own start.
    for (int load = 0; load < 2; load++) {
        SCOPED_TRACE(load);
        gameseq_set_state(GS_LOAD_LEVEL, true);
        gameseq_commit();
        level_request_load(SAMPLE_LEVEL_NAME, "");
        ASSERT_EQ(game_load_requested_level(), 0) << gameplay_level_load_error();
        const gameplay_camera &cam = level_get_camera();
        if (load == 0) {
            EXPECT_TRUE(vector_nearly_equal(cam.pos, {1.5f, 2.0f, 3.0f}));
            EXPECT_TRUE(vector_nearly_equal(cam.orient.fvec, {0.0f, 0.0f, -1.0f}));
        } else {
            EXPECT_TRUE(vector_nearly_equal(cam.pos, level.player_start_pos));
            EXPECT_TRUE(vector_nearly_equal(cam.orient.fvec, level.player_start_orient.fvec));
        }
    }
}

TEST_F(Flow, AFailedLoadSaysWhyClosesCleanlyAndGoesBackToTheMenu) {
    const zql_bytes sample = zql_build(sample_level_describe());
    // The first half of a valid level file: it can be found and opened but ends too soon. The
    // missing file covers the failure where there is nothing to open.
    zql_bytes cut(sample.begin(), sample.begin() + sample.size() / 2);
    write_bytes("broken.zql", cut);
    for (const char *name : {"missing.zql", "broken.zql"}) {
        SCOPED_TRACE(name);
        // Each pass starts from a reset sequence, so the main menu left pending by the first
        // failure cannot make the second one pass. The popup is closed at the end of each pass for
        // the same reason.
        gameseq_reset();
        gameseq_set_state(GS_LOAD_LEVEL, true);
        gameseq_commit();
        level_request_load(name, "");
        EXPECT_EQ(game_load_requested_level(), -1);
        EXPECT_FALSE(level_is_loaded());
        EXPECT_EQ(level.solid, nullptr);
        EXPECT_EQ(gameseq_get_pending_state(), GS_MAIN_MENU);
        EXPECT_TRUE(popup_is_open());
        popup_close();
        EXPECT_EQ(level_footprint_now(), before);
    }
}

TEST_F(Flow, ADedicatedServerThatCannotLoadItsLevelExitsWith1) {
    // In this style the child process runs the test program afresh up to the death statement
    // instead of going on from a bare fork, which is safer when other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in the child, so the dedicated flag never changes in the test's own
    // process. Should the load return instead of exiting, std::exit(0) ends the child with the
    // wrong code and the test fails.
    EXPECT_EXIT(
        {
            zq_dedicated = true;
            level_request_load("missing.zql", "");
            game_load_requested_level();
            std::exit(0);
        },
        testing::ExitedWithCode(1), "");
}

TEST_F(Flow, LevelCommandLoadsRefusesAndExplains) {
    write_level(SAMPLE_LEVEL_NAME, sample_level_describe());
    console_execute("level");
    EXPECT_EQ(last_console_line(), "Usage: level <name>");
    console_execute("level nowhere");
    EXPECT_EQ(last_console_line(), "No level named nowhere.zql; levels are read from the level "
                                   "packs levels1.ypp to levels3.ypp.");
    // The name is given without its extension, and the request must hold the full file name. The
    // command only asks for the load: the state is pending and no level is read yet.
    console_execute("level quarry01");
    EXPECT_EQ(gameseq_get_pending_state(), GS_LOAD_LEVEL);
    EXPECT_EQ(std::string(level_requested.file), SAMPLE_LEVEL_NAME);
    // A second one while that load waits is refused.
    console_execute("level quarry01");
    EXPECT_EQ(last_console_line(), "A level is loading; try again once it has loaded.");
}

TEST_F(Flow, WorldStepAdvancesTheLevelClocksUnlessPaused) {
    frametime_hold();
    float saved = frametime;
    frametime = 0.25f;
    level.level_time = 0.0f;
    level.countdown = 5.0f;
    level.flags = 0;
    int expired_at = -1;
    // The countdown of 5 s runs out at step 5 / 0.25 = 20, and 24 steps bring the level time to 6
    // s. A quarter is exact in binary, so no rounding can move the expiry to a neighbouring step.
    // Only the first step that shows the flag is noted.
    for (int i = 1; i <= 24; i++) {
        game_do_world_frame();
        if ((level.flags & LEVEL_COUNTDOWN_EXPIRED) && expired_at < 0) expired_at = i;
    }
    EXPECT_EQ(expired_at, 20);
    EXPECT_FLOAT_EQ(level.level_time, 6.0f);
    game_pause(false);
    game_do_world_frame();
    EXPECT_FLOAT_EQ(level.level_time, 6.0f);
    game_unpause(false);
    frametime = saved;
    frametime_release();
}

// One pause and unpause: menu goes to game_pause, force to game_unpause, and still_paused is the
// state expected afterwards.
struct pause_case {
    const char *what;
    bool menu;
    bool force;
    bool still_paused;
};

TEST_F(Flow, PauseEndsAsItBeganOrWhenForced) {
    const pause_case cases[] = {
        {"key pause, plain unpause", false, false, false},
        {"menu pause, plain unpause", true, false, true},
        {"menu pause, forced unpause", true, true, false},
    };
    for (const pause_case &c : cases) {
        SCOPED_TRACE(c.what);
        game_pause(c.menu);
        EXPECT_TRUE(game_is_paused());
        // The second pause is of the other kind, so it would show if it replaced the first. In the
        // first case a key pause turned into a menu pause would survive the plain unpause.
        game_pause(!c.menu); // a second pause changes nothing
        game_unpause(c.force);
        EXPECT_EQ(game_is_paused(), c.still_paused);
        // The menu pause with a plain unpause leaves the game paused, so a forced unpause clears
        // it before the next case.
        game_unpause(true);
    }
    // The Pause key toggles a menu pause, which only the key or a forced
    // unpause ends.
    gameplay_handle_menu_key(KEY_PAUSE);
    EXPECT_TRUE(game_is_paused());
    game_unpause(false);
    EXPECT_TRUE(game_is_paused());
    gameplay_handle_menu_key(KEY_PAUSE);
    EXPECT_FALSE(game_is_paused());
}

TEST_F(Flow, EscapeOpensTheMenuAndShiftEscapeQuits) {
    gameseq_reset();
    gameseq_set_state(GS_GAMEPLAY, true);
    gameseq_commit();
    gameplay_handle_menu_key(KEY_ESC | 0x4000);
    // Processing makes the pending menu state current and keeps gameplay as the previous one. The
    // quit below is checked while still pending, so it is never entered.
    gameseq_process();
    EXPECT_EQ(gameseq_get_state(), GS_MAIN_MENU);
    EXPECT_EQ(gameseq_get_previous_state(), GS_GAMEPLAY);
    gameplay_handle_menu_key(KEY_SHIFTED | KEY_ESC);
    EXPECT_EQ(gameseq_get_pending_state(), GS_QUIT);
}

TEST_F(Flow, ScreenshotsTakeTheNextFreeNameOfTodayUpTo999) {
    zq_register_file_paths();
    char date[16];
    os_get_date_string(date);
    // The name starts with characters 0-1 and 3-4 of the date string, skipping the one between: a
    // date beginning 12/31 gives 1231_screen, and the first shot is 1231_screen000.jpg.
    std::string base = std::string(date, 2) + std::string(date + 3, 2) + "_screen";
    auto name_of = [&](int i, const char *ext) {
        char n[8];
        std::snprintf(n, sizeof n, "%03d", i);
        return base + n + ext;
    };
    char name[SCREENSHOT_NAME_SIZE];
    ASSERT_TRUE(screenshot_write(name));
    EXPECT_EQ(std::string(name), name_of(0, ".jpg"));
    // Fills numbers 000 to 998, so 999 is the last free name. Once that is taken as well, the
    // search must fail and say so, not wrap round or go on to 1000.
    for (int i = 0; i < 999; i++)
        std::ofstream(root.path() + "/" + name_of(i, ".jpg")) << "x";
    mount();
    zq_register_file_paths();
    ASSERT_TRUE(screenshot_write(name));
    EXPECT_EQ(std::string(name), name_of(999, ".jpg"));
    std::ofstream(root.path() + "/" + name_of(999, ".jpg")) << "x";
    EXPECT_FALSE(screenshot_write(name));
    EXPECT_EQ(last_console_line(),
              "No free screenshot filenames found... maybe you should delete some of those 1000 "
              "jpgs!");

    // Targa shots count on their own.
    console_execute("dump_tga");
    EXPECT_EQ(last_console_line(), "Screen-shots will be written in tga format");
    ASSERT_TRUE(screenshot_write(name));
    EXPECT_EQ(std::string(name), name_of(0, ".tga"));
    console_execute("dump_tga");
    EXPECT_EQ(last_console_line(), "Screen-shots will be written in jpg format");
    // Nothing draws here: no shot is written, and that is said.
    game_do_screenshot();
    EXPECT_EQ(last_console_line(),
              "The screen shot " + name_of(0, ".tga") + " could not be written");
}

} // namespace
