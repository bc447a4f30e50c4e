// The save and load screens over a stand-in for the save module: the main
// menu offers them only when the module answers, the lists show the slots,
// Enter saves under the typed name or loads the chosen game, failures are
// told, and leaving closes the screens' dialogs.
#include "fe_env.h"

#include "tests/support/ui_list_walk.h"

#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/interface/mainmenu.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/interface/saveload.h"
#include "tests/support/stand_ins.h"
#include "ysdk/gr/gr_font.h"
#include "ysdk/input/key.h"
#include "ysdk/ui/ui.h"
#include "ysdk/ui/ui_inputbox.h"
#include "ysdk/ui/ui_listbox.h"
#include "tests/support/interface_probes.h"

#include <SDL.h>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

// Codes for mainmenu_key_handler, which is called directly; keys typed on the window use SDL
// scancodes instead.
constexpr int KEY_S = 0x1F, KEY_L = 0x26;

// What the save module would keep: slots 2 and 5 hold games.
struct stand_in {
    // Indices count from 0 while the lists number from 1, so index 1 is shown as "2." and index 4
    // as "5.".
    saveload_slot slots[SAVELOAD_SLOTS] = {};
    // Both lists record each attempt, including those told to fail, so a test can tell a refused
    // call from one that was never made.
    std::vector<std::pair<int, std::string>> saved;
    std::vector<int> loaded;
    bool fail = false;
} saves;

// The time is in seconds: 3723 is listed as 1:02:03.
void use(int slot, const char *name, float time) {
    saveload_slot &s = saves.slots[slot];
    s.used = true;
    std::snprintf(s.name, sizeof s.name, "%s", name);
    std::snprintf(s.level_title, sizeof s.level_title, "%s", "Docks");
    s.game_time = time;
}

// The hooks are listing, saving and loading, in the order of the struct's members. They are plain
// functions without captures, so they all work on the global saves.
const saveload_module stand_in_hooks = {
    [](saveload_slot *out, int count) {
        std::memcpy(out, saves.slots, sizeof(saveload_slot) * size_t(count));
        return true;
    },
    [](int slot, const char *name) {
        saves.saved.push_back({slot, name});
        if (saves.fail) return false;
        // A successful save is written back into the slots, so the next listing shows it, with 60
        // seconds as 0:01:00.
        use(slot, name, 60.0f);
        return true;
    },
    [](int slot) {
        saves.loaded.push_back(slot);
        return !saves.fail;
    },
};

class SaveLoad : public testing::Test {
  protected:
    void SetUp() override {
        fe_reset();
        // Assigning a fresh value clears the recorded calls and the fail flag along with the
        // slots, so nothing carries over between tests.
        saves = stand_in{};
        use(1, "Harbour", 3723.0f);
        use(4, "Gate", 59.0f);
        stand_in_set<const saveload_module>("saveload_module", &stand_in_hooks);
    }
    void TearDown() override {
        stand_in_set<const saveload_module>("saveload_module", nullptr);
        fe_reset();
        ui_close_all();
    }
    // A screen pushed over the main menu.
    void open(int state) {
        gameseq_set_state(GS_MAIN_MENU, true);
        fe_frames(1);
        gameseq_push_state(state, false, 0);
        // The menu slides out first.
        for (int i = 0; i < 200 && gameseq_get_state() != state; ++i)
            fe_frames(1);
        ASSERT_EQ(gameseq_get_state(), state);
    }
    void key(SDL_Scancode code) {
        fe_key(code);
        fe_frames(1);
    }
    // The list is fetched from the view at each call, so the result reflects the screen as it is
    // now, even after a save has changed its lines.
    static std::vector<std::string> entries() {
        std::vector<std::string> out;
        ui_listbox *l = saveload_get_view().list;
        for (ui_list_entry *e = ui_listbox_first(*l); e; e = ui_list_entry_after(*l, e))
            out.push_back(e->text);
        return out;
    }
    // Returns the entry's key, which is the slot index and not the line's place in the list: on
    // the load screen the second line gives 4. With nothing selected it gives -1.
    static int selected() {
        const ui_list_entry *e = ui_listbox_get_selected(*saveload_get_view().list);
        return e ? e->key : -1;
    }
};

TEST_F(SaveLoad, TheMainMenuOffersTheScreensOnlyWhenTheSaveModuleAnswers) {
    for (const bool module : {false, true}) {
        SCOPED_TRACE(module);
        fe_reset();
        static const saveload_module absent = {};
        stand_in_set<const saveload_module>("saveload_module", module ? &stand_in_hooks : &absent);
        gameseq_set_state(GS_GAMEPLAY, true);
        fe_frames(1);
        gameseq_push_state(GS_MAIN_MENU, false, 0);
        fe_frames(1);
        for (const int hotkey : {KEY_S, KEY_L}) {
            // The box opened by the first hotkey would still be there for the second, which would
            // then seem to have opened it.
            popup_close();
            mainmenu_key_handler(hotkey);
            EXPECT_EQ(popup_is_open(), !module) << "\"Not available\" without it";
            // No frame runs after the hotkey, so the request is seen while still pending, 0
            // meaning none. It is then cancelled so that the next hotkey starts without one.
            EXPECT_EQ(gameseq_get_pending_state(),
                      module ? (hotkey == KEY_S ? GS_SAVE_GAME : GS_LOAD_GAME) : 0);
            gameseq_cancel();
        }
    }
}

TEST_F(SaveLoad, TheLoadScreenListsTheSavedGamesAndLoadsTheChosenOne) {
    open(GS_LOAD_GAME);
    EXPECT_EQ(entries(),
              (std::vector<std::string>{"2. Harbour - Docks 1:02:03", "5. Gate - Docks 0:00:59"}));
    EXPECT_EQ(selected(), 1) << "the first is chosen";
    key(SDL_SCANCODE_DOWN);
    EXPECT_EQ(selected(), 4);
    key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(saves.loaded, std::vector<int>{4});
    EXPECT_FALSE(popup_is_open());

    saves.fail = true;
    key(SDL_SCANCODE_RETURN);
    EXPECT_TRUE(popup_is_open()) << "a game that cannot be loaded is told";
}

TEST_F(SaveLoad, WithNothingSavedTheLoadScreenIsEmptyAndEscapeGoesBack) {
    // Clearing the used flags is enough to empty the list, though the names remain in the slots.
    saves.slots[1].used = saves.slots[4].used = false;
    open(GS_LOAD_GAME);
    EXPECT_TRUE(entries().empty());
    key(SDL_SCANCODE_RETURN);
    EXPECT_TRUE(saves.loaded.empty());
    key(SDL_SCANCODE_ESCAPE);
    fe_frames(1);
    EXPECT_EQ(gameseq_get_state(), GS_MAIN_MENU);
}

TEST_F(SaveLoad, EnterSavesIntoTheChosenSlotUnderTheTypedName) {
    open(GS_SAVE_GAME);
    saveload_view v = saveload_get_view();
    ASSERT_NE(v.name, nullptr);
    EXPECT_EQ(entries().size(), size_t(SAVELOAD_SLOTS)) << "every slot can be saved into";
    EXPECT_EQ(entries()[0], "1. Empty");
    key(SDL_SCANCODE_DOWN);
    EXPECT_EQ(selected(), 1);
    EXPECT_STREQ(ui_inputbox_get_text(*v.name), "Harbour") << "a used slot offers its name";
    // Slot index 2 is empty and stays selected from here on, so it is the one the later save must
    // go into.
    key(SDL_SCANCODE_DOWN);
    EXPECT_STREQ(ui_inputbox_get_text(*v.name), "Harbour") << "an empty one keeps the name";

    // The name is typed with the keyboard alone, in a box the text fits.
    EXPECT_GE(v.name->h, gr_get_font_height(-1) + 2);
    // Home empties the box here: the Enter after it saves nothing, and the letters typed next
    // stand alone instead of in front of "Harbour".
    key(SDL_SCANCODE_HOME);
    key(SDL_SCANCODE_RETURN);
    EXPECT_TRUE(saves.saved.empty()) << "no name, no save";
    for (SDL_Scancode c : {SDL_SCANCODE_Q, SDL_SCANCODE_U, SDL_SCANCODE_A, SDL_SCANCODE_Y,
                           SDL_SCANCODE_SLASH, SDL_SCANCODE_2})
        key(c);
    // Six keys give five characters. The refused slash does not stop the typing, so the 2 after it
    // still arrives.
    EXPECT_STREQ(ui_inputbox_get_text(*v.name), "quay2") << "a slash is no name character";
    key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(saves.saved, (std::vector<std::pair<int, std::string>>{{2, "quay2"}}));
    EXPECT_EQ(entries()[2], "3. quay2 - Docks 0:01:00") << "the list shows the new save";
    EXPECT_EQ(selected(), 2);

    saves.fail = true;
    key(SDL_SCANCODE_RETURN);
    EXPECT_TRUE(popup_is_open()) << "a save that failed is told";
}

TEST_F(SaveLoad, LeavingEitherScreenTwiceLeavesNoDialogOpen) {
    // The second round would show a dialog or a state left over from the first, as each screen is
    // opened again after both have been left.
    for (int round = 0; round < 2; ++round)
        for (const int state : {GS_SAVE_GAME, GS_LOAD_GAME}) {
            open(state);
            EXPECT_NE(ui_first_dialog(), nullptr);
            key(SDL_SCANCODE_ESCAPE);
            fe_frames(1);
            EXPECT_EQ(gameseq_get_state(), GS_MAIN_MENU);
            EXPECT_EQ(ui_first_dialog(), nullptr);
            // A state of 0 means that neither screen is up.
            EXPECT_EQ(saveload_get_view().state, 0);
        }
}

} // namespace
