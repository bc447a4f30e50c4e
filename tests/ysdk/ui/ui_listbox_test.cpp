// List boxes through real key and mouse events: the selection keys at the
// ends of the list and of the view, clicks and double clicks, typing the
// first letters of an entry, sorting and copying entries, a log that keeps
// its newest entry at the bottom, scroll bars kept in step, and the drawn
// entries.
#include "ui_env.h"

#include "tests/support/ui_list_walk.h"

#include "ysdk/input/key.h"
#include "ysdk/timer/timestamp.h"
#include "ysdk/ui/ui_button.h"
#include "ysdk/ui/ui_listbox.h"
#include "ysdk/ui/ui_slider.h"
#include "ysdk/ui/ui_window.h"

#include <SDL.h>
#include <string>

namespace {

// A dialog at (100, 80) holding a list box at (10, 10), 120 x h. With the
// test font every entry is 8 high and the spacing 2, so entry i spans
// 10 i .. 10 i + 8 of the content.
struct list_screen {
    // Screen position of the dialog, the list's offset in it and the list's width. Click points
    // and pixel samples are computed from these, so moving the list here moves them too.
    static constexpr int X = 100, Y = 80, LX = 10, LY = 10, W = 120;
    ui_window dialog;
    ui_listbox list;

    // The height h is the outer one; a two-pixel frame above and below leaves h - 4 for the view,
    // so 54 gives 50 and 34 gives 30. A maximum of 0 sets no limit on the content height.
    void build(int h, int32_t options = 0, int maximum = 0) {
        ui_window_create(dialog, X, Y, 300, 200, 100, UI_WINDOW_PLAIN);
        dialog.callback = ui_record;
        ui_listbox_create(list, &dialog, LX, LY, W, h, 0, maximum, 7, options, false);
    }
    void fill(int n) {
        for (int i = 0; i < n; ++i)
            ui_listbox_add(list, ("entry " + std::to_string(i)).c_str());
    }
    // Walks i steps from the first entry and gives null when the list ends sooner. at(2) steps
    // twice; a negative index runs off the end and gives null as well.
    ui_list_entry *at(int i) {
        ui_list_entry *e = ui_listbox_first(list);
        while (e && i--)
            e = ui_list_entry_after(list, e);
        return e;
    }
    // Compares entry addresses, not texts, so entries with equal texts stay distinct. A null
    // argument matches nothing and gives -1, which is how selected() reports that there is no
    // selection.
    int index_of(const ui_list_entry *want) {
        int i = 0;
        for (ui_list_entry *e = ui_listbox_first(list); e; e = ui_list_entry_after(list, e), ++i)
            if (e == want) return i;
        return -1;
    }
    int selected() { return index_of(ui_listbox_get_selected(list)); }
    // Screen point inside entry i as the list box reads a click.
    int entry_y(int i) { return Y + LY + 10 * i + 4 - list.scroll_y; }
    int entry_x() { return X + LX + 20; }
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (ui_list_entry *e = ui_listbox_first(list); e; e = ui_list_entry_after(list, e))
            out.push_back(e->text);
        return out;
    }
};

// Keeps the two selection events in the order they arrived and drops the rest, so tests can
// compare whole sequences without counting focus or hover events.
std::vector<int32_t> selection_events() {
    std::vector<int32_t> out;
    for (const ui_event &e : ui_events)
        if (e.event == UI_EVENT_SELECTION_CHANGED || e.event == UI_EVENT_SELECTED_CLICKED)
            out.push_back(e.event);
    return out;
}

// Scrolling lands on whole entries. Moving down from entry 4 at scroll 0 selects entry 5, which
// spans 50 to 58; a scroll of 8 would be enough to show it, but 10 is expected, which puts entry 1
// at the top.
TEST_F(Ui, SelectionKeysStopAtTheEndsAndScrollTheSelectionIntoView) {
    // Ten entries, content 98 high, in a view 50 high.
    struct {
        const char *what;
        int selected, scroll; // before
        SDL_Scancode key;
        int want_selected, want_scroll;
        bool event;
    } const cases[] = {
        {"down without a selection takes the top entry", -1, 0, SDL_SCANCODE_DOWN, 0, 0, true},
        {"down without a selection, scrolled", -1, 20, SDL_SCANCODE_DOWN, 2, 20, true},
        {"up on the first entry does nothing", 0, 0, SDL_SCANCODE_UP, 0, 0, false},
        {"down on the last entry does nothing", 9, 50, SDL_SCANCODE_DOWN, 9, 50, false},
        {"down below the view brings its bottom in", 4, 0, SDL_SCANCODE_DOWN, 5, 10, true},
        {"up above the view brings its top in", 2, 20, SDL_SCANCODE_UP, 1, 10, true},
        {"page down moves a view down", 0, 0, SDL_SCANCODE_PAGEDOWN, 5, 50, true},
        {"page up at the top goes to the first entry", 3, 0, SDL_SCANCODE_PAGEUP, 0, 0, true},
        {"page down on the last page takes the last entry", 7, 50, SDL_SCANCODE_PAGEDOWN, 9, 50,
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ui_reset();
        list_screen s;
        s.build(54);
        s.fill(10);
        // The scroll is set before the selection and checked at once, so a case cannot run from a
        // wrong start. A scroll of 50 must be accepted although 98 - 50 is 48, because it puts the
        // top of entry 5 at the view's top.
        ui_listbox_set_scroll_y(s.list, c.scroll, false);
        ASSERT_EQ(s.list.scroll_y, c.scroll);
        if (c.selected >= 0) ui_listbox_select(s.list, s.at(c.selected), false);
        ui_set_focus(&s.list);
        ui_events.clear();
        EXPECT_EQ(ui_frame(ui_type(c.key)), 0) << "the key is taken";
        EXPECT_EQ(s.selected(), c.want_selected);
        EXPECT_EQ(s.list.scroll_y, c.want_scroll);
        // The event's parameter is the list's id, 7. An empty vector means that no change was
        // reported, as when the selection already stands at an end.
        EXPECT_EQ(ui_params_of(UI_EVENT_SELECTION_CHANGED),
                  c.event ? std::vector<int32_t>{7} : std::vector<int32_t>{});
    }

    // Without the focus the keys go past it.
    ui_reset();
    list_screen s;
    s.build(54);
    s.fill(10);
    const int down = ui_type(SDL_SCANCODE_DOWN);
    EXPECT_EQ(ui_frame(down), down);
    EXPECT_EQ(s.selected(), -1);
}

// The first click selects and sends the change. Further clicks on the same entry change nothing,
// so what they send depends on how quickly they follow each other.
TEST_F(Ui, AClickSelectsAndOnlyAQuickSecondClickOnTheSelectedEntryCounts) {
    list_screen s;
    s.build(54);
    s.fill(5);
    ui_click(s.entry_x(), s.entry_y(2));
    EXPECT_EQ(s.selected(), 2);
    EXPECT_EQ(ui_get_focus(), &s.list) << "a click gives the list the focus";
    ui_click(s.entry_x(), s.entry_y(2));
    EXPECT_EQ(selection_events(), std::vector<int32_t>{UI_EVENT_SELECTION_CHANGED})
        << "a slow second click on the selection sends nothing";

    ui_events.clear();
    // Presses the button directly, with single steps between, so that the two clicks come close
    // together. The pointer still rests on entry 2 from the click before. Two presses must give
    // one event, not two.
    for (int i = 0; i < 2; ++i) {
        ui_button_event(true);
        ui_step();
        ui_button_event(false);
        ui_step();
    }
    EXPECT_EQ(selection_events(), std::vector<int32_t>{UI_EVENT_SELECTED_CLICKED});

    // Below the last entry, and on a list that does not select.
    ui_events.clear();
    ui_click(s.entry_x(), s.entry_y(6));
    // The option is set on a list that already has a selection: it blocks the new one but leaves
    // entry 2 selected.
    s.list.options |= UI_LIST_NO_SELECT;
    ui_click(s.entry_x(), s.entry_y(0));
    EXPECT_EQ(s.selected(), 2);
    EXPECT_TRUE(selection_events().empty());
}

// The waits show that the pause is counted from the last key, not the first. The R comes 2400 ms
// after the C and still extends the prefix to "car". The 1600 ms before the D end the prefix, so
// "d" starts afresh, which puts the limit between 1400 and 1600 ms. "C" finds "Cobalt" before
// "cab" because the search ignores case and goes in list order.
TEST_F(Ui, TypingFirstLettersSelectsAnEntryUntilAPause) {
    list_screen s;
    s.build(54);
    for (const char *t : {"apple", "Cobalt", "cab", "carrot", "date"})
        ui_listbox_add(s.list, t);
    ui_set_focus(&s.list);
    struct {
        SDL_Scancode key;
        int wait_ms; // before the key
        const char *want;
    } const steps[] = {
        {SDL_SCANCODE_C, 0, "Cobalt"},    {SDL_SCANCODE_A, 1400, "cab"},
        {SDL_SCANCODE_R, 1000, "carrot"}, {SDL_SCANCODE_D, 1600, "date"},
        {SDL_SCANCODE_X, 100, "date"}, // "dx" matches nothing
    };
    for (const auto &st : steps) {
        // Moves the test clock instead of sleeping, and does so before the key is typed, so the
        // wait counts as the gap since the key before.
        timestamp_advance_clocks(st.wait_ms);
        const int key = ui_type(st.key);
        EXPECT_EQ(ui_frame(key), key) << "type-ahead leaves the key";
        ASSERT_NE(ui_listbox_get_selected(s.list), nullptr);
        EXPECT_STREQ(ui_listbox_get_selected(s.list)->text, st.want);
    }
}

TEST_F(Ui, EntriesAreSortedCopiedFoundAndRemoved) {
    list_screen s;
    s.build(54, UI_LIST_SORTED);
    for (const char *t : {"beta", "Alpha", "alpha"})
        ui_listbox_add(s.list, t);
    EXPECT_EQ(s.texts(), (std::vector<std::string>{"Alpha", "alpha", "beta"}));

    std::string long_text(300, 'x');
    char caller[] = "kept by the caller";
    ui_list_entry *copied = ui_listbox_add(s.list, long_text.c_str());
    EXPECT_STREQ(copied->text, "text too long for pc version");
    // From here on added entries point at the caller's text instead of copying it. The check below
    // compares addresses, not characters. The array must outlive its entry, which holds because
    // the list is cleared before the test ends.
    s.list.options |= UI_LIST_PREALLOCATED;
    ui_list_entry *shared = ui_listbox_add(s.list, caller);
    EXPECT_EQ(shared->text, caller);

    // The search ignores spaces around the text. Entry 2 is still "beta", as the two entries added
    // since sort after it.
    EXPECT_EQ(ui_listbox_find_text(s.list, "  beta "), s.at(2));
    ui_listbox_select_text(s.list, "beta", false);
    EXPECT_TRUE(ui_listbox_remove_text(s.list, "beta"));
    EXPECT_EQ(ui_listbox_get_selected(s.list), nullptr) << "the selection goes with its entry";
    EXPECT_FALSE(ui_listbox_remove_text(s.list, "beta"));
    EXPECT_FALSE(ui_listbox_remove_text(s.list, ""));
    ui_listbox_clear(s.list);
    EXPECT_EQ(ui_listbox_first(s.list), nullptr);
    EXPECT_EQ(s.list.content_height, 0);
}

TEST_F(Ui, ABottomAlignedLogKeepsItsNewestEntryAtTheBottomAndDropsTheOldest) {
    list_screen s;
    // A view 30 high over at most 48 of entries: five of them.
    s.build(34, UI_LIST_ALIGN_BOTTOM, 48);
    s.fill(2);
    // Two entries are 18 high, so the scroll is 18 - 30 = -12: a negative scroll pushes the
    // entries down to the view's bottom.
    EXPECT_EQ(s.list.scroll_y, 18 - 30) << "a short log sits at the view's bottom";
    for (int i = 2; i < 8; ++i) {
        ui_listbox_add(s.list, ("entry " + std::to_string(i)).c_str());
        const ui_list_entry *newest = s.at(static_cast<int>(s.texts().size()) - 1);
        // The newest entry's bottom edge must meet the view's bottom after each addition. The
        // third entry ends at 28 and gives -2, the fourth ends at 38 and gives 8.
        EXPECT_EQ(s.list.scroll_y, newest->y + newest->height - 30) << i;
    }
    // Five entries take 5 * 8 + 4 * 2 = 48, exactly the maximum, so of the eight added the first
    // three have been dropped.
    EXPECT_EQ(s.texts(),
              (std::vector<std::string>{"entry 3", "entry 4", "entry 5", "entry 6", "entry 7"}));
    EXPECT_LE(s.list.content_height, 48);
}

TEST_F(Ui, TheVerticalScrollBarFollowsTheContentAndScrollsTheList) {
    list_screen s;
    s.build(54, UI_LIST_VERTICAL_BAR);
    ui_scrollbar *bar = s.list.vbar;
    ASSERT_NE(bar, nullptr);
    s.fill(3);
    ui_frame();
    EXPECT_TRUE(bar->disabled) << "three entries fit in the view";
    for (int i = 3; i < 10; ++i)
        ui_listbox_add(s.list, "more");
    ui_frame();
    EXPECT_FALSE(bar->disabled);
    // One position for each pixel of scroll, counting 0: 98 - 50 = 48 pixels of hidden content
    // make 49 positions.
    EXPECT_EQ(bar->positions, 98 + 1 - 50);
    // The track is 54 less two 11-pixel arrows and their gaps.
    EXPECT_EQ(bar->h, 30);
    // The marker takes the share of the track that the view has of the content, rounded down: 1500
    // / 98 = 15.
    EXPECT_EQ(bar->marker_size, 50 * 30 / 98);

    ui_click(ui_center_x(*bar->increment), ui_center_y(*bar->increment));
    EXPECT_EQ(s.list.scroll_y, 10) << "the down arrow scrolls a line";
    EXPECT_EQ(bar->position, s.list.scroll_y);
    ui_click(ui_center_x(*bar->decrement), ui_center_y(*bar->decrement));
    EXPECT_EQ(s.list.scroll_y, 0);
    ui_click(ui_center_x(*bar->decrement), ui_center_y(*bar->decrement));
    EXPECT_EQ(s.list.scroll_y, 0) << "nothing above the first line";

    // A click on the track below the marker pages the list.
    ui_click(ui_gadget_get_x(*bar, 5), ui_gadget_get_y(*bar, bar->h - 2));
    // One page is the view's height of 50. The click was 28 pixels down the track, past the
    // 15-pixel marker that stood at its top.
    EXPECT_EQ(s.list.scroll_y, 50);
    EXPECT_EQ(bar->position, 50);
}

TEST_F(Ui, EntriesAreDrawnInTheirColoursInsideTheView) {
    list_screen s;
    s.build(50); // a view 46 high
    s.fill(10);
    ui_listbox_select(s.list, s.at(1), false);
    ui_listbox_set_scroll_y(s.list, 10, false);
    ui_draw();
    // The view's top left corner on screen, inside the two-pixel frame: (112, 92). With a scroll
    // of 10, entry 1 starts there and entry 2 starts 10 lower; the samples lie one pixel inside
    // their first glyphs.
    const int left = list_screen::X + list_screen::LX + 2,
              top = list_screen::Y + list_screen::LY + 2;
    const uint32_t face = ui_blend(ui_listbox_colors[2], 0);
    const gr_color *ec = ui_list_entry_colors;
    // Glyphs are solid 4 x 8 blocks.
    EXPECT_TRUE(ui_rgb_near(ui_pixel(left + 1, top + 1), ui_blend(ec[UI_ENTRY_SELECTED], face)))
        << "entry 1, selected, at the view's top";
    EXPECT_TRUE(ui_rgb_near(ui_pixel(left + 1, top + 11), ui_blend(ec[UI_ENTRY_NORMAL], face)));
    // Entry 5 would cross the view's bottom edge: not drawn.
    EXPECT_TRUE(ui_rgb_near(ui_pixel(left + 1, top + 41), face));
}

} // namespace
