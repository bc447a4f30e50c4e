/*
 * Builds one front end for the whole test program and offers the functions with which tests drive
 * it. The environment writes pictures, fonts and tables into a temporary root, then starts the
 * window, input, bitmaps, graphics and state table on top of them. Between tests nothing is
 * rebuilt: fe_reset clears the state stack, and fe_table adds or replaces a file and restarts the
 * file system. Files written by one test therefore stay for the next.
 */
#include "fe_env.h"

#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/gamewide/localize.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/zq/zq.h"
#include "platform/gfx/plat_gfx.h"
#include "platform/window/plat_window.h"
#include "tests/support/game_window.h"
#include "tests/support/temp_dir.h"
#include "tools/font_writer.h"
#include "tools/images/image_writers.h"
#include "tools/images/sample_pictures.h"
#include "tools/table_writer.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/gr/directx/gr_direct3d.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_font.h"
#include "ysdk/input/key.h"
#include "ysdk/input/mouse.h"
#include "ysdk/os/os.h"
#include "ysdk/timer/timer.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/yfile/yfile.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

// Owned by the environment and valid only between its SetUp and TearDown, so fe_root and fe_table
// must not be called outside that span, such as from a static initializer.
temp_dir *root_dir = nullptr;

const char *const strings_tbl = R"(#Strings
#11
En: "Credits"
Gr: "Mitwirkende"
Fr: "Credits"
#43
En: "Options"
Gr: "Optionen"
Fr: "Options"
#46
En: "Quit"
Gr: "Beenden"
Fr: "Quitter"
#47
En: "Multiplayer"
Gr: "Mehrspieler"
Fr: "Multijoueur"
#76
En: "Yes"
Gr: "Ja"
Fr: "Oui"
#77
En: "No"
Gr: "Nein"
Fr: "Non"
#543
En: "OK"
Gr: "OK"
Fr: "OK"
#791
En: "Quit"
Gr: "Beenden"
Fr: "Quitter"
#792
En: "Really quit?"
Gr: "Wirklich?"
Fr: "Vraiment ?"
#793
En: "New Game"
Gr: "Neues Spiel"
Fr: "Nouvelle partie"
#794
En: "Load Game"
Gr: "Spiel laden"
Fr: "Charger"
#827
En: "Save Game"
Gr: "Speichern"
Fr: "Sauvegarder"
#828
En: "Resume"
Gr: "Weiter"
Fr: "Reprendre"
#829
En: "Loading..."
Gr: "Laden..."
Fr: "Chargement..."
#End
)";

// The path type is registered again after each start. A test file with another extension than
// these three needs it added here.
void restart_files() {
    yfile_shutdown();
    yfile_init(root_dir->path().c_str(), false);
    yfile_add_path_type("", ".tga .yf .tbl", true);
}

class front_end_environment : public testing::Environment {
  public:
    void SetUp() override {
        root_dir = new temp_dir("fe_test");
        // Pictures and fonts are written before the first fe_table call, because that call starts
        // the file system over the finished folder.
        for (const sample_picture &p : sample_pictures())
            ASSERT_TRUE(fixture_write_file(root_dir->path() + "/" + p.name, p.bytes));
        // The three names get the same block font, so text widths can be worked out by hand: "abc"
        // is 3 x 6 = 18 pixels in each.
        for (const char *name : {"zqpc-large.yf", "zqpc-medium.yf", "zqpc-small.yf"})
            ASSERT_TRUE(yf_font_write(root_dir->path() + "/" + name,
                                      block_font(FE_FONT_ADVANCE, FE_FONT_HEIGHT)));
        fe_table("strings.tbl", strings_tbl);
        fe_table("credits.tbl", "#English\nThanks\n#End\n");
        localize_init(LANGUAGE_ENGLISH);
        ASSERT_TRUE(game_window_open("FrontEndTest"));
        key_init(0, 1, 0);
        mouse_init(640, 480);
        // Inside the frame, so that no frame has to bring the pointer back:
        // its middle, wherever the window shows it.
        int ww = 0, wh = 0, x = 0, y = 0;
        plat_window_size(&ww, &wh);
        plat_frame_to_area(plat_fit_frame(ww, wh, 640, 480), 640, 480, 320, 240, &x, &y);
        plat_window_warp_cursor(x, y);
        mouse_do_frame();
        bm_init();
        plat_gfx_null_caps(nullptr);
        std::snprintf(gr_direct3d_report_dir, sizeof gr_direct3d_report_dir, "%s",
                      root_dir->path().c_str());
        gr_init(640, 480, 32, GR_RENDERER_DIRECT3D, GR_WINDOW_AS_IS, nullptr, 1000.0f, 0, 0, -1);
        // Needed before the first fe_frames, since gameseq_process runs the states from this
        // table.
        gameseq_use_table(zq_get_state_table());
        menu_init();
        popup_init();
    }
    void TearDown() override {
        game_window_close();
        delete root_dir;
        root_dir = nullptr;
    }
};

// The initializer runs before main, so the environment is registered without a main function of
// its own. GoogleTest owns the object and deletes it.
const auto *registered = testing::AddGlobalTestEnvironment(new front_end_environment);

} // namespace

const std::string &fe_root() {
    return root_dir->path();
}

void fe_table(const std::string &name, const std::string &text) {
    // Binary mode keeps the line ends exactly as table_text made them. The stream is closed before
    // the restart so that the whole text is on disk when the file is next opened.
    std::ofstream out(root_dir->path() + "/" + name, std::ios::binary);
    out << table_text(text);
    out.close();
    restart_files();
}

void fe_reset(float frame_seconds) {
    popup_close();
    gameseq_cancel();
    gameseq_reset();
    frametime = frame_seconds;
}

void fe_frames(int n) {
    // No real time is measured: each pass counts as the current frametime, so 100 frames at the
    // default 0.01 make one second.
    for (int i = 0; i < n; ++i) {
        gr_reset_clip();
        gameseq_process();
    }
}

void fe_key(int sdl_scancode) {
    game_window_key(sdl_scancode);
}

void fe_mouse_button(bool down) {
    game_window_mouse_button(down);
}
