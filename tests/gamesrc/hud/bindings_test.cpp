// A player's control bindings: the names keys and buttons are shown by, the
// typing keys, finding a control by name, what a message says a control is
// bound to (also after rebinding it), and the full list refusing more.
#include "gamesrc/player/controlconfig.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Bindings, KeysAndButtonsAreNamedByTheirCodes) {
    // Codes 0 to 255 are valid, and one without a name still returns 0 with an empty text. The
    // list takes codes from both sides of the gaps, such as 83 and 84, or 183 and 182.
    const struct {
        int code;
        const char *name;
    } keys[] = {{0, ""},
                {1, ""},
                {2, "1"},
                {14, "Backspace"},
                {28, "Enter"},
                {29, "Left Ctrl"},
                {41, "`"},
                {43, "\\"},
                {54, "Right Shift"},
                {57, "Spacebar"},
                {68, "F10"},
                {83, "Pad ."},
                {84, ""},
                {86, ""},
                {87, "F11"},
                {88, "F12"},
                {156, "Pad Enter"},
                {157, "Right Ctrl"},
                {182, ""},
                {183, "Print Scrn"},
                {197, "Num Lock"},
                {200, "Up Arrow"},
                {204, ""},
                {205, "Right Arrow"},
                {211, "Delete"},
                {255, ""}};
    string s;
    for (const auto &k : keys) {
        EXPECT_EQ(control_get_key_name(s, k.code), 0) << k.code;
        EXPECT_STREQ(s.c_str(), k.name) << k.code;
    }
    for (int bad : {-1, 256}) {
        // Old text shows that a failing call clears the result instead of leaving it alone.
        s = "old";
        EXPECT_EQ(control_get_key_name(s, bad), -1);
        EXPECT_STREQ(s.c_str(), "");
    }
    EXPECT_EQ(control_get_mouse_button_name(s, 0), 0);
    EXPECT_STRNE(s.c_str(), "");
    // Valid buttons are 0 to 4, so these are the nearest values outside.
    for (int bad : {-1, 5}) {
        EXPECT_EQ(control_get_mouse_button_name(s, bad), -1);
        EXPECT_STREQ(s.c_str(), "");
    }
}

TEST(Bindings, TypingKeysAreTheOnesThatWriteText) {
    // Having a name does not decide it: 1 and 86 have none in the list above and still count,
    // while 29, Left Ctrl, does not. Enter, 28, counts but Pad Enter, 156, does not.
    for (int k : {1, 2, 14, 15, 17, 28, 30, 44, 54, 57, 86})
        EXPECT_TRUE(control_key_is_typing_key(k)) << k;
    for (int k : {0, 29, 55, 56, 58, 59, 72, 156, 200})
        EXPECT_FALSE(control_key_is_typing_key(k)) << k;
}

TEST(Bindings, BindingTextFollowsTheLiveBindings) {
    control_config c;
    control_config_set_defaults(c);
    ASSERT_EQ(c.num_controls, 28) << "no weapons, no weapon controls";
    // The name is taken from the list itself, so the test does not depend on its wording.
    const std::string use = c.controls[CONTROL_USE].name.c_str();
    EXPECT_EQ(control_config_find(c, "no such control"), -1);
    // One letter more must fail: the whole name is compared, not just its start.
    EXPECT_EQ(control_config_find(c, (use + "x").c_str()), -1);

    string text, button;
    control_binding_text(text, c, use.c_str());
    EXPECT_STREQ(text.c_str(), "Enter");
    // Rebound to F and mouse button 0: both, key first; key 2 is never shown.
    c.controls[CONTROL_USE].key1 = 33;
    // Key 57 has the name "Spacebar", which must not turn up in the text.
    c.controls[CONTROL_USE].key2 = 57;
    c.controls[CONTROL_USE].mouse_button = 0;
    control_get_mouse_button_name(button, 0);
    control_binding_text(text, c, use.c_str());
    EXPECT_EQ(std::string(text.c_str()), std::string("F, ") + button.c_str());
    // -1 means nothing is bound. Without a key the separator goes too, and the button stands
    // alone.
    c.controls[CONTROL_USE].key1 = -1;
    control_binding_text(text, c, use.c_str());
    EXPECT_STREQ(text.c_str(), button.c_str());
    c.controls[CONTROL_USE].mouse_button = -1;
    control_binding_text(text, c, use.c_str());
    EXPECT_STREQ(text.c_str(), "") << "unbound";
    // An unknown control gives "?", so a caller can tell it from a known one that is unbound and
    // gives an empty text.
    control_binding_text(text, c, "no such control");
    EXPECT_STREQ(text.c_str(), "?");
}

TEST(Bindings, TheListHoldsAHundredAndTwentyEightControls) {
    control_config c;
    control_config_set_defaults(c);
    // The same name is added again and again, so duplicates are accepted. Each add returns the
    // index it filled, the old count. The assertion also ends the test if an add fails, since the
    // count would then stand still and the loop would not end.
    while (c.num_controls < CONTROL_MAX) {
        const int index = c.num_controls;
        ASSERT_EQ(control_config_add(c, "Extra", false, -1, -1, -1), index);
    }
    EXPECT_EQ(control_config_add(c, "One Too Many", false, 2, -1, -1), -1);
    // The refused control leaves no trace: the count is unchanged and its name is not found.
    EXPECT_EQ(c.num_controls, CONTROL_MAX);
    EXPECT_EQ(control_config_find(c, "one too many"), -1);
    // Defaults from the list again.
    control_config_set_defaults(c);
    // Setting the defaults starts the list over rather than adding to it, so the extra controls
    // are gone.
    EXPECT_EQ(c.num_controls, 28);
    EXPECT_EQ(control_config_find(c, "EXTRA"), -1);
}

} // namespace
