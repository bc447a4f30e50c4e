// Input boxes: character-set texts, the keys that edit the text
// with their events and limits, the focus a click gives, and the caret drawn
// after the text shown (its tail when too wide, mask characters for a
// password).
#include "ui_env.h"

#include "ysdk/gr/gr_font.h"
#include "ysdk/input/key.h"
#include "ysdk/ui/ui_inputbox.h"
#include "ysdk/ui/ui_window.h"

#include <string>

namespace {

// One dialog at (100, 80) with a single input box at (10, 10), w wide and 12 high. Events reach
// ui_record because the dialog's callback is set before the box exists. Tests that loop call
// ui_reset first and then build a new input_screen, so no case inherits text, focus or options
// from the one before.
struct input_screen {
    ui_window dialog;
    ui_inputbox box;
    void build(int w = 100) {
        ui_window_create(dialog, 100, 80, 300, 200, 100, UI_WINDOW_PLAIN);
        dialog.callback = ui_record;
        ui_inputbox_create(box, &dialog, 10, 10, w, 12, 9, 0, false);
    }
};

// Picks the key, changed and refused events out of ui_events in the order they came. The range
// test relies on these three event numbers lying next to each other (20, 21, 22), so focus and
// hover events fall outside it.
std::vector<int32_t> edit_events() {
    std::vector<int32_t> out;
    for (const ui_event &e : ui_events)
        if (e.event >= UI_EVENT_INPUT_KEY && e.event <= UI_EVENT_INPUT_REFUSED)
            out.push_back(e.event);
    return out;
}

// A null in members means the parser must refuse the text, while an empty string means it is
// accepted with no members, as for the backward range "z-a". Members come out in character code
// order whatever order they were written in, so digits precede capitals, the underscore and then
// small letters.
TEST(UiCharSet, CharSetTextsGiveTheirMembersOrAreRefused) {
    const struct {
        const char *chars;
        const char *members; // null: malformed
    } cases[] = {
        {"a-zA-Z0-9_", "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz"},
        {"a-5", nullptr},
        {"a-", nullptr},
        {"a-.", nullptr},
        {"z-a", ""},
        {"a--", "-a"},
        {"+-", "+-"},
        {"+-*", "+-"},
        {"+-a", nullptr},
        {"x y", " xy"},
        {"&", ""},
        {"^", "^^"},
    };
    for (const auto &c : cases) {
        // The buffer starts with a text no case expects, so a successful parse that forgot to
        // write an empty set would show up as "unchanged".
        char set[UI_INPUT_TEXT_SIZE] = "unchanged";
        EXPECT_EQ(ui_parse_char_set(c.chars, set), c.members != nullptr) << c.chars;
        if (c.members) {
            EXPECT_STREQ(set, c.members) << c.chars;
        }
    }
}

TEST_F(Ui, KeysEditTheTextWithinItsSetsAndLimits) {
    // Key codes without modifier bits. The cases add Shift or Ctrl by or-ing KEY_SHIFTED or
    // KEY_CTRLED onto them.
    enum : int { A = 30, MINUS = 12, FIVE = 6, PAD_7 = 71, HOME = 199 };
    // The two kinds of refusal differ. A character outside the sets sends just event 20 and the
    // key is handed back, so others may use it. A character that is allowed but has no room sends
    // 20 and 22 and is consumed, so 0 comes back.
    const struct {
        const char *what;
        int32_t options;
        const char *valid, *invalid;
        int max;
        int width;
        const char *before;
        int key;
        const char *after;
        std::vector<int32_t> events; // 20 key, 21 changed, 22 refused
        int left;                    // the key returned
        bool sound;                  // UI sound 5
    } cases[] = {
        {"a letter", 0, "", "", 80, 100, "", A, "a", {20, 21}, 0, false},
        {"Shift gives a capital", 0, "", "", 80, 100, "", KEY_SHIFTED | A, "A", {20, 21}, 0, false},
        {"keypad 7 with Shift",
         0,
         "",
         "",
         80,
         100,
         "",
         KEY_SHIFTED | PAD_7,
         "7",
         {20, 21},
         0,
         false},
        {"outside the valid set", 0, "a-zA-Z0-9_", "", 80, 100, "", MINUS, "", {20}, MINUS, false},
        {"inside the invalid set", 0, "", "0-9", 80, 100, "", FIVE, "", {20}, FIVE, false},
        {"the ninth of eight", 0, "", "", 8, 100, "abcdefgh", A, "abcdefgh", {20, 22}, 0, false},
        {"too wide without scrolling",
         UI_INPUT_NO_SCROLL,
         "",
         "",
         80,
         30,
         "aaaa",
         A,
         "aaaa",
         {20, 22},
         0,
         false},
        {"too wide, scrolling", 0, "", "", 80, 30, "aaaa", A, "aaaaa", {20, 21}, 0, false},
        {"Esc empties", 0, "", "", 80, 100, "abc", KEY_ESC, "", {20, 21}, 0, false},
        {"Esc ignored",
         UI_INPUT_IGNORE_ESC,
         "",
         "",
         80,
         100,
         "abc",
         KEY_ESC,
         "abc",
         {20},
         0,
         false},
        {"Home empties", 0, "", "", 80, 100, "abc", HOME, "", {20, 21}, 0, false},
        {"backspace", 0, "", "", 80, 100, "abc", KEY_BACKSP, "ab", {20, 21}, 0, false},
        {"backspace on nothing", 0, "", "", 80, 100, "", KEY_BACKSP, "", {20}, 0, true},
        {"Enter", 0, "", "", 80, 100, "abc", KEY_ENTER, "abc", {20}, 0, false},
        {"Ctrl and a letter", 0, "", "", 80, 100, "abc", KEY_CTRLED | A, "abc", {20}, 0, false},
    };
    // The fixture sets up once for the whole test, so each case resets the UI itself and then
    // registers the sound again. Options, limit and character sets go in before the starting text,
    // and the events are cleared after the focus is given, which leaves those of the one key.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ui_reset();
        ui_state.sounds[UI_SOUND_EMPTY_BACKSPACE] = ui_test_sound();
        input_screen s;
        s.build(c.width);
        s.box.options = c.options;
        s.box.max_length = c.max;
        ASSERT_TRUE(ui_inputbox_set_valid_chars(s.box, c.valid));
        ASSERT_TRUE(ui_inputbox_set_invalid_chars(s.box, c.invalid));
        ASSERT_TRUE(ui_inputbox_set_text(s.box, c.before));
        ui_set_focus(&s.box);
        ui_events.clear();
        // Counted just before the key, so the difference afterwards is what this key alone played.
        const int sounds = ui_sound_playing();
        EXPECT_EQ(ui_frame(c.key), c.left);
        EXPECT_STREQ(ui_inputbox_get_text(s.box), c.after);
        EXPECT_EQ(edit_events(), c.events);
        EXPECT_EQ(ui_sound_playing(), sounds + (c.sound ? 1 : 0));
    }
}

TEST_F(Ui, AClickGivesTheFocusAndOnlyTheFocusedBoxTakesKeys) {
    ui_state.sounds[UI_SOUND_DISABLED_INPUTBOX] = ui_test_sound();
    input_screen s;
    s.build();
    ui_inputbox other;
    ui_inputbox_create(other, &s.dialog, 10, 40, 100, 12, 10, 0, false);
    // The same key code 30 is sent twice: here it comes back untouched, and after the click it is
    // consumed and typed as "a".
    EXPECT_EQ(ui_frame(30), 30) << "no box has the focus";
    ui_click(ui_center_x(s.box), ui_center_y(s.box));
    EXPECT_EQ(ui_get_focus(), &s.box);
    EXPECT_EQ(ui_frame(30), 0);
    EXPECT_STREQ(s.box.text, "a");
    EXPECT_STREQ(other.text, "");

    ui_object_set_disabled(other, true);
    // A click on a disabled box plays its own sound and does not move the focus there.
    const int sounds = ui_sound_playing();
    ui_click(ui_center_x(other), ui_center_y(other));
    EXPECT_EQ(ui_sound_playing(), sounds + 1);
    EXPECT_NE(ui_get_focus(), &other);

    EXPECT_FALSE(ui_inputbox_set_text(s.box, std::string(81, 'x').c_str()));
    EXPECT_STREQ(s.box.text, "a") << "a refused text leaves the old one";
    // The box's setter refuses a malformed set just as ui_parse_char_set does.
    EXPECT_FALSE(ui_inputbox_set_valid_chars(s.box, "a-5"));
}

TEST_F(Ui, TheCaretFollowsTheTextShown) {
    // Width left for text in a box 100 wide: 100 - 4 - 2 - 2 = 92 pixels.
    const int room = 100 - 2 * 2 - 2 - 2; // margins, caret and frame
    // Measures with the current font, so the expected caret positions follow its metrics instead
    // of fixed numbers.
    auto width = [](const std::string &t) {
        int w = 0;
        gr_get_string_size(&w, nullptr, t.c_str(), -1, -1);
        return w;
    };
    // The longest tail of 40 letters that fits the room.
    std::string tail(40, 'a');
    // Letters are dropped from the front one at a time, because a text that is too wide shows its
    // end, where the caret stands. The first length that fits is therefore the longest.
    while (width(tail) > room)
        tail.erase(0, 1);
    // Each caret_at is the width of what should be on screen, not of the stored text: "abcde" in a
    // password box is measured as "#####".
    const struct {
        const char *what;
        std::string text;
        int32_t options;
        int caret_at; // from the text's left edge
    } cases[] = {
        {"after a short text", "ab", 0, width("ab")},
        {"after the tail of a long one", std::string(40, 'a'), 0, width(tail)},
        {"after five mask characters", "abcde", UI_INPUT_PASSWORD, width("#####")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ui_reset();
        input_screen s;
        s.build();
        s.box.options = c.options;
        s.box.mask_char = '#';
        ui_inputbox_set_text(s.box, c.text.c_str());
        ui_set_focus(&s.box);
        ui_draw();
        const int x = ui_gadget_get_x(s.box) + s.box.margin + c.caret_at;
        const int y = ui_gadget_get_y(s.box) + 3;
        // The face is blended over a black background first and the caret over that result, since
        // the colours may be partly transparent.
        const uint32_t face = ui_blend(ui_inputbox_colors[2], 0);
        const uint32_t caret = ui_blend(ui_inputbox_colors[UI_INPUT_CARET], face);
        // Samples the caret's first column. The next check looks two pixels further right, just
        // past its second column, so a wider or shifted caret fails.
        EXPECT_TRUE(ui_rgb_near(ui_pixel(x, y), caret));
        EXPECT_TRUE(ui_rgb_near(ui_pixel(x + 2, y), face)) << "the caret is two pixels wide";
    }
}

} // namespace
