/*
 * Supplies the tables and the test class that the HUD tests build on. The class adds its two
 * tables to the set the player fixture packs, spawns the player, writes the fonts, mounts
 * everything and then reads the HUD's data into its globals. Those globals and the message log
 * outlive a test, so the setup also clears them. Small static helpers move the game clock and read
 * log entries back from their saved bytes.
 */
#pragma once

// The local player with a body (the player fixture) and the HUD read from
// small tables: distinct layouts for 640 and 1024 wide screens, eleven radio
// speakers, and a test font under the HUD fonts' names.

#include "gamesrc/hud/hud.h"
#include "gamesrc/hud/hud_msg.h"
#include "gamesrc/hud/hud_personas.h"
#include "gamesrc/save_restore/save_bytes.h"
#include "gamesrc/save_restore/save_restore.h"
#include "tests/gamesrc/player/player_fixture.h"
#include "tests/support/game_window.h"
#include "tools/font_writer.h"
#include "ysdk/gr/gr_font.h"
#include "ysdk/yfile/yfile.h"

#include <string>

namespace hud_fixture {

// Kept apart from the sections so that a test can put these required lines before a faulty section
// of its own.
inline const char *const colors =
    "$HUD default color: {255, 255, 255, 255}\n$HUD msg color: {255, 220, 120, 255}\n"
    "$HUD msg bg color: {20, 40, 60, 160}\n$HUD full color: {90, 230, 90, 255}\n"
    "$HUD mid color: {230, 200, 60, 255}\n$HUD low color: {230, 60, 40, 255}\n"
    "$HUD countdown color: {255, 80, 80, 255}\n$HUD body msg color: {200, 200, 255, 255}\n";

// Some rows check where reading stops: index 48 in the first section and -1 in the second lie
// outside the table, so the rows after them, 39 and the second 0, must not be taken.
inline std::string hud_tbl() {
    return std::string(colors) +
           "#640x480\n0 10 400\n1 10 460\n2 58 460\n3 70 400\n4 70 460\n5 118 460\n"
           "6 500 400\n7 504 404\n8 520 404\n9 530 410\n10 570 410\n11 574 410\n12 620 410\n"
           "33 300 0\n37 400 300\n38 300 0\n48 1 1\n39 5 5\n#End\n"
           "#800x600\n5 3 3\n-1 0 0\n0 99 99\n#End\n"
           "#1024x768\n0 20 700\n1 20 760\n2 68 760\n3 80 700\n4 80 760\n5 128 760\n"
           "6 880 700\n7 884 704\n8 900 704\n9 910 710\n10 950 710\n11 954 710\n12 1000 710\n"
           "33 600 0\n37 600 500\n38 300 0\n#End\n"
           "#1280x1024\n0 1 1\n#End\n";
}

// Two named speakers and "extra2" to "extra10" make eleven, one more than the HUD keeps. The
// second speaker has no display name, which must stay empty.
inline std::string personas_tbl() {
    std::string t = "#Personas\n$Name: \"Tallis\"\n$Display Name: \"Commander Tallis\"\n"
                    "$Image: \"persona_tallis.tga\"\n$Name: \"Orin\"\n$Image: \"\"\n";
    for (int i = 2; i < 11; ++i)
        t += "$Name: \"extra" + std::to_string(i) + "\"\n$Image: \"\"\n";
    return t + "#End\n";
}

} // namespace hud_fixture

class HudWorld : public PlayerWorld {
  protected:
    void choose_tables() override {
        PlayerWorld::choose_tables();
        // Added after the base class has chosen its tables, so these entries win if a name is
        // there already.
        tables["hud.tbl"] = hud_fixture::hud_tbl();
        tables["hud_personas.tbl"] = hud_fixture::personas_tbl();
    }
    void SetUp() override {
        PlayerWorld::SetUp();
        spawn();
        // The fonts must be in the root folder before mount() and can be loaded only once the path
        // type below is added. All three names get the same font with letters 6 pixels wide, which
        // the line wrapping test counts on.
        for (const char *name : {"font-hud_test.yf", "bigfont.yf", "smallfont.yf"})
            ASSERT_TRUE(yf_font_write(root.path() + "/" + name, block_font(6, 8)));
        mount();
        yfile_add_path_type("", ".yf .tga", true);
        hud_read_table(640);
        hud_font_default = gr_font_find_or_load("font-hud_test.yf");
        hud_font_big = gr_font_find_or_load("bigfont.yf");
        hud_font_small = gr_font_find_or_load("smallfont.yf");
        hud_personas_read_table();
        hud_msg_clear();
        hud_personas_clear();
        save_set_message_log_count(0);
        // The log is a ring and a new entry goes one past the newest, so starting at the last slot
        // puts the first entry in slot 0.
        save_set_message_log_newest(MESSAGE_LOG_ENTRIES - 1);
        save_set_message_log_height(0);
    }
    void TearDown() override {
        hud_personas_free();
        gr_font_close();
        PlayerWorld::TearDown();
    }
    static std::string shown() {
        const char *s = hud_msg_shown();
        // No message is a null pointer, which a std::string cannot be built from.
        return s ? s : "";
    }
    // The shown message once the game clock went on by ms.
    static std::string after(int ms) {
        // The whole time passes in one step followed by one frame, so a call moves on by at most
        // the change that frame makes.
        timestamp_advance_clocks(ms);
        hud_msg_do_frame();
        return shown();
    }
    // An entry is its text in a field of fixed size, then the kind and the height as 16-bit
    // numbers. The index is the slot in the ring, not the age of the message.
    static int kind_at(int i) {
        return int16_t(save_get16(save_get_message_log_entry(i) + MESSAGE_LOG_TEXT_SIZE));
    }
    static int height_at(int i) {
        return int16_t(save_get16(save_get_message_log_entry(i) + MESSAGE_LOG_TEXT_SIZE + 2));
    }
};
