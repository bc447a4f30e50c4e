// The manager and its dialogs: modal dialogs taking the input, layers,
// clicks outside every dialog, the mouse left for the game or not, tooltips,
// and dialogs and gadgets going away while the toolkit is busy with them.
#include "ui_screen.h"

#include "ysdk/gr/gr_font.h"
#include "ysdk/input/mouse.h"
#include "ysdk/timer/timestamp.h"

#include <SDL.h>
#include <algorithm>
#include <memory>

namespace {

using events = std::vector<ui_event>;

std::vector<int32_t> clicked() {
    return ui_params_of(UI_EVENT_CLICKED);
}

TEST_F(Ui, AModalDialogTakesEveryEventFromTheDialogsBelowIt) {
    test_screen s;
    s.build();
    // Over Apply, clear of OK.
    ui_window modal;
    ui_window_create(modal, 150, 150, 100, 60, 300, UI_WINDOW_MODAL | UI_WINDOW_RAISED);
    modal.callback = ui_record;
    ui_button yes;
    ui_button_create(yes, &modal, 10, 10, 80, 24, 50, 0, false);
    ui_gadget_set_hotkey(yes, 0, 21); // Y

    s.click(s.ok);
    ui_click(200, 172); // Yes, over Apply
    EXPECT_EQ(clicked(), (std::vector<int32_t>{50}));
    // Keys: the blocked dialog's hotkeys do nothing and stay unused; a key
    // the modal dialog uses reaches the others as none.
    const int o = ui_type(SDL_SCANCODE_O);
    EXPECT_EQ(ui_frame(o), o);
    EXPECT_EQ(ui_frame(ui_type(SDL_SCANCODE_Y)), 0);
    timestamp_advance_clocks(UI_BUTTON_HOTKEY_DELAY_MS);
    ui_frame();
    EXPECT_EQ(clicked(), (std::vector<int32_t>{50, 50}));

    // Hidden, it blocks nothing.
    modal.set_hidden(true);
    ui_events.clear();
    s.click(s.ok);
    s.click(s.apply);
    EXPECT_EQ(clicked(), (std::vector<int32_t>{1, 4}));
}

TEST_F(Ui, ANewLayerShowsOnlyItsOwnDialogsUntilItIsPopped) {
    test_screen s;
    s.build();
    ui_push_layer();
    ui_window over;
    ui_window_create(over, 100, 80, 300, 200, 400, UI_WINDOW_FLAT);
    over.callback = [](int32_t e, int32_t p) {
        ui_events.push_back({e + 1000, p});
        return false;
    };
    ui_button b;
    ui_button_create(b, &over, 30, 40, 80, 24, 60, 0, false);
    ui_render_all(nullptr);
    EXPECT_EQ(ui_events, (events{{1000, -99998}, {1001, -99998}})) << "only the new one draws";
    ui_events.clear();
    s.click(s.ok); // where b lies too
    EXPECT_EQ(ui_params_of(1000 + UI_EVENT_CLICKED), (std::vector<int32_t>{60}));
    EXPECT_TRUE(std::all_of(ui_events.begin(), ui_events.end(), [](const ui_event &e) {
        return e.event >= 1000;
    })) << "and only it takes input";
    EXPECT_EQ(ui_find_gadget("ok"), nullptr) << "nothing named yet";
    ui_object_set_name(s.ok, "OK");
    EXPECT_EQ(ui_find_gadget("ok"), &s.ok) << "found on any layer, in any case";
    ui_pop_layer();
    ui_events.clear();
    over.set_hidden(true);
    s.click(s.ok);
    EXPECT_EQ(clicked(), (std::vector<int32_t>{1}));
}

// A click's release left pending for the next frame: after the toolkit's
// step, does the game still get it?
bool release_reaches_the_game(int x, int y, bool consume) {
    timestamp_advance_clocks(MOUSE_DOUBLE_CLICK_MS + 100);
    ui_point(x, y);
    ui_frame();
    ui_button_event(true);
    SDL_Event ev{};
    ev.type = SDL_MOUSEBUTTONUP;
    ev.button.button = SDL_BUTTON_LEFT;
    SDL_PushEvent(&ev);
    ui_sync_input();
    ui_step(0, consume);
    mouse_do_frame();
    return mouse_button_went_up(0);
}

TEST_F(Ui, TheMouseIsTakenFromTheGameOnlyWhenADialogUsedIt) {
    test_screen s;
    s.build();
    EXPECT_TRUE(release_reaches_the_game(30, 30, true)) << "outside every dialog";
    EXPECT_FALSE(release_reaches_the_game(110, 90, true)) << "on a dialog, consumed";
    EXPECT_TRUE(release_reaches_the_game(110, 90, false)) << "on a dialog, left for the game";
    EXPECT_EQ(ui_step(0x1E), 0x1E) << "no gadget wants the key";
    EXPECT_TRUE(clicked().empty());
}

TEST_F(Ui, ATooltipShowsAfterTheRestAndStaysOnTheScreen) {
    ui_window w;
    ui_window_create(w, 560, 440, 80, 40, -1, 0);
    ui_button b;
    ui_button_create(b, &w, 40, 10, 40, 20, 7, 0, false);
    ui_button_set_tooltip(b, "Ten chars!", 30, 25, -1);
    ui_gadget label; // a static's tooltip is never drawn
    ui_gadget_create(label, &w, UI_TYPE_STATIC, 0, 10, 30, 20, 8, false);
    ui_gadget_set_tooltip(label, "Hidden", 0, 0, -1);

    ui_point(610, 460);
    ui_frame();
    EXPECT_EQ(ui_state.tooltip_owner, &b);
    timestamp_advance_clocks(999);
    ui_frame();
    EXPECT_FALSE(ui_state.tooltip_shown);
    timestamp_advance_clocks(1);
    ui_frame();
    EXPECT_TRUE(ui_state.tooltip_shown);

    // Wanted at (630, 475), past both edges: moved in to end 5 pixels short.
    int tw = 0, th = 0;
    gr_get_string_size(&tw, &th, "Ten chars!", -1, -1);
    const int x = 640 - tw - 5, y = 480 - th - 5;
    ui_draw(200, 200, 200);
    const uint32_t bg = ui_blend(ui_tooltip_colors[UI_TOOLTIP_BACKGROUND], 0xC8C8C8u);
    EXPECT_TRUE(ui_rgb_near(ui_pixel(x, y), bg)) << "the box's corner";
    EXPECT_TRUE(ui_rgb_near(ui_pixel(x + tw + 2, y + th + 2), bg)) << "its far corner";
    EXPECT_EQ(ui_pixel(x + 1, y + 1), 0xFFFFFFu) << "the first glyph";
    EXPECT_EQ(ui_pixel(x - 1, y), 0xC8C8C8u) << "left of the box";
    EXPECT_EQ(ui_pixel(x, y - 1), 0xC8C8C8u) << "above the box";

    // A press hides it at once; a static shows none.
    ui_button_event(true);
    ui_step();
    EXPECT_FALSE(ui_state.tooltip_shown);
    ui_button_event(false);
    ui_step();
    ui_point(570, 460);
    ui_frame();
    timestamp_advance_clocks(1000);
    ui_frame();
    EXPECT_EQ(ui_state.tooltip_owner, &label);
    EXPECT_TRUE(ui_state.tooltip_shown);
    ui_draw(200, 200, 200);
    EXPECT_EQ(ui_pixel(572, 452), 0xC8C8C8u);
}

// Set by the tests below for their callbacks.
ui_window *doomed = nullptr;

TEST_F(Ui, ADialogDestroyedFromItsOwnClickGoesWhenItsStepEnds) {
    // The table reader's way: the dialog owns gadgets made on the heap.
    auto dialog = std::make_unique<ui_window>();
    ui_window_create(*dialog, 50, 50, 200, 100, 500, UI_WINDOW_FLAT);
    auto *close = new ui_button;
    ui_button_create(*close, dialog.get(), 10, 10, 80, 24, 51, 0, true);
    auto *other = new ui_button;
    ui_button_create(*other, dialog.get(), 100, 10, 80, 24, 52, 0, true);
    ui_button_set_tooltip(*close, "Close", 0, 30, -1);
    doomed = dialog.get();
    close->callback = [](int32_t e, int32_t) {
        if (e == UI_EVENT_CLICKED) doomed->destroy();
        return false;
    };
    ui_set_focus(close);
    ui_click(90, 72);
    EXPECT_FALSE(dialog->valid);
    EXPECT_EQ(ui_first_dialog(), nullptr);
    // Nothing the manager keeps points at the gone buttons.
    EXPECT_EQ(ui_get_focus(), nullptr);
    EXPECT_EQ(ui_state.tooltip_owner, nullptr);
    EXPECT_EQ(ui_state.last_pressed, nullptr);
    // Later frames and a draw find nothing there.
    ui_click(90, 72);
    timestamp_advance_clocks(1000);
    ui_frame();
    ui_draw();
    // The same dialog object opens again, empty.
    ui_window_create(*dialog, 50, 50, 200, 100, 500, UI_WINDOW_FLAT);
    EXPECT_EQ(ui_window_first_gadget(*dialog), nullptr);
}

TEST_F(Ui, DialogsDestroyedFromAnotherDialogsStepGoWhenTheFrameEnds) {
    test_screen s;
    s.build();
    ui_window top;
    ui_window_create(top, 450, 300, 100, 60, 600, UI_WINDOW_FLAT);
    ui_button kill;
    ui_button_create(kill, &top, 10, 10, 80, 24, 61, 0, false);
    ui_button close_all;
    ui_button_create(close_all, &top, 10, 30, 80, 24, 62, 0, false);
    // The dialog below is read as the next one before the top one's step.
    doomed = &s.dialog;
    kill.callback = [](int32_t e, int32_t) {
        if (e == UI_EVENT_CLICKED) doomed->destroy();
        return false;
    };
    ui_click(490, 322);
    EXPECT_FALSE(s.dialog.valid);
    EXPECT_EQ(ui_first_dialog(), &top);
    EXPECT_EQ(ui_window_first_gadget(s.dialog), nullptr);

    // Closing everything from inside a step waits for the step too.
    close_all.callback = [](int32_t e, int32_t) {
        if (e == UI_EVENT_CLICKED) ui_close_all();
        return false;
    };
    ui_click(490, 342);
    EXPECT_EQ(ui_first_dialog(), nullptr);
    ui_draw();
}

TEST_F(Ui, AGadgetThatGoesLeavesNothingPointingAtIt) {
    test_screen s;
    s.build();
    {
        ui_button temp;
        ui_button_create(temp, &s.dialog, 200, 10, 80, 24, 70, UI_BUTTON_DRAG_DROP, false);
        temp.drag_kind = 1;
        temp.capacity = -1;
        s.ok.drop_partner = &temp;
        ui_set_focus(&temp);
        // Dragged out of it, then gone mid-drag.
        ui_point(340, 100);
        ui_frame();
        ui_button_event(true);
        ui_step();
        ui_point(340, 200);
        ui_frame();
        ASSERT_EQ(ui_state.drag_source, &temp);
        EXPECT_EQ(s.dialog.current, &temp);
    }
    EXPECT_EQ(ui_get_focus(), nullptr);
    EXPECT_EQ(ui_state.drag_source, nullptr);
    EXPECT_EQ(ui_state.last_pressed, nullptr);
    EXPECT_EQ(s.dialog.current, nullptr);
    EXPECT_EQ(s.ok.drop_partner, &s.ok);
    EXPECT_EQ(ui_window_find_gadget_by_id(s.dialog, 70), nullptr);
    ui_button_event(false);
    ui_step();
    // Destroyed by hand, then deleted: its dialog keeps nothing of it.
    auto *child = new ui_button;
    ui_button_create(*child, &s.dialog, 10, 10, 20, 20, 71, 0, false);
    ui_gadget_attach(*child, &s.group);
    child->destroy();
    delete child;
    EXPECT_EQ(ui_window_find_gadget_by_id(s.dialog, 71), nullptr);
    ui_draw();
    s.click(s.ok);
    EXPECT_EQ(clicked(), (std::vector<int32_t>{1}));
}

TEST_F(Ui, ADialogPictureThatCannotBeLoadedEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ui_window w;
    ui_window_create(w, 0, 0, 10, 10, -1, 0);
    EXPECT_EXIT(ui_window_set_mask_bitmap(w, "missing.pcx"), testing::ExitedWithCode(1),
                "Could not load in \"missing.pcx\"!");
    // A picture of no kind the bitmaps know (a missing picture of a kind they
    // know stands in as their placeholder).
    EXPECT_EXIT(ui_window_set_background_bitmap(w, "notes.txt"), testing::ExitedWithCode(1),
                "Could not load in \"notes.txt\"!");
}

} // namespace
