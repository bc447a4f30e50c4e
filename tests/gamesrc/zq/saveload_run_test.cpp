// The program on the sample content, played through its front end: the load
// screen says there are no saved games yet; after 76 seconds of play in the
// lower workings (where nobody comes for the player) a quick save holds that
// play time; the player opens the main menu, picks Save Game, chooses slot
// 2, types a name (which sits in the middle of its box) and saves, and the
// list shows the play time; then Load Game shows it too, and the game saved
// in slot 2 loads back into play: the save module writes savegame/slot1.svl
// and the level is loaded again and restored from it.
#include "gamesrc/gameplay/game_level.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/interface/mainmenu.h"
#include "gamesrc/interface/saveload.h"
#include "gamesrc/level/level.h"
#include "gamesrc/save_restore/save_slots.h"
#include "gamesrc/zq/zq.h"
#include "tests/support/program_child.h"
#include "tools/levels/sample_level.h"
#include "ysdk/console/console.h"
#include "ysdk/gr/gr_font.h"
#include "ysdk/ui/ui.h"
#include "ysdk/ui/ui_inputbox.h"
#include "ysdk/ui/ui_listbox.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

using namespace program_child;

constexpr int W = 800, H = 600;
// Game time stepped a frame: the minute and more of play passes in fewer
// frames.
constexpr int STEP_MS = 100;
constexpr float PLAY_SECONDS = 76.0f;

run_log run;

bool reloaded = false; // the level-load state ran after the load was chosen

bool slot_two_written() {
    return std::filesystem::exists(run_root + "/savegame/slot1.svl");
}

bool quick_save_written() {
    return std::filesystem::exists(run_root + "/savegame/quicksav.svl");
}

// The typed name's rows in the name box: as many clear rows above the
// letters as below them, and the box's lower border clear of them. False,
// with what was seen, when not.
bool name_text_centred(std::string &seen) {
    const ui_inputbox &box = *saveload_get_view().name;
    const int x = ui_gadget_get_x(box), y = ui_gadget_get_y(box);
    // Beside the text and the caret, the box's own colour.
    const rgb fill = pixel_at(x + box.w - 4, y + box.h / 2);
    // Within the border, left of the caret.
    int text_w = 0;
    gr_get_string_size(&text_w, nullptr, box.text, -1, -1);
    int first = -1, last = -1;
    for (int row = y + 1; row < y + box.h - 1; ++row)
        for (int col = x + box.margin; col < x + box.margin + text_w - 1; ++col)
            if (!near(pixel_at(col, row), fill, 40)) {
                if (first < 0) first = row - y;
                last = row - y;
                break;
            }
    const int above = first - 1, below = box.h - 2 - last;
    seen = "letters on rows " + std::to_string(first) + " to " + std::to_string(last) +
           " of a box " + std::to_string(box.h) + " high";
    return first >= 0 && below >= 2 && std::abs(above - below) <= 2;
}

// The seconds a list entry ends with ("... 0:01:16"), -1 without them.
long shown_seconds(const std::string &text) {
    long h, m, sec;
    const size_t blank = text.rfind(' ');
    if (blank == std::string::npos ||
        std::sscanf(text.c_str() + blank + 1, "%ld:%ld:%ld", &h, &m, &sec) != 3)
        return -1;
    return h * 3600 + m * 60 + sec;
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

// Green words in the middle of the load screen's list: it says it is empty.
bool empty_list_told() {
    const ui_listbox &list = *saveload_get_view().list;
    const int x = ui_gadget_get_x(list), y = ui_gadget_get_y(list) + list.h / 2;
    for (int row = y - 8; row <= y + 8; ++row)
        for (int col = x; col < x + list.w; ++col) {
            const rgb c = pixel_at(col, row);
            if (c.g > c.r + 60 && c.g > c.b + 60) return true;
        }
    return false;
}

enum phase {
    START,
    EMPTY_LOAD_SCREEN,
    PLAYING,
    QUICK_SAVING,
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
int waited = 0, played_frames = 0;

void trace(const char *step) {
    if (at == LOADING && gameseq_get_state() == GS_LOAD_LEVEL) reloaded = true;
    if (!run.frame_ended(step, 6000, at)) return;
    switch (at) {
    case START:
        if (!menu_settled()) break;
        tap(SDL_SCANCODE_L);
        at = EMPTY_LOAD_SCREEN;
        break;
    case EMPTY_LOAD_SCREEN:
        if (saveload_get_view().state != GS_LOAD_GAME || ++waited < 2) break;
        run.check(empty_list_told(), "the load screen does not say there are no saves");
        tap(SDL_SCANCODE_ESCAPE);
        waited = 0;
        console_execute((std::string("level ") + SAMPLE_LEVEL2_NAME).c_str());
        at = PLAYING;
        break;
    case PLAYING:
        if (!playing() || ++played_frames * STEP_MS < PLAY_SECONDS * 1000.0f) break;
        tap(SDL_SCANCODE_F6);
        at = QUICK_SAVING;
        break;
    case QUICK_SAVING: {
        if (!quick_save_written()) break;
        save_slot_info quick;
        save_slot_get_info(SAVE_QUICK_SLOT, &quick);
        run.check(quick.used && quick.game_time >= PLAY_SECONDS - 1.0f,
                  "the quick save holds " + std::to_string(quick.game_time) + " s of play");
        tap(SDL_SCANCODE_ESCAPE);
        at = MENU;
        break;
    }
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
        {
            std::string seen;
            const bool centred = name_text_centred(seen);
            run.check(centred, "the typed name is not centred in its box: " + seen);
        }
        tap(SDL_SCANCODE_RETURN);
        at = SAVED;
        break;
    case SAVED:
        if (!slot_two_written()) break;
        run.check(selected_text().rfind(std::string("2. dock - ") + level.title + " ", 0) == 0 &&
                      shown_seconds(selected_text()) >= PLAY_SECONDS - 1.0f,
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
        run.check(selected_text().rfind("2. dock", 0) == 0 &&
                      shown_seconds(selected_text()) >= PLAY_SECONDS - 1.0f,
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
        run.check(std::string(level.current_file_name) == SAMPLE_LEVEL2_NAME,
                  std::string("playing ") + level.current_file_name);
        gameseq_set_state(GS_QUIT, true);
        at = QUITTING;
        break;
    case QUITTING:
        break;
    }
}

int start_run(const std::string &root) {
    run_frame_step_ms = STEP_MS;
    return run_program(root, W, H, trace);
}

} // namespace

TEST(SaveLoadRun, SavesHoldThePlayTimeAndSlotTwoSavedFromTheMenuLoadsBack) {
    SKIP_UNLESS(sample_root_built(), "the runnable root is not built");
    expect_played("cindrath_saveload_run", start_run, at, run.why);
}
