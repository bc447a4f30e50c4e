// Buttons through real mouse and key events: the press states, double
// clicks, hotkeys and Enter, auto-repeat, the refusal of a disabled button,
// and drag and drop between buttons.
#include "ui_screen.h"

#include "ysdk/input/mouse.h"
#include "ysdk/sound/snd.h"
#include "ysdk/timer/timestamp.h"

#include <SDL.h>

namespace {

using events = std::vector<ui_event>;

// The recorded clicks (events 12 to 15) and drops (16, 17).
events of_kind(int32_t first, int32_t last) {
    events out;
    for (const ui_event &e : ui_events)
        if (e.event >= first && e.event <= last) out.push_back(e);
    return out;
}
events clicks() {
    return of_kind(UI_EVENT_CLICKED, UI_EVENT_RIGHT_DOUBLE_CLICKED);
}
events drops() {
    return of_kind(UI_EVENT_DRAG_LEFT, UI_EVENT_DROP_RECEIVED);
}

int instances_of(int sound) {
    int n = 0;
    for (int i = 0; i < SND_MAX_INSTANCES; ++i)
        if (snd_get_instance(i)->sound == sound) ++n;
    return n;
}

TEST_F(Ui, AClickCountsWhenReleasedOverTheButton) {
    struct {
        const char *what;
        int32_t options;
        int button;        // 0 left, 1 right
        bool held_look;    // drawn pressed while held over it
        bool release_over; // else released on the dialog's frame
        events want;
    } const cases[] = {
        {"left, released over it", 0, 0, true, true, {{12, 1}}},
        {"left, released away", 0, 0, true, false, {}},
        {"right, without the option", 0, 1, false, true, {}},
        {"right, with the option", UI_BUTTON_RIGHT_BUTTON, 1, true, true, {{13, 1}}},
    };
    for (const auto &c : cases) {
        ui_reset();
        test_screen s;
        s.build();
        s.ok.options = c.options;
        s.point_at(s.ok);
        ui_frame();
        ui_events.clear();
        ui_button_event(true, c.button);
        ui_step();
        EXPECT_EQ(ui_button_is_pressed_look(s.ok), c.held_look) << c.what;
        if (!c.release_over) {
            ui_point(110, 90);
            ui_frame();
            EXPECT_FALSE(ui_button_is_pressed_look(s.ok)) << "not pressed while away: " << c.what;
        }
        ui_button_event(false, c.button);
        ui_step();
        EXPECT_EQ(clicks(), c.want) << c.what;
        EXPECT_EQ(ui_button_was_clicked(s.ok), (c.want == events{{12, 1}})) << c.what;
        ui_frame();
        EXPECT_EQ(s.ok.state, UI_PRESS_IDLE) << "a click lasts one frame: " << c.what;
    }
}

TEST_F(Ui, ADoubleClickIsASecondQuickPressOnTheSameButtonAndNotAThird) {
    test_screen s;
    s.build();
    s.point_at(s.ok);
    ui_frame();
    ui_events.clear();
    auto press_release = [] {
        ui_button_event(true);
        ui_step();
        ui_button_event(false);
        ui_step();
    };
    press_release();
    press_release();
    press_release();
    // A quick press on another button pairs with nothing.
    s.point_at(s.cancel);
    ui_frame();
    press_release();
    EXPECT_EQ(clicks(), (events{{12, 1}, {14, 1}, {12, 1}, {12, 2}}));
}

TEST_F(Ui, HotkeysAndEnterPressTheButtonAndClickAfterAShortDelay) {
    test_screen s;
    s.build();
    const int o = ui_type(SDL_SCANCODE_O);
    EXPECT_EQ(ui_frame(o), 0) << "the hotkey is consumed";
    EXPECT_TRUE(ui_button_is_pressed_look(s.ok));
    timestamp_advance_clocks(UI_BUTTON_HOTKEY_DELAY_MS - 1);
    ui_frame();
    EXPECT_TRUE(clicks().empty());
    timestamp_advance_clocks(1);
    ui_frame();
    EXPECT_EQ(clicks(), (events{{12, 1}}));

    // Enter presses the current button only.
    ui_events.clear();
    s.dialog.current = &s.cancel;
    EXPECT_EQ(ui_frame(ui_type(SDL_SCANCODE_RETURN)), 0);
    timestamp_advance_clocks(UI_BUTTON_HOTKEY_DELAY_MS);
    ui_frame();
    EXPECT_EQ(clicks(), (events{{12, 2}}));

    // While an input box holds the focus its letters are text, not hotkeys.
    ui_events.clear();
    ui_gadget field;
    ui_gadget_create(field, &s.dialog, UI_TYPE_INPUTBOX, 20, 160, 100, 12, 9, false);
    ui_set_focus(&field);
    ui_events.clear();
    EXPECT_EQ(ui_frame(o), o);
    EXPECT_EQ(s.ok.state, UI_PRESS_IDLE);
    timestamp_advance_clocks(UI_BUTTON_HOTKEY_DELAY_MS);
    ui_frame();
    EXPECT_TRUE(clicks().empty());
}

TEST_F(Ui, ARepeatingButtonClicksAtOnceThenAfter450MsThenEvery150WhileHeld) {
    test_screen s;
    s.build();
    ui_button_set_repeats(s.ok, true);
    s.point_at(s.ok);
    ui_frame();
    ui_button_event(true);
    ui_step();
    EXPECT_EQ(clicks().size(), 1u) << "at once";
    const struct {
        int advance_ms;
        size_t clicks;
    } steps[] = {{449, 1}, {1, 2}, {149, 2}, {1, 3}, {150, 4}};
    for (const auto &st : steps) {
        timestamp_advance_clocks(st.advance_ms);
        ui_frame();
        EXPECT_EQ(clicks().size(), st.clicks) << st.advance_ms;
    }
    ui_button_event(false);
    ui_step();
    timestamp_advance_clocks(500);
    ui_frame();
    EXPECT_EQ(ui_params_of(UI_EVENT_CLICKED), (std::vector<int32_t>{1, 1, 1, 1}));
}

TEST_F(Ui, ADisabledButtonRefusesWithItsSoundAndLeavesTheKey) {
    test_screen s;
    s.build();
    ui_state.sounds[1] = ui_test_sound(); // slot 2 is unset: it falls back to 1
    ui_object_set_disabled(s.ok, true);
    const int before = instances_of(ui_test_sound());
    s.click(s.ok);
    EXPECT_EQ(instances_of(ui_test_sound()), before + 1);
    const int o = ui_type(SDL_SCANCODE_O);
    EXPECT_EQ(ui_frame(o), o);
    EXPECT_EQ(instances_of(ui_test_sound()), before + 2);
    timestamp_advance_clocks(UI_BUTTON_HOTKEY_DELAY_MS);
    ui_frame();
    EXPECT_TRUE(ui_params_of(UI_EVENT_CLICKED).empty());

    // The slots' fallback: 0 and 1 stand alone, 2 to 7 fall back to 1.
    struct {
        int slot1, slot4, play;
        int sounds;
    } const slots[] = {
        {-1, -1, 4, 0}, {ui_test_sound(), -1, 4, 1}, {-1, ui_test_sound(), 4, 1},
        {-1, -1, 1, 0}, {-1, ui_test_sound(), 0, 0}, {ui_test_sound(), -1, 9, 0},
    };
    for (const auto &c : slots) {
        ui_state.sounds[1] = c.slot1;
        ui_state.sounds[4] = c.slot4;
        const int n = instances_of(ui_test_sound());
        ui_play_sound(c.play);
        EXPECT_EQ(instances_of(ui_test_sound()), n + c.sounds) << c.slot1 << " " << c.slot4;
    }
}

// A source holding 3 items dragged onto buttons that take them or not.
struct drag_screen {
    ui_window dialog;
    ui_button source, full, unlimited, partner;
    void build() {
        ui_window_create(dialog, 20, 20, 400, 100, 200, UI_WINDOW_FLAT);
        dialog.callback = ui_record;
        struct {
            ui_button &b;
            int x;
            int32_t id, capacity, count;
        } const made[] = {{source, 10, 1, 5, 3},
                          {full, 100, 2, 3, 3},
                          {unlimited, 190, 3, -1, 7},
                          {partner, 280, 4, 10, 0}};
        for (const auto &m : made) {
            ui_button_create(m.b, &dialog, m.x, 10, 60, 30, m.id, UI_BUTTON_DRAG_DROP, false);
            m.b.capacity = m.capacity;
            m.b.count = m.count;
            m.b.accepted_kinds = 1;
        }
        source.drag_kind = 1;
    }
    static int x_of(const ui_button &b) { return ui_gadget_get_x(b, 30); }
    // Press on the source, leave it (then call while_dragging), rest at x,
    // release there.
    void drag_to(int x, int y = 45, void (*while_dragging)() = nullptr) {
        timestamp_advance_clocks(MOUSE_DOUBLE_CLICK_MS + 100);
        ui_point(x_of(source), 45);
        ui_frame();
        ui_button_event(true);
        ui_step();
        ui_point(x_of(source), 90);
        ui_frame();
        EXPECT_EQ(ui_state.drag_source, &source);
        if (while_dragging) while_dragging();
        ui_point(x, y);
        ui_frame();
        ui_button_event(false);
        ui_step();
        EXPECT_EQ(ui_state.drag_source, nullptr);
    }
};

TEST_F(Ui, DragAndDropMovesItemsOnlyWhereTheyFit) {
    drag_screen d;
    d.build();
    // Full: it never offers to take the drop, and the source is its own
    // partner, so nothing moves.
    d.drag_to(drag_screen::x_of(d.full));
    EXPECT_EQ(d.full.state, UI_PRESS_IDLE);
    EXPECT_EQ(d.source.count, 3);
    EXPECT_EQ(d.full.count, 3);
    EXPECT_TRUE(drops().empty());
    // Unlimited: it takes the drop and counts nothing. On the way the
    // dragged copy follows the pointer, held where it was grabbed: pressed
    // at (60, 45) on the source at (30, 30), it stands at (30, 75) with the
    // pointer at (60, 90).
    d.drag_to(drag_screen::x_of(d.unlimited), 45, [] {
        ui_draw();
        const uint32_t face = ui_blend(ui_window_colors[UI_WINDOW_FACE], 0);
        const gr_color *normal = ui_button_colors + UI_BUTTON_NORMAL;
        EXPECT_TRUE(ui_rgb_near(ui_pixel(50, 75), ui_blend(normal[UI_COLOR_LIGHT], face)));
        EXPECT_TRUE(ui_rgb_near(ui_pixel(50, 104), ui_blend(normal[UI_COLOR_DARK], face)));
        EXPECT_TRUE(ui_rgb_near(ui_pixel(50, 74), face));
    });
    EXPECT_EQ(d.source.count, 2);
    EXPECT_EQ(d.unlimited.count, 7);
    EXPECT_EQ(drops(), (events{{17, 3}, {16, 1}}));
    // Dropped on no button: the source's partner takes it.
    ui_events.clear();
    d.source.drop_partner = &d.partner;
    d.drag_to(380, 80);
    EXPECT_EQ(d.source.count, 1);
    EXPECT_EQ(d.partner.count, 1);
    EXPECT_EQ(drops(), (events{{17, 4}, {16, 1}}));
    // With no partner the items leave the source.
    ui_events.clear();
    d.source.drop_partner = nullptr;
    d.drag_to(380, 80);
    EXPECT_EQ(d.source.count, 0);
    EXPECT_EQ(drops(), (events{{16, 1}}));
    // An empty source cannot be dragged.
    timestamp_advance_clocks(MOUSE_DOUBLE_CLICK_MS + 100);
    ui_point(drag_screen::x_of(d.source), 45);
    ui_frame();
    ui_button_event(true);
    ui_step();
    ui_point(drag_screen::x_of(d.source), 90);
    ui_frame();
    EXPECT_EQ(ui_state.drag_source, nullptr);
}

} // namespace
