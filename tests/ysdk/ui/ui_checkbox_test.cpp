// Check boxes and radio buttons through real mouse and key events, and
// containers and statics: where a container's mask lets its children be
// hit, keys a child takes, a static's text placement and its click.
#include "ui_env.h"

#include "tools/images/image_writers.h"
#include "ysdk/gr/gr_font.h"
#include "ysdk/input/key.h"
#include "ysdk/ui/ui_checkbox.h"
#include "ysdk/ui/ui_container.h"
#include "ysdk/ui/ui_inputbox.h"
#include "ysdk/ui/ui_window.h"

#include <SDL.h>

namespace {

// Key codes as the toolkit receives them: the same numbers are set as hotkeys and later passed to
// ui_frame.
constexpr int KEY_S = 31, KEY_T = 20;

// A dialog whose gadgets report to ui_record. Build it after ui_reset, which closes every dialog.
struct check_screen {
    ui_window dialog;
    ui_container group;
    ui_radio_button radios[3];
    ui_checkbox check, sound;

    // A check box "Sound" (hotkey S) at (10, 10); a container at (10, 40)
    // with three radio buttons (ids 21 to 23, the second with hotkey T) and
    // a check box of its own.
    void build() {
        ui_window_create(dialog, 100, 80, 300, 200, 100, UI_WINDOW_PLAIN);
        dialog.callback = ui_record;
        ui_checkbox_create(sound, &dialog, 10, 10, 10, 10, "Sound", 4, 1, -1, false, 5, false);
        ui_gadget_set_hotkey(sound, 0, KEY_S);
        ui_container_create(group, &dialog, 10, 40, 200, 70, 20, 0, false);
        for (int i = 0; i < 3; ++i)
            ui_radio_button_create(radios[i], group, 5, 5 + 20 * i, 10, 10, "Choice", 4, 1, -1,
                                   21 + i, false);
        ui_gadget_set_hotkey(radios[1], 0, KEY_T);
        // It starts checked and shares the container with the radio buttons, so a test can see
        // that choosing among them leaves it alone. Radio buttons are created on the container
        // itself, while this one is created on the dialog and then attached.
        ui_checkbox_create(check, &dialog, 100, 5, 10, 10, "Other", 4, 1, -1, true, 24, false);
        ui_gadget_attach(check, &group);
    }
    std::vector<bool> radio_states() const {
        return {radios[0].checked, radios[1].checked, radios[2].checked};
    }
};

// Leaves the button held. The frame after the move takes in the new pointer position; the press is
// then handled by ui_step, because another mouse frame would replace the one that holds it.
void press_at(const ui_gadget &g) {
    ui_point(ui_center_x(g), ui_center_y(g));
    ui_frame();
    ui_button_event(true);
    ui_step();
}

// Lets go wherever the pointer is now, so a test that moved it after press_at releases off the
// gadget.
void release() {
    ui_button_event(false);
    ui_step();
}

TEST_F(Ui, ACheckBoxTogglesOnceOnTheReleaseOverItOrByItsKeys) {
    struct {
        const char *what;
        bool disabled;
        int key;       // typed with the pointer away, or 0 for a click
        bool move_off; // between press and release
        bool toggled;
        bool key_left; // the key came back unconsumed
    } const cases[] = {
        {"a click", false, 0, false, true, false},
        {"pressed, moved off and released", false, 0, true, false, false},
        {"its hotkey", false, KEY_S, false, true, false},
        {"Enter while it is current", false, KEY_ENTER, false, true, false},
        {"a click while disabled", true, 0, false, false, false},
        {"its hotkey while disabled", true, KEY_S, false, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ui_reset();
        // Must follow ui_reset, which sets every slot back to -1. With only this slot filled, the
        // test sound is heard just for a refusal.
        ui_state.sounds[UI_SOUND_DISABLED_CHECKBOX] = ui_test_sound();
        check_screen s;
        s.build();
        ui_object_set_disabled(s.sound, c.disabled);
        const int sounds = ui_sound_playing();
        if (c.key) {
            // Current, as when the pointer passed over it.
            ui_point(ui_center_x(s.sound), ui_center_y(s.sound));
            // This frame makes the box current, which the Enter case relies on. Events it may
            // cause are dropped before the key is sent.
            ui_frame();
            ui_events.clear();
            EXPECT_EQ(ui_frame(c.key), c.key_left ? c.key : 0);
        } else {
            press_at(s.sound);
            EXPECT_FALSE(s.sound.checked) << "nothing before the release";
            if (c.move_off) {
                // Still inside the dialog, which spans (100, 80) to (400, 280), but clear of the
                // box at (110, 90) and of the container, which ends at y 190.
                ui_point(250, 250);
                ui_frame();
            }
            release();
        }
        EXPECT_EQ(s.sound.checked, c.toggled);
        EXPECT_EQ(ui_params_of(UI_EVENT_TOGGLED),
                  c.toggled ? std::vector<int32_t>{5} : std::vector<int32_t>{});
        // A refused click sounds once for press and release together. A refused hotkey sounds too,
        // although the key is handed back.
        EXPECT_EQ(ui_sound_playing(), sounds + (c.disabled ? 1 : 0));
    }
}

TEST_F(Ui, RadioButtonsOfAContainerAreExclusiveAndStayCheckedWhenClickedAgain) {
    check_screen s;
    s.build();
    EXPECT_EQ(s.radio_states(), (std::vector<bool>{true, false, false})) << "the first starts on";
    ui_events.clear();
    press_at(s.radios[2]);
    release();
    EXPECT_EQ(s.radio_states(), (std::vector<bool>{false, false, true}));
    // Only the button that goes on reports; the first one goes off without an event.
    EXPECT_EQ(ui_params_of(UI_EVENT_TOGGLED), std::vector<int32_t>{23});

    ui_events.clear();
    // Lets time pass between two presses of the same button, since a quick second press could
    // count as a double click.
    timestamp_advance_clocks(1000);
    press_at(s.radios[2]);
    release();
    EXPECT_EQ(s.radio_states(), (std::vector<bool>{false, false, true}));
    EXPECT_TRUE(ui_params_of(UI_EVENT_TOGGLED).empty());

    // The hotkey chooses the second; the container's check box stays.
    EXPECT_EQ(ui_frame(KEY_T), 0);
    EXPECT_EQ(s.radio_states(), (std::vector<bool>{false, true, false}));
    EXPECT_TRUE(s.check.checked);

    // Radio buttons refuse with the button sound, so this slot is filled and not the check box
    // one. The hotkey has just moved the choice away from the first button, so finding it
    // unchecked afterwards shows that the click was refused.
    ui_state.sounds[UI_SOUND_DISABLED_BUTTON] = ui_test_sound();
    ui_object_set_disabled(s.radios[0], true);
    const int sounds = ui_sound_playing();
    press_at(s.radios[0]);
    release();
    EXPECT_EQ(ui_sound_playing(), sounds + 1);
    EXPECT_FALSE(s.radios[0].checked);
}

TEST_F(Ui, AContainersMaskDecidesWhereItAndItsChildrenAreHit) {
    // Rows 0-9 hold 0, rows 10-19 hold 3, rows 20-29 hold 5.
    pcx_fixture mask;
    mask.width = 40;
    mask.height = 30;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            mask.pixels.push_back(y < 10 ? 0 : y < 20 ? 3 : 5);
    // 256 colours of three bytes, all black: the bands differ only in their pixel indices, so the
    // mask has to be read by index and not by colour.
    mask.palette.assign(768, 0);
    ASSERT_TRUE(fixture_write_file(ui_root() + "/bands.pcx", pcx_fixture_bytes(mask)));
    // The file was written after the root was scanned, so the container could not find it without
    // a new scan.
    ui_refresh_files();

    ui_window dialog;
    ui_window_create(dialog, 100, 80, 300, 200, 100, UI_WINDOW_PLAIN);
    ui_container c;
    ui_container_create(c, &dialog, 10, 10, 40, 30, 1, 0, false);
    ui_container_set_mask_bitmap(c, "bands.pcx");
    ui_container_add_tooltip(c, "three", 3, 0, 0, -1);
    ui_container_add_tooltip(c, "five", 5, 0, 0, -1);
    ui_gadget child;
    ui_gadget_create(child, &dialog, UI_TYPE_NONE, 0, 0, 40, 30, 2, false);
    ui_gadget_attach(child, &c);
    // The child covers the whole container, so this value alone limits it to the band that holds
    // 3.
    ui_gadget_set_hotspot(child, 3);

    const struct {
        int row;
        ui_gadget *hit;
        const char *tooltip;
    } rows[] = {{5, nullptr, nullptr}, {15, &child, "three"}, {25, &c, "five"}};
    for (const auto &r : rows) {
        // The container stands at (110, 90) on the screen. Row 15 gives y 105, where the mask
        // holds 3: the child is hit. Row 25 holds 5, which no child claims, so the container
        // itself is hit. Row 5 holds 0 and counts as outside, although it lies within the
        // container's rectangle.
        const int x = 110 + 20, y = 90 + r.row;
        EXPECT_EQ(ui_window_gadget_at(dialog, x, y), r.hit) << r.row;
        const ui_tooltip *t = c.tooltip_at(x, y);
        EXPECT_STREQ(t ? t->text : nullptr, r.tooltip) << r.row;
    }
}

TEST_F(Ui, AKeyAChildTakesStopsAtItsContainer) {
    ui_window dialog;
    ui_window_create(dialog, 100, 80, 300, 200, 100, UI_WINDOW_PLAIN);
    ui_container c;
    ui_container_create(c, &dialog, 10, 10, 200, 50, 1, UI_CONTAINER_FRAME, false);
    ui_inputbox box;
    ui_inputbox_create(box, &dialog, 5, 5, 100, 12, 2, 0, false);
    ui_gadget_attach(box, &c);
    ui_set_focus(&box);
    // Key 30 types an "a" into the focused box, and 0 means that it was consumed on the way.
    EXPECT_EQ(ui_frame(30), 0);
    EXPECT_STREQ(box.text, "a");
    ui_object_set_disabled(c, true);
    EXPECT_EQ(ui_frame(30), 30) << "a disabled container passes nothing to its children";
}

TEST_F(Ui, AStaticPlacesItsTextAndAnswersAClickWithoutTakingFocusOrKey) {
    ui_window dialog;
    ui_window_create(dialog, 100, 80, 300, 200, 100, UI_WINDOW_PLAIN);
    dialog.callback = ui_record;
    ui_static st;
    ui_static_create(st, &dialog, 10, 10, 100, 30, 6, false);
    ui_static_set_text(st, "label");
    st.h_justification = UI_JUSTIFY_CENTER;
    st.v_justification = UI_JUSTIFY_BOTTOM;
    st.text_y = 5; // wins over the justification
    int tw = 0;
    gr_get_string_size(&tw, nullptr, "label", -1, -1);
    ui_draw();
    // The static's corner is at (110, 90). Five characters of 6 pixels make tw 30, so the text
    // starts at x 145, and text_y puts it at y 95.
    const int tx = 110 + 50 - tw / 2, ty = 90 + 5;
    // ui_draw clears to black and the static paints no background, so the text colour is blended
    // over 0 and the pixels just left of and above the text stay 0.
    const uint32_t text = ui_blend(ui_static_colors[1], 0);
    EXPECT_TRUE(ui_rgb_near(ui_pixel(tx, ty), text));
    EXPECT_TRUE(ui_rgb_near(ui_pixel(tx - 1, ty), 0)) << "the text starts there";
    EXPECT_TRUE(ui_rgb_near(ui_pixel(tx, ty - 1), 0));

    ui_events.clear();
    ui_point(ui_center_x(st), ui_center_y(st));
    ui_frame();
    ui_button_event(true);
    // The key arrives in the same pass as the press and must come back untouched.
    EXPECT_EQ(ui_step(KEY_S), KEY_S);
    ui_button_event(false);
    ui_step();
    EXPECT_EQ(ui_params_of(UI_EVENT_STATIC_CLICKED), std::vector<int32_t>{6});
    EXPECT_EQ(ui_get_focus(), nullptr);
}

} // namespace
