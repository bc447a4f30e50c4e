/*
 * Turns window messages into key state that the rest of the program asks for. The message handler
 * passes key events to key_mark, which under the lock updates the down flag, the counts and times,
 * and a ring of typed codes. Callers then read either the ring, through key_inkey and
 * key_to_ascii, or the state of single keys; the count and fraction queries also restart their own
 * measuring. key_init must come first, since until then messages are dropped and queries give
 * their empty results.
 */
#include "ysdk/input/key.h"

#include "platform/os/plat_counter.h"
#include "platform/window/plat_window.h"
#include "ysdk/os/os.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/timer/timer.h"
#include "ysdk/timer/timestamp.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace {

constexpr int NUM_KEYS = 256;
// One slot stays free so that equal indices can mean empty; the ring holds at most 15 codes.
constexpr int RING_SIZE = 16;
constexpr int NO_CHAR = 255;

struct key_data {
    // Start of the part of the current hold not yet reported; key_down_fraction moves it forward.
    int down_time;
    // Sum of finished holds since key_down_fraction last cleared it.
    int held_time;
    int query_time;
    int down_count;
    int up_count;
};

std::atomic<bool> initialised{false};
// When set, right Shift and right Alt are recorded under the left key's code, so queries for the
// right codes find nothing. Ctrl is not folded.
bool fold_right = false;
std::mutex lock;
// Read unguarded by key_is_down.
std::atomic<uint8_t> key_down[NUM_KEYS];
key_data keys[NUM_KEYS];
uint16_t ring[RING_SIZE];
int ring_write = 0;
int ring_read = 0;

// US layout, unshifted and shifted, for codes 0..127.
uint8_t ascii_table[128];
uint8_t shifted_table[128];

void build_tables() {
    for (int i = 0; i < 128; ++i)
        ascii_table[i] = shifted_table[i] = NO_CHAR;
    // Fills a run of consecutive scan codes, so 16 gives 'q' and 17 gives 'w'. Both strings must
    // have the same length, as only the plain one ends the loop.
    auto put = [](int first, const char *plain, const char *shifted) {
        for (int i = 0; plain[i]; ++i) {
            ascii_table[first + i] = static_cast<uint8_t>(plain[i]);
            shifted_table[first + i] = static_cast<uint8_t>(shifted[i]);
        }
    };
    put(2, "1234567890-=", "!@#$%^&*()_+");
    put(16, "qwertyuiop[]", "QWERTYUIOP{}");
    put(30, "asdfghjkl;'`", "ASDFGHJKL:\"~");
    put(43, "\\", "|");
    put(44, "zxcvbnm,./", "ZXCVBNM<>?");
    ascii_table[55] = '*';
    ascii_table[57] = shifted_table[57] = ' ';
}

int fold(int code) {
    if (!fold_right) return code;
    if (code == KEY_RSHIFT) return KEY_LSHIFT;
    if (code == KEY_RALT) return KEY_LALT;
    return code;
}

int modifier_bits() {
    int bits = 0;
    if (key_down[KEY_LSHIFT] || key_down[KEY_RSHIFT]) bits |= KEY_SHIFTED;
    if (key_down[KEY_LALT] || key_down[KEY_RALT]) bits |= KEY_ALTED;
    if (key_down[KEY_LCTRL] || key_down[KEY_RCTRL]) bits |= KEY_CTRLED;
    return bits;
}

// The caller must hold the lock. A key still held physically becomes up here, so its next repeat
// message counts as a new press.
void flush_locked(int now) {
    ring_write = ring_read = 0;
    for (uint16_t &r : ring)
        r = 0;
    for (int i = 0; i < NUM_KEYS; ++i) {
        key_down[i] = 0;
        keys[i] = {now, 0, now, 0, 0};
    }
}

void key_mark(int code, bool down, int when) {
    if (!initialised || code < 0 || code >= NUM_KEYS) return;
    code = fold(code);
    std::lock_guard<std::mutex> guard(lock);
    key_data &k = keys[code];
    if (down) {
        // Only the change from up to down counts as a press and starts the time; a repeat skips
        // this but still goes into the ring, so held keys repeat as typed input.
        if (!key_down[code]) {
            key_down[code] = 1;
            k.down_time = when;
            ++k.down_count;
        } else if (code == KEY_ESC) {
            return; // the system's key repeat of Escape is ignored
        }
        // Code 170 changes the state and counts but never enters the ring.
        if (code != 170) {
            int next = (ring_write + 1) % RING_SIZE;
            // With the ring full the new code is dropped and the older ones are kept; the press
            // has been counted already.
            if (next != ring_read) {
                // The down flag is set by now, so a modifier's own press carries its bit: left
                // Shift gives 42 | 0x1000 = 0x102A.
                ring[ring_write] = static_cast<uint16_t>(code | modifier_bits());
                ring_write = next;
            }
        }
    } else {
        key_down[code] = 0;
        ++k.up_count;
        int held = timer_since(k.down_time, when);
        // The difference can be negative: key_down_fraction may have moved down_time past the
        // moment this message was posted.
        k.held_time += held < 0 ? 0 : held;
    }
}

// Key times run on the timer; with a fixed frame step on the frame clock
// instead, so that how long a key counts as held is whole frames, whatever
// the frames took to draw.
int clock_now() {
    return frametime_fixed_ms() ? timestamp_real_now() : timer_get(1000);
}

// The timer's now, less how long ago the message was posted; with a fixed
// frame step, the frame clock's now. Key times wrap with the timer, so they
// are only ever set apart through timer_since.
int event_time() {
    if (frametime_fixed_ms()) return clock_now();
    // Dating the event by its posting keeps a slow message loop from stretching holds: a message
    // 30 ms old is stamped 30 ms before now. A negative age counts as zero.
    int age = static_cast<int>(plat_tick_ms() - os_get_message_time());
    return timer_after(timer_get(1000), -(age < 0 ? 0 : age));
}

} // namespace

void key_message_handler(unsigned message, unsigned wparam, long lparam) {
    (void)lparam;
    switch (message) {
    case PLAT_MSG_FOCUS_GAINED:
    case PLAT_MSG_FOCUS_LOST:
        // A key released while another window has the focus sends no key-up here, so without the
        // flush it would stay down.
        key_flush();
        break;
    case PLAT_MSG_KEY_DOWN:
        // Print Screen is pressed by its key-up alone: a key-down that
        // comes too (a script's tap, a held key's repeats) would press it
        // again.
        if (wparam != KEY_PRINT_SCRN) key_mark(static_cast<int>(wparam), true, event_time());
        break;
    case PLAT_MSG_KEY_UP: {
        // Print Screen's press and release share this time, which makes one press of zero length.
        int t = event_time();
        if (wparam == KEY_PRINT_SCRN) key_mark(KEY_PRINT_SCRN, true, t);
        key_mark(static_cast<int>(wparam), false, t);
        break;
    }
    default:
        break;
    }
}

void key_init(int layout, int numlock_handling, int fold_right_keys) {
    (void)layout;           // only the US table exists; layout 0 changes nothing
    (void)numlock_handling; // Num Lock needs handling on no system we run on
    if (initialised) return;
    // The order matters: the tables are filled before queries are let through, key_flush does
    // nothing until initialised is set, and the handler is added once the state is clean.
    build_tables();
    fold_right = fold_right_keys != 0;
    initialised = true;
    key_flush();
    os_add_message_handler(key_message_handler);
}

void key_flush() {
    if (!initialised) return;
    int now = clock_now();
    std::lock_guard<std::mutex> guard(lock);
    flush_locked(now);
}

int key_inkey() {
    if (!initialised) return 0;
    std::lock_guard<std::mutex> guard(lock);
    if (ring_read == ring_write) return 0;
    int code = ring[ring_read];
    ring_read = (ring_read + 1) % RING_SIZE;
    return code;
}

bool key_checkch() {
    if (!initialised) return false;
    std::lock_guard<std::mutex> guard(lock);
    return ring_read != ring_write;
}

int key_is_down(int key) {
    if (!initialised || key < 0 || key >= NUM_KEYS) return 0;
    return key_down[key];
}

namespace {

// A count since it was last asked for; asking clears it.
int take_count(int key, int key_data::*count) {
    if (!initialised || key < 0 || key >= NUM_KEYS) return 0;
    std::lock_guard<std::mutex> guard(lock);
    int n = keys[key].*count;
    keys[key].*count = 0;
    return n;
}

} // namespace

int key_down_count(int key) {
    return take_count(key, &key_data::down_count);
}

int key_up_count(int key) {
    return take_count(key, &key_data::up_count);
}

// The share of the time since the last query for this key during which it was down. With 50 ms
// between queries and a press 20 ms ago still held, the result is 20 / 50 = 0.4. Each call starts
// a new span, so two callers asking about one key shorten each other's.
float key_down_fraction(int key) {
    if (!initialised || key < 0 || key >= NUM_KEYS) return 0.0f;
    int now = clock_now();
    std::lock_guard<std::mutex> guard(lock);
    key_data &k = keys[key];
    int last = k.query_time;
    k.query_time = now;
    int span = timer_since(last, now);
    // Too short a span to measure, and possibly a division by zero, so the present state stands
    // for it.
    if (span < 2) {
        k.down_time = now;
        return key_down[key] ? 1.0f : 0.0f;
    }
    float result;
    if (key_down[key]) {
        result = static_cast<float>(timer_since(k.down_time, now)) / static_cast<float>(span);
        // The hold up to now has been reported; the next query counts from here.
        k.down_time = now;
    } else {
        result = static_cast<float>(k.held_time) / static_cast<float>(span);
        k.held_time = 0;
    }
    return result;
}

int key_to_ascii(int code) {
    if (!initialised) return NO_CHAR;
    int low = code & 0xFF;
    // Only the low byte is the key. Shift picks the table and the other modifier bits are ignored:
    // 16 gives 'q', 16 | KEY_SHIFTED gives 'Q'.
    if (low >= 127) return NO_CHAR;
    return (code & KEY_SHIFTED) ? shifted_table[low] : ascii_table[low];
}

namespace {

constexpr std::array<const char *, KEY_NUM_NAMES> make_names() {
    std::array<const char *, KEY_NUM_NAMES> n{};
    // No entry is left null, so key_find_name can look at the first character of each.
    for (const char *&name : n)
        name = "";
    n[1] = "Esc";
    // Codes 2 to 83 in order.
    const char *const main_block[] = {
        "1",          "2",     "3",     "4",         "5",           "6",     "7",        "8",
        "9",          "0",     "-",     "=",         "Backspace",   "Tab",   "Q",        "W",
        "E",          "R",     "T",     "Y",         "U",           "I",     "O",        "P",
        "[",          "]",     "Enter", "Left Ctrl", "A",           "S",     "D",        "F",
        "G",          "H",     "J",     "K",         "L",           ";",     "'",        "`",
        "Left Shift", "\\",    "Z",     "X",         "C",           "V",     "B",        "N",
        "M",          ",",     ".",     "/",         "Right Shift", "Pad *", "Left Alt", "Spacebar",
        "Caps Lock",  "F1",    "F2",    "F3",        "F4",          "F5",    "F6",       "F7",
        "F8",         "F9",    "F10",   "Pause",     "Scroll Lock", "Pad 7", "Pad 8",    "Pad 9",
        "Pad -",      "Pad 4", "Pad 5", "Pad 6",     "Pad +",       "Pad 1", "Pad 2",    "Pad 3",
        "Pad 0",      "Pad ."};
    // Position alone sets the code: the 82 names fill 2 to 83, and adding or removing one shifts
    // all that follow.
    int code = 2;
    for (const char *name : main_block)
        n[code++] = name;
    n[87] = "F11";
    n[88] = "F12";
    n[156] = "Pad Enter";
    n[157] = "Right Ctrl";
    n[181] = "Pad /";
    n[183] = "Print Scrn";
    n[184] = "Right Alt";
    n[197] = "Num Lock";
    n[199] = "Home";
    n[200] = "Up Arrow";
    n[201] = "Page Up";
    n[203] = "Left Arrow";
    n[205] = "Right Arrow";
    n[207] = "End";
    n[208] = "Down Arrow";
    n[209] = "Page Down";
    n[210] = "Insert";
    n[211] = "Delete";
    return n;
}

} // namespace

const std::array<const char *, KEY_NUM_NAMES> key_name_table = make_names();

int key_find_name(const char *name) {
    if (!name) return KEY_NUM_NAMES;
    // Unnamed codes are skipped, so an empty text matches nothing.
    for (int i = 0; i < KEY_NUM_NAMES; ++i)
        if (key_name_table[i][0] && str_icmp(key_name_table[i], name) == 0) return i;
    return KEY_NUM_NAMES;
}
