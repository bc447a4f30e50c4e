/*
 * Builds a player's list of control bindings and answers, frame by frame, which controls are
 * active and how strongly. Defaults are appended in table order, and that order gives each control
 * its number. The queries combine key and mouse state, holding back keys while the console or chat
 * line has them. Wheel bindings depend on the movement stored by control_get_mouse_axes, so that
 * call has to come first in a frame. The text functions find a control by its name and spell out
 * its binding.
 */
#include "gamesrc/player/controlconfig.h"

#include "gamesrc/gamewide/chat_line.h"
#include "gamesrc/gamewide/localize.h"
#include "gamesrc/entity/weapon_class.h"
#include "ysdk/console/console.h"
#include "ysdk/input/key.h"
#include "ysdk/input/mouse.h"
#include "ysdk/strings/str_util.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace {

// Scan codes of the default keys.
enum : int {
    SC_1 = 2,
    SC_2 = 3,
    SC_3 = 4,
    SC_4 = 5,
    SC_TAB = 15,
    SC_W = 17,
    SC_R = 19,
    SC_T = 20,
    SC_Y = 21,
    SC_ENTER = 28,
    SC_A = 30,
    SC_S = 31,
    SC_D = 32,
    SC_H = 35,
    SC_C = 46,
    SC_SPACE = 57,
    SC_F6 = 64,
    SC_F9 = 67,
    SC_PAD_8 = 72,
    SC_PAD_4 = 75,
    SC_PAD_6 = 77,
    SC_PAD_PLUS = 78,
    SC_PAD_2 = 80,
    // The keypad's Enter has the main key's code plus 128: 28 + 128 = 156.
    SC_PAD_ENTER = 156,
};

// One row of the built-in list; -1 as key or mouse leaves that input unbound.
struct default_control {
    int text_id; // -1: the literal name
    const char *name;
    bool held;
    int key;
    int mouse;
};

// Row order is the control number, so it must match the CONTROL_ enum: row 3 is CONTROL_JUMP and
// row 24 CONTROL_CATEGORY_0. The 28 rows put the first weapon slot at 28; inserting one here
// shifts everything after it.
const default_control defaults[] = {
    {807, "Primary Fire", true, -1, 0},
    {808, "Secondary Fire", true, -1, 1},
    {147, "Use", false, SC_ENTER, -1},
    {148, "Jump", false, SC_SPACE, -1},
    {149, "Crouch", true, SC_C, -1},
    {809, "Holster Weapon", false, SC_H, -1},
    {151, "Reload", false, SC_R, -1},
    {152, "Next Weapon", false, -1, CONTROL_WHEEL_DOWN},
    {810, "Previous Weapon", false, -1, CONTROL_WHEEL_UP},
    {801, "Chat", false, SC_T, -1},
    {802, "Team Chat", false, SC_Y, -1},
    {803, "Forward", true, SC_W, -1},
    {804, "Backward", true, SC_S, -1},
    {811, "Slide Left", true, SC_A, -1},
    {812, "Slide Right", true, SC_D, -1},
    {813, "Slide Up", true, SC_PAD_PLUS, -1},
    {814, "Slide Down", true, SC_PAD_ENTER, -1},
    {815, "Look Up", true, SC_PAD_8, -1},
    {816, "Look Down", true, SC_PAD_2, -1},
    {817, "Turn Left", true, SC_PAD_4, -1},
    {818, "Turn Right", true, SC_PAD_6, -1},
    {819, "Show Scores", true, SC_TAB, -1},
    {820, "Quick Save", false, SC_F6, -1},
    {821, "Quick Load", false, SC_F9, -1},
    {-1, "Melee Weapons", false, SC_1, -1},
    {-1, "Semi-Auto Weapons", false, SC_2, -1},
    {-1, "Heavy Weapons", false, SC_3, -1},
    {-1, "Explosive Weapons", false, SC_4, -1},
};

// The string table's text for the id; the English name when it has none.
const char *localized(const default_control &d) {
    if (d.text_id < 0) return d.name;
    char **slot = localize_get_string(d.name, d.text_id);
    return slot && *slot && **slot ? *slot : d.name;
}

constexpr int KEY_ESC_CODE = 1;
// Button names take consecutive text ids from here: button 0 is 796 and wheel down, button 4, is
// 800.
constexpr int MOUSE_BUTTON_TEXT_ID = 796;
const char *const mouse_button_names[] = {"Left Button", "Right Button", "Middle Button",
                                          "Mouse Wheel Up", "Mouse Wheel Down"};

// A turned wheel makes the control active without setting went_down, unlike a button press.
bool mouse_active(const control_config &c, const control_binding &b, bool *went_down) {
    const int m = b.mouse_button;
    if (m < 0) return false;
    if (m == CONTROL_WHEEL_UP) return c.mouse_wheel_delta > 0;
    if (m == CONTROL_WHEEL_DOWN) return c.mouse_wheel_delta < 0;
    // The press count also catches a click that began and ended between two frames, which the held
    // state would miss.
    if (mouse_button_down_count(m) > 0) {
        *went_down = true;
        return true;
    }
    return b.held && mouse_button_down(m);
}

} // namespace

void control_config_set_defaults(control_config &c) {
    // Only the count is reset; entries past the new end keep their old contents, and the queries
    // ignore them.
    c.num_controls = 0;
    for (const default_control &d : defaults)
        control_config_add(c, localized(d), d.held, d.key, -1, d.mouse);
    for (const weapon_cycle_slot &slot : weapon_cycle) {
        const weapon_info *w = entity_weapon_class_get(slot.weapon_type);
        // Stops rather than skips, so that slot i stays control 28 + i; skipping a gap would
        // renumber the later weapons.
        if (!w) break;
        control_config_add(c, w->display_name.c_str(), false, -1, -1, -1);
    }
    c.mouse_sensitivity = 0.2f;
    // Each row is enabled, inverted, axis: the first output follows mouse x, the second mouse y,
    // and the other two are off.
    c.mouse_axes[0] = {1, 0, 0};
    c.mouse_axes[1] = {1, 0, 1};
    c.mouse_axes[2] = {0, 0, -1};
    c.mouse_axes[3] = {0, 0, -1};
}

// Live and default bindings start out equal. The returned index is the count before the append, so
// the first control gets 0.
int control_config_add(control_config &c, const char *name, bool held, int key1, int key2,
                       int mouse_button) {
    if (c.num_controls < 0 || c.num_controls >= CONTROL_MAX) return -1;
    control_binding &b = c.controls[c.num_controls];
    b.name = name ? name : "";
    b.held = held ? 1 : 0;
    b.key1 = b.default_key1 = static_cast<int16_t>(key1);
    b.key2 = b.default_key2 = static_cast<int16_t>(key2);
    b.mouse_button = b.default_mouse_button = static_cast<int16_t>(mouse_button);
    return c.num_controls++;
}

bool control_is_down(control_config &c, int index, bool *went_down) {
    bool fresh = false;
    // Gives the code below somewhere to write when the caller wants no answer.
    if (!went_down) went_down = &fresh;
    *went_down = false;
    // The smaller of count and array size keeps a too large count from reading past the array.
    if (index < 0 || index >= std::min(c.num_controls, CONTROL_MAX)) return false;
    const control_binding &b = c.controls[index];
    // The open console owns the keyboard: its presses stay for it.
    if (!console_is_active()) {
        // The open chat line types with the keys: what they press there is
        // used up, so it acts on nothing once the line closes.
        const bool chatting = chat_input_is_open();
        for (int key : {b.key1, b.key2}) {
            if (key < 0) continue;
            // Read before the chat test, not after: a press made while typing has to be taken even
            // though it is then ignored.
            const bool pressed = key_down_count(key) > 0;
            if (chatting && control_key_is_typing_key(key)) continue;
            if (pressed) {
                *went_down = true;
                return true;
            }
            // A press-once control gets no further than the fresh press above; keeping its key
            // down does not activate it again.
            if (b.held && key_is_down(key)) return true;
        }
    }
    // Outside the console test, so mouse bindings still work with the console open.
    return mouse_active(c, b, went_down);
}

float control_get_value(control_config &c, int index) {
    // A press-once control has a value only when this call finds a fresh press; a held one has it
    // as long as it is down.
    if (!control_is_down(c, index)) return 0.0f;
    const control_binding &b = c.controls[index];
    float v = 0.0f;
    const bool chatting = chat_input_is_open();
    for (int key : {b.key1, b.key2}) {
        if (key < 0) continue;
        const float f = key_down_fraction(key);
        if (!(chatting && control_key_is_typing_key(key))) v += f;
    }
    if (b.mouse_button >= 0 && mouse_button_down(b.mouse_button)) v += 1.0f;
    // Two keys add up, for instance 0.5 + 0.25 = 0.75; a mouse button on top would make 1.75,
    // which is cut to 1.
    return std::clamp(v, 0.0f, 1.0f);
}

void control_get_mouse_axes(control_config &c, int out[CONTROL_MOUSE_AXES]) {
    int dx = 0, dy = 0, dz = 0;
    mouse_get_delta(&dx, &dy, &dz);
    // Kept for the wheel bindings, which are tested elsewhere against its sign.
    c.mouse_wheel_delta = dz;
    for (int i = 0; i < CONTROL_MOUSE_AXES; ++i) {
        const mouse_axis_binding &a = c.mouse_axes[i];
        int v = 0;
        // With the default axes, a movement of 5 by -3 gives 5, -3, 0, 0. An axis number above 1
        // yields 0.
        if (a.enabled && a.axis >= 0) v = a.axis == 0 ? dx : a.axis == 1 ? dy : 0;
        out[i] = a.inverted ? -v : v;
    }
}

// Scan codes 29 and 56, Ctrl and Alt, fall in the gaps. Function and keypad keys lie outside as
// well, so F6 (64) still acts while chatting.
bool control_key_is_typing_key(int k) {
    return (k >= 1 && k <= 28) || (k >= 30 && k <= 54) || k == 57 || k == 86;
}

int control_get_key_name(string &out, int scan_code) {
    // Escape counts as valid: it returns 0 with an empty name, while a code outside 0..255, such
    // as -1 for unbound, returns -1.
    const bool valid = scan_code >= 0 && scan_code < 256;
    // The key module names Escape too; a binding never shows it.
    out = valid && scan_code != KEY_ESC_CODE ? key_name_table[scan_code] : "";
    return valid ? 0 : -1;
}

int control_get_mouse_button_name(string &out, int button) {
    if (button < 0 || button > 4) {
        out = "";
        return -1;
    }
    char **slot = localize_get_string(mouse_button_names[button], MOUSE_BUTTON_TEXT_ID + button);
    out = slot && *slot && **slot ? *slot : mouse_button_names[button];
    return 0;
}

const char *control_default_name(int index) {
    if (index < 0 || index >= int(std::size(defaults))) return nullptr;
    return localized(defaults[index]);
}

int control_config_find(const control_config &c, const char *name) {
    if (!name) return -1;
    // Keeps a count outside 0..128 from steering the loop past the array.
    const int n = std::clamp(c.num_controls, 0, CONTROL_MAX);
    for (int i = 0; i < n; ++i)
        if (str_icmp(c.controls[i].name.c_str(), name) == 0) return i;
    return -1;
}

void control_binding_text(string &out, const control_config &c, const char *name) {
    const int i = control_config_find(c, name);
    if (i < 0) {
        out = "?";
        return;
    }
    // Unbound inputs come back as empty texts, which the tests below rely on. The second key is
    // not shown. A key named "R" with button 1 reads "R, Right Button" in English.
    string key, button;
    control_get_key_name(key, c.controls[i].key1);
    control_get_mouse_button_name(button, c.controls[i].mouse_button);
    if (key.c_str()[0] && button.c_str()[0])
        out = (std::string(key.c_str()) + ", " + button.c_str()).c_str();
    else
        out = key.c_str()[0] ? key.c_str() : button.c_str();
}
