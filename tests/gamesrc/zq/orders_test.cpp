/*
 * Checks the program's start-up, frame and shutdown tables against hand-kept lists of step names.
 * One helper looks up each table entry in its list and demands rising positions; for the start-up
 * and frame tables it also ties the entry's number to that position. A table may leave names out,
 * so the second test goes the other way and demands that the start-up table holds each listed name
 * outside a short list of exceptions. Moving, adding or renaming a step means changing the table
 * and its list here together.
 */
#include "gamesrc/interface/save_files.h"
#include "gamesrc/zq/zq.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The full fixed orders; the tables hold the entries whose modules exist.
const std::vector<std::string> all_module_inits = {"game_constants_read",
                                                   "movemode_read_table",
                                                   "console_init",
                                                   "delvecut_init_cutters",
                                                   "delvecut_made_list_init",
                                                   "particle_init",
                                                   "emitter_init",
                                                   "bolt_module_init",
                                                   "glare_init",
                                                   "gamesound_init",
                                                   "material_init",
                                                   "effect_mesh_init",
                                                   "yclip_init",
                                                   "obj_init",
                                                   "hud_init",
                                                   "ammo_init",
                                                   "weapon_init",
                                                   "persona_read_table",
                                                   "fpgun_init",
                                                   "entity_init",
                                                   "ai_module_init",
                                                   "level_groups_init",
                                                   "item_init_names",
                                                   "debris_init",
                                                   "glass_register_nop_dtor",
                                                   "trigger_init",
                                                   "level_sounds_init",
                                                   "clutter_init",
                                                   "multi_init",
                                                   "event_init",
                                                   "corpse_init",
                                                   "gr_light_init",
                                                   "g_lightmap_settings_init",
                                                   "g_decal_init",
                                                   "g_proctex_init",
                                                   "mover_init",
                                                   "monitor_init",
                                                   "level_text_init",
                                                   "player_module_init",
                                                   "camera_init_level",
                                                   "cutscene_init",
                                                   "youfired_init",
                                                   "burning_init",
                                                   "mesh_decal_init",
                                                   "save_restore_init",
                                                   "undercover_init",
                                                   "explosion_init",
                                                   "menu_init",
                                                   "credits_read_table",
                                                   "popup_init",
                                                   "control_config_set_defaults",
                                                   "ui_init_colors"};

// The place in this list sets the number a frame entry must carry, counting from 1: gr_reset_clip
// is 1, gameseq_process 5 and save_do_pending_quick 11. A name put in the middle therefore moves
// the expected number of those after it.
const std::vector<std::string> all_frame_steps = {
    "gr_reset_clip",   "frametime_do_frame", "game_pre_frame",           "delvecut_do_frame",
    "gameseq_process", "game_do_screenshot", "save_draw_saving_message", "console_process",
    "snd_do_fades",    "game_end_frame",     "save_do_pending_quick"};

// Only the order counts for the two shutdown lists, since their tables are compared with numbered
// set to false.
const std::vector<std::string> all_shutdown_steps = {
    "multi_stop",      "game_level_close", "obj_close",          "chat_shutdown",
    "multi_log_close", "g_decal_shutdown", "g_proctex_free_all", "players_cfg_write"};

const std::vector<std::string> all_shutdown_os_steps = {"gr_close", "snd_game_close",
                                                        "os_close_window"};

// Steps of the fixed order that no module here needs.
const std::vector<std::string> module_inits_not_needed = {"ai_module_init",
                                                          "glass_register_nop_dtor"};

// Start-up entries that must carry skip_dedicated. The flag on an entry not named here fails the
// test too.
const std::vector<std::string> only_without_dedicated = {"credits_read_table", "popup_init",
                                                         "control_config_set_defaults"};

// T can be deduced only from a std::span, so an array or vector cannot be passed directly. The
// return type has to stay void, because ASSERT_NE leaves the function with a plain return.
template <class T>
void expect_in_order(std::span<const T> table, const std::vector<std::string> &all, bool numbered) {
    size_t last = 0;
    bool first = true;
    for (const T &entry : table) {
        auto it = std::find(all.begin(), all.end(), entry.name);
        // An unknown name has no position to compare, so the check of this table ends here; the
        // caller still goes on to the next table.
        ASSERT_NE(it, all.end()) << entry.name << " is not in the fixed order";
        size_t pos = static_cast<size_t>(it - all.begin());
        if (!first) {
            // Strictly greater, so an entry that stands twice in a table fails as well as one out
            // of place.
            EXPECT_GT(pos, last) << entry.name << " is out of order";
        }
        // Lets the helper compile for entry types without a number field, for which this block is
        // discarded.
        if constexpr (requires { entry.number; }) {
            if (numbered) {
                // Gaps in a table do not shift the numbers. With ai_module_init, the 21st name,
                // left out, level_groups_init is still found at index 21 and must be numbered 22.
                EXPECT_EQ(entry.number, static_cast<int>(pos) + 1) << entry.name;
            }
        }
        last = pos;
        first = false;
    }
}

} // namespace

TEST(FixedOrders, TablesKeepTheirPlaces) {
    expect_in_order(zq_module_inits, all_module_inits, true);
    expect_in_order(zq_frame_steps, all_frame_steps, true);
    expect_in_order(zq_shutdown_steps, all_shutdown_steps, false);
    expect_in_order(zq_shutdown_os_steps, all_shutdown_os_steps, false);
    // A name from only_without_dedicated that is missing from the table goes unnoticed in this
    // loop; the start-up test below catches it.
    for (const zq_module_init &m : zq_module_inits) {
        bool skip = std::find(only_without_dedicated.begin(), only_without_dedicated.end(),
                              m.name) != only_without_dedicated.end();
        EXPECT_EQ(m.skip_dedicated, skip) << m.name;
    }
    // The order check would pass a table whose last steps are missing, so the closing step is
    // pinned by name.
    EXPECT_EQ(zq_shutdown_os_steps.back().name, std::string("os_close_window"));
}

TEST(FixedOrders, StartUpRunsEveryStepAModuleHas) {
    for (const std::string &name : all_module_inits) {
        // The excepted names are merely not demanded: the table may still hold them, in their
        // place.
        if (std::find(module_inits_not_needed.begin(), module_inits_not_needed.end(), name) !=
            module_inits_not_needed.end())
            continue;
        bool found = false;
        for (const zq_module_init &m : zq_module_inits)
            found |= name == m.name;
        EXPECT_TRUE(found) << name << " is never run at start-up";
    }
}
