// The program on the sample content, played through its front end: in the
// sample level the player opens the main menu, picks Save Game, chooses
// slot 2, types a name and saves; then Load Game, and the game saved in
// slot 2 loads back into play: the save module writes savegame/slot1.svl
// and the level is loaded again and restored from it.
#include "gamesrc/gameplay/game_level.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/interface/mainmenu.h"
#include "gamesrc/interface/saveload.h"
#include "gamesrc/level/level.h"
#include "gamesrc/zq/zq.h"
#include "tests/support/program_child.h"
#include "tools/levels/sample_level.h"
#include "ysdk/console/console.h"
#include "ysdk/ui/ui.h"
#include "ysdk/ui/ui_inputbox.h"
#include "ysdk/ui/ui_listbox.h"
#include "tests/support/interface_probes.h"

#include <cstring>
#include <filesystem>
#include <string>

namespace {

using namespace program_child;

constexpr int W = 800, H = 600;

run_log run;

bool reloaded = false; // the level-load state ran after the load was chosen

bool slot_two_written() {
    return std::filesystem::exists(run_root + "/savegame/slot1.svl");
}

bool playing() {
    return gameseq_get_state() == GS_GAMEPLAY && level_is_loaded() && level.solid;
}

bool menu_settled() {
    mainmenu_view v = mainmenu_get_view();
    return gameseq_get_state() == GS_MAIN_MENU && v.entered && v.active && v.column_x == 11.0f;
}

std::string selected_text() {
    saveload_view v = saveload_get_view();
    const ui_list_entry *e = v.list ? ui_listbox_get_selected(*v.list) : nullptr;
    return e ? e->text : "";
}

enum phase {
    START,
    PLAYING,
    MENU,
    SAVE_SCREEN,
    SLOT_CHOSEN,
    NAMED,
    SAVED,
    BACK_IN_MENU,
    LOAD_SCREEN,
    LOADING,
    QUITTING
};
phase at = START;
int waited = 0;

void trace(const char *step) {
    if (at == LOADING && gameseq_get_state() == GS_LOAD_LEVEL) reloaded = true;
    if (!run.frame_ended(step, 6000, at)) return;
    switch (at) {
    case START:
        if (gameseq_get_state() != GS_MAIN_MENU) break;
        console_execute((std::string("level ") + SAMPLE_LEVEL_NAME).c_str());
        at = PLAYING;
        break;
    case PLAYING:
        if (!playing()) break;
        tap(SDL_SCANCODE_ESCAPE);
        at = MENU;
        break;
    case MENU:
        if (!menu_settled()) break;
        run.check(mainmenu_get_view().enabled[MAINMENU_SAVE_GAME], "Save Game is not offered");
        tap(SDL_SCANCODE_S);
        at = SAVE_SCREEN;
        break;
    case SAVE_SCREEN:
        if (saveload_get_view().state != GS_SAVE_GAME) break;
        run.check(selected_text() == "1. Empty", "the save screen starts on " + selected_text());
        tap(SDL_SCANCODE_DOWN);
        at = SLOT_CHOSEN;
        break;
    case SLOT_CHOSEN: {
        if (selected_text() != "2. Empty") break;
        // The name, typed straight after choosing the slot.
        for (SDL_Scancode c : {SDL_SCANCODE_D, SDL_SCANCODE_O, SDL_SCANCODE_C, SDL_SCANCODE_K})
            tap(c);
        at = NAMED;
        break;
    }
    case NAMED:
        if (std::strcmp(saveload_get_view().name->text, "dock") != 0) {
            if (++waited > 200) {
                run.check(false, std::string("the name box holds \"") +
                                     saveload_get_view().name->text + "\"");
                at = SAVED;
            }
            break;
        }
        tap(SDL_SCANCODE_RETURN);
        at = SAVED;
        break;
    case SAVED:
        if (!slot_two_written()) break;
        run.check(selected_text() == std::string("2. dock - ") + level.title + " 0:00:00",
                  "the list shows " + selected_text());
        tap(SDL_SCANCODE_ESCAPE);
        at = BACK_IN_MENU;
        break;
    case BACK_IN_MENU:
        if (!menu_settled()) break;
        tap(SDL_SCANCODE_L);
        at = LOAD_SCREEN;
        break;
    case LOAD_SCREEN:
        if (saveload_get_view().state != GS_LOAD_GAME) break;
        run.check(selected_text().rfind("2. dock", 0) == 0,
                  "the load screen offers " + selected_text());
        tap(SDL_SCANCODE_RETURN);
        at = LOADING;
        break;
    case LOADING:
        if (!reloaded || !playing()) break;
        run.check(std::string(level_requested.restore).find("slot1.svl") != std::string::npos,
                  std::string("restored from ") + level_requested.restore);
        run.check(saveload_get_view().state == 0 && !ui_first_dialog(),
                  "a screen's dialog is left");
        run.check(std::string(level.current_file_name) == SAMPLE_LEVEL_NAME,
                  std::string("playing ") + level.current_file_name);
        gameseq_set_state(GS_QUIT, true);
        at = QUITTING;
        break;
    case QUITTING:
        break;
    }
}

int start_run(const std::string &root) {
    return run_program(root, W, H, trace);
}

} // namespace

TEST(SaveLoadRun, SavingIntoSlotTwoFromTheMenuAndLoadingItBack) {
    if (!sample_root_built()) GTEST_SKIP() << "the runnable root is not built";
    expect_played("cindrath_saveload_run", start_run, at, run.why);
}
