// Dialogs read from UI table files: a fixture with every gadget kind built
// and used, hotkey values, and damaged files refused with their file and
// line.
#include "ui_env.h"

#include "tools/table_writer.h"
#include "tools/ui_table_writer.h"
#include "ysdk/input/key.h"
#include "ysdk/os/error.h"
#include "ysdk/parse/parse.h"
#include "ysdk/timer/timestamp.h"
#include "ysdk/ui/ui_button.h"
#include "ysdk/ui/ui_checkbox.h"
#include "ysdk/ui/ui_container.h"
#include "ysdk/ui/ui_inputbox.h"
#include "ysdk/ui/ui_listbox.h"
#include "ysdk/ui/ui_load.h"
#include "ysdk/ui/ui_slider.h"
#include "ysdk/yfile/yfile.h"

#include <stdexcept>
#include <string>

namespace {

// One gadget of every kind in a modal dialog at (50, 40).
ui_table_dialog fixture() {
    // Positions are written as screen coordinates, not relative to the dialog. The damage cases
    // search the text made from this fixture for exact strings such as "+Hotkey: S" or "$Size:
    // 100, 12", so a changed value here must be changed there too.
    ui_table_dialog d;
    d.x = 50;
    d.y = 40;
    d.w = 400;
    d.h = 300;
    d.keys = {"+Name: \"settings\"", "+Id: 12", "+Modal dialog", "+Allow arrows",
              "+Always a selection"};
    // The option lines must stand in the order the loader reads them: "+Repeats" after "+Text" is
    // refused, as one of the damage cases shows.
    d.gadgets.push_back(ui_table_make(
        "Button", "ok", 1, 70, 60, 80, 20,
        {"+Repeats", "+Text: \"OK\"", "+Hotkey: Enter", "+Hotkey: Alt+O",
         std::string("+State bitmap: \"") + UI_PICTURE_FILE + "\", Normal,Highlighted",
         "+Tooltip: \"Accept\", 5, -10"}));
    ui_table_gadget check =
        ui_table_make("Checkbox", "sound", 2, 70, 100, 10, 10,
                      {"+Initially checked", "+Label offset: 4, 1", "+Hotkey: S"});
    check.label = "Sound";
    d.gadgets.push_back(check);
    ui_table_gadget mode =
        ui_table_make("Container", "mode", 3, 70, 130, 200, 60, {"$Label: \"Mode\""});
    // Two radio buttons, ids 31 and 32, placed 15 pixels apart. They have no names, so the test
    // looks them up by id.
    for (int i = 0; i < 2; ++i) {
        ui_table_gadget r = ui_table_make("Radio button", "", 31 + i, 75, 135 + 15 * i, 10, 10);
        r.label = "Choice";
        mode.children.push_back(r);
    }
    mode.children.push_back(ui_table_make("Button", "inner", 33, 150, 140, 40, 20));
    // The vector takes a copy, so the container must have all its children before this.
    d.gadgets.push_back(mode);
    d.gadgets.push_back(ui_table_make(
        "Inputbox", "name", 4, 70, 200, 100, 12,
        {"+Password: \"#\"", "+Valid chars: \"a-z\"", "+Max text length: 8", "+Text: \"abc\""}));
    d.gadgets.push_back(ui_table_make("Listbox", "saves", 5, 200, 60, 100, 80,
                                      {"+Sort entries", "+Add both scrollbars"}));
    ui_table_gadget volume = ui_table_make("Slider", "volume", 6, 200, 200, 110, 10,
                                           {"+Positions: 11", "+Marker position: 3"});
    // The lead lines mark these two buttons as the slider's arrows, and they are its children
    // rather than gadgets of the dialog.
    ui_table_gadget left = ui_table_make("Button", "", 61, 180, 200, 10, 10);
    left.lead = "+Left button";
    ui_table_gadget right = ui_table_make("Button", "", 62, 330, 200, 10, 10);
    right.lead = "+Right button";
    volume.children = {left, right};
    d.gadgets.push_back(volume);
    d.gadgets.push_back(
        ui_table_make("Static", "title", 7, 70, 250, 100, 20,
                      {"+Horizontal justification: Center", "+Text: \"Settings\""}));
    return d;
}

// Writes the file under the test root and then refreshes the file list, so that the loader can
// find it by its bare name. A failed assertion here ends just this helper, and the calling test
// goes on.
void write_table(const char *name, const std::string &text) {
    std::string error;
    ASSERT_TRUE(table_write(ui_root() + "/" + name, text, &error)) << error;
    ui_refresh_files();
}

// The cast is unchecked, so T must be the gadget's real type, and the name must exist because the
// result is dereferenced. The check is the non-fatal kind since GoogleTest's fatal ones need a
// function that returns void.
template <class T> T &find(ui_window &d, const char *name) {
    ui_gadget *g = ui_window_find_gadget_by_name(d, name);
    EXPECT_NE(g, nullptr) << name;
    return *static_cast<T *>(g);
}

// Counts direct children and does not go down into theirs.
int count_children(const ui_gadget &g) {
    int n = 0;
    for (const ui_gadget *c = g.first_child; c; c = c->next_sibling)
        ++n;
    return n;
}

TEST_F(Ui, ADialogIsBuiltFromATableFile) {
    write_table("dialog.tbl", ui_table_text(fixture()));
    ui_window d;
    ASSERT_TRUE(ui_window_load(d, "dialog.tbl", YFILE_ANY_PATH_TYPE));
    d.callback = ui_record;
    EXPECT_EQ(d.x, 50);
    EXPECT_EQ(d.w, 400);
    EXPECT_STREQ(d.name, "settings");
    EXPECT_EQ(d.id, 12);
    // The flat flag is expected as well, although the fixture's own keys ask for just the other
    // three.
    EXPECT_EQ(d.flags, UI_WINDOW_FLAT | UI_WINDOW_MODAL | UI_WINDOW_ALLOW_ARROWS |
                           UI_WINDOW_ALWAYS_SELECTION);

    auto &ok = find<ui_button>(d, "ok");
    EXPECT_TRUE(ok.owned);
    // The dialog is at (50, 40), so the button at (70, 60) in the file ends up at (20, 20).
    EXPECT_EQ(ok.x, 20) << "positions are made relative to the parent";
    EXPECT_EQ(ok.y, 20);
    EXPECT_EQ(ok.options, UI_BUTTON_REPEATS);
    EXPECT_STREQ(ok.text, "OK");
    EXPECT_EQ(ok.hotkeys[0], KEY_ENTER);
    EXPECT_EQ(ok.hotkeys[1], KEY_ALTED | 24);
    EXPECT_EQ(ok.normal.kind, UI_IMAGE_BITMAP);
    EXPECT_EQ(ok.highlighted.bitmap, ok.normal.bitmap) << "one picture for both states";
    EXPECT_EQ(ok.pressed.kind, UI_IMAGE_NONE);
    ASSERT_NE(ok.tooltips, nullptr);
    EXPECT_STREQ(ok.tooltips->text, "Accept");
    EXPECT_EQ(ok.tooltips->y_offset, -10);

    auto &sound = find<ui_checkbox>(d, "sound");
    EXPECT_TRUE(sound.checked);
    EXPECT_EQ(sound.label_x, 4);
    EXPECT_EQ(sound.hotkeys[0], 31);

    auto &mode = find<ui_container>(d, "mode");
    EXPECT_STREQ(mode.caption, "Mode");
    EXPECT_EQ(count_children(mode), 3);
    auto *inner = static_cast<ui_button *>(ui_window_find_gadget_by_id(d, 33));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->parent, &mode);
    // Relative to the container, not the dialog: 150 - 70 = 80.
    EXPECT_EQ(inner->x, 80);
    auto *first = static_cast<ui_radio_button *>(ui_window_find_gadget_by_id(d, 31));
    auto *second = static_cast<ui_radio_button *>(ui_window_find_gadget_by_id(d, 32));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->type, UI_TYPE_RADIO_BUTTON);
    // No line of the fixture checks a radio button, yet the first of the group must be checked and
    // the second not.
    EXPECT_TRUE(first->checked);
    EXPECT_FALSE(second->checked);

    auto &name = find<ui_inputbox>(d, "name");
    EXPECT_EQ(name.options, UI_INPUT_PASSWORD);
    EXPECT_EQ(name.mask_char, '#');
    // The range is stored expanded, one character for each member.
    EXPECT_STREQ(name.valid_chars, "abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(name.max_length, 8);
    EXPECT_STREQ(name.text, "abc");

    auto &saves = find<ui_listbox>(d, "saves");
    EXPECT_EQ(saves.options, UI_LIST_SORTED | UI_LIST_VERTICAL_BAR)
        << "both scroll bars ask for the vertical one alone";
    EXPECT_NE(saves.vbar, nullptr);
    EXPECT_EQ(saves.hbar, nullptr);

    auto &volume = find<ui_slider>(d, "volume");
    EXPECT_EQ(volume.positions, 11);
    EXPECT_EQ(volume.position, 3);
    ASSERT_TRUE(volume.decrement && volume.increment);
    EXPECT_EQ(volume.decrement->id, 61) << "the file's arrow buttons step it";
    EXPECT_EQ(volume.increment->id, 62);
    // The file's button has no "+Repeats" line; becoming the slider's arrow gives it the option.
    EXPECT_TRUE(volume.increment->options & UI_BUTTON_REPEATS);
    EXPECT_EQ(volume.increment->parent, &volume);
    // Two arrow buttons the slider made itself and two from the file. The file's pair takes over
    // decrement and increment without removing the first pair.
    EXPECT_EQ(count_children(volume), 4) << "its own arrow buttons stay";

    auto &title = find<ui_static>(d, "title");
    EXPECT_STREQ(title.text, "Settings");
    EXPECT_EQ(title.h_justification, UI_JUSTIFY_CENTER);

    // The dialog works: the button's hotkey clicks it.
    ui_events.clear();
    // The hotkey frame consumes the key, but the click is expected only once the delay has passed,
    // so the clock is moved on and a second frame run before looking for the event.
    EXPECT_EQ(ui_frame(KEY_ALTED | 24), 0);
    timestamp_advance_clocks(UI_BUTTON_HOTKEY_DELAY_MS);
    ui_frame();
    EXPECT_EQ(ui_params_of(UI_EVENT_CLICKED), std::vector<int32_t>{1});
    ui_click(ui_center_x(*volume.increment), ui_center_y(*volume.increment));
    // The slider was loaded at position 3, and one click on the file's right button moves it one
    // step.
    EXPECT_EQ(ui_slider_get_position(volume), 4);
}

// The code is the key's number plus a bit for each modifier: 0x1000 for Shift, 0x2000 for Alt and
// 0x4000 for Ctrl, so Ctrl+Shift+F1 is 0x4000 + 0x1000 + 0x3B = 0x503B. An unknown or absent key
// name gives 256, to which modifiers are still added: "Ctrl+" is 0x4000 + 0x100. Case and spaces
// around the plus do not matter.
TEST(UiHotkey, KeyNamesWithModifiersGiveKeyCodes) {
    const struct {
        const char *value;
        int code;
    } cases[] = {{"Enter", 0x1C},           {"Alt+Enter", 0x201C}, {"Ctrl+Shift+F1", 0x503B},
                 {"shift + pad 7", 0x1047}, {"Esc", 0x01},         {"Nothing", 256},
                 {"Ctrl+", 0x4100}};
    for (const auto &c : cases) {
        parse_ctx ctx;
        parse_open_string(ctx, (std::string(c.value) + "\r\n").c_str());
        EXPECT_EQ(ui_parse_hotkey(ctx), c.code) << c.value;
    }
}

// A type of its own, so the catch below takes errors raised by the hook and lets any other
// exception fail the test.
struct table_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Turns a fatal error into an exception, so that a refused file unwinds out of the loader and the
// test can read the message. The hook outlives a single test unless it is removed, so TearDown
// clears it before the base class cleans up.
class UiTableErrors : public Ui {
  protected:
    void SetUp() override {
        Ui::SetUp();
        error_set_fatal_hook([](const char *text) { throw table_error(text); });
    }
    void TearDown() override {
        error_set_fatal_hook(nullptr);
        Ui::TearDown();
    }
};

// The line of the nth occurrence of at; empty: the line after the last.
int line_of(const std::string &text, const std::string &at, int nth = 1) {
    size_t end = at.empty() ? text.size() : text.find(at);
    while (--nth > 0 && end != std::string::npos)
        end = text.find(at, end + 1);
    int line = 1;
    for (size_t i = 0; i < end && i < text.size(); ++i)
        if (text[i] == '\r') ++line;
    return line;
}

// Builds from the inside out: each round wraps the container so far in a new one. The loop starts
// at 1 because the innermost already exists, so a depth of 20 gives 20 nested containers.
std::string nested_containers(int depth) {
    ui_table_dialog d;
    d.w = d.h = 100;
    ui_table_gadget c = ui_table_make("Container", "", 1, 0, 0, 10, 10);
    for (int i = 1; i < depth; ++i) {
        ui_table_gadget outer = ui_table_make("Container", "", 1, 0, 0, 10, 10);
        outer.children.push_back(c);
        c = outer;
    }
    d.gadgets.push_back(c);
    return ui_table_text(d);
}

TEST_F(UiTableErrors, DamagedFilesAreRefusedWithTheirFileAndLine) {
    const std::string good = ui_table_text(fixture());
    // Works on a fresh copy of the good text and replaces the first match only. If the searched
    // string is no longer in the fixture the check fails, rather than letting an undamaged file
    // through.
    auto damaged = [&](const std::string &from, const std::string &to) {
        std::string t = good;
        const size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) t.replace(at, from.size(), to);
        return t;
    };
    const std::string long_text = "+Text: \"" + std::string(70, 'x') + "\"";
    // line_at is where the reader stops, which may not be where the text was changed. A key out of
    // order is reported at that key, with "#End" expected because nothing later in the gadget's
    // order fits. nth picks among repeated lines: the replaced static is the third "#Radio
    // button", after the fixture's two.
    const struct {
        const char *what;
        std::string text;
        const char *line_at; // the line named; empty: after the last
        const char *expected;
        int nth = 1; // of line_at
    } cases[] = {
        {"an unknown gadget", damaged("#Static", "#Knob"), "#Knob", "\"#End\""},
        {"a radio button outside a container", damaged("#Static", "#Radio button"), "#Radio button",
         "\"#End\"", 3},
        {"no end", damaged("#End\r\n", ""), "", "\"#End\""},
        {"keys out of order", damaged("+Repeats\r\n+Text: \"OK\"", "+Text: \"OK\"\r\n+Repeats"),
         "+Repeats", "\"#End\""},
        {"a third hotkey", damaged("+Hotkey: S", "+Hotkey: S\r\n+Hotkey: A\r\n+Hotkey: B"),
         "+Hotkey: B", "at most two"},
        {"an unknown button state", damaged("Normal,Highlighted", "Normal,Shiny"),
         "+State bitmap:", "state names"},
        {"a text length beyond the field", damaged("+Max text length: 8", "+Max text length: 300"),
         "+Max text length:", "from 0 to 255"},
        {"a string too long", damaged("+Text: \"Settings\"", long_text), "+Text: \"xxx",
         "at most 63 characters"},
        {"a malformed character set", damaged("\"a-z\"", "\"a-5\""),
         "+Valid chars:", "a character set"},
        {"a list box's bar that is no scroll bar",
         damaged("+Add both scrollbars\r\n", "+Vertical scrollbar\r\n$Id: 9\r\n$Position: 0, "
                                             "0\r\n$Size: 11, 80\r\n$Vertical\r\n$Marker size: "
                                             "11\r\n"),
         "#Slider", "\"+Scrollbar\""},
        {"a negative size", damaged("$Size: 100, 12", "$Size: -100, 12"), "$Size: -100",
         "a size of 0 or more"},
        {"containers nested too deep", nested_containers(20), "#Container", "nested at most 16",
         17},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        write_table("damaged.tbl", c.text);
        ui_window d;
        // Stays empty when the load raises no error, so both searches below fail for a file that
        // was wrongly accepted.
        std::string message;
        try {
            ui_window_load(d, "damaged.tbl", YFILE_ANY_PATH_TYPE);
        } catch (const table_error &e) {
            message = e.what();
        }
        const std::string where =
            "\"damaged.tbl\", at line #" + std::to_string(line_of(c.text, c.line_at, c.nth)) + "\n";
        EXPECT_NE(message.find(where), std::string::npos) << message;
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    }
}

// Unlike a damaged file, a missing one is no fatal error: the load returns false, the window stays
// invalid and no dialog is added to the list.
TEST_F(Ui, AFileThatCannotBeOpenedBuildsNoDialog) {
    ui_window d;
    EXPECT_FALSE(ui_window_load(d, "missing.tbl", YFILE_ANY_PATH_TYPE));
    EXPECT_FALSE(d.valid);
    EXPECT_EQ(ui_first_dialog(), nullptr);
}

} // namespace
