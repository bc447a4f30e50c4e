/*
 * Plays a text script against the running game, for unattended runs that press keys, move the
 * mouse and check what the game shows. Parsing turns each line that holds a step into an entry of
 * a list, refusing the whole script at the first bad line. Once a frame the frame function runs
 * entries in order until one asks to wait, and that one is called again next frame with its
 * progress kept in shared counters. Input goes out as injected window messages, while checks read
 * the game's state directly. A failed check, a quit step or the end of the list puts the game into
 * its quit state, and the exit code is meant to be read after that.
 */
#include "gamesrc/zq/play_script.h"

#include "gamesrc/camera/camera.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/hud/hud_msg.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/movemode.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_controls.h"
#include "gamesrc/entity/weapon_class.h"
#include "platform/fs/plat_fs.h"
#include "platform/window/plat_window.h"
#include "ysdk/console/console.h"
#include "ysdk/gr/gr.h"
#include "ysdk/input/key.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/timer/timestamp.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Bounds on what a script may ask for, so that a bad file cannot make the
// run hang for hours or hold much memory.
constexpr size_t MAX_SCRIPT_BYTES = 1 << 20;
constexpr size_t MAX_STEPS = 20000;
constexpr size_t MAX_TEXT = 255;
constexpr int MAX_FRAMES = 1000000;
// One hour. Spans are kept in an int of ms, so this bound also keeps the conversion from seconds
// within range.
constexpr int MAX_MS = 3600 * 1000;
// Bounds points from 0 and relative moves in both directions. Whether a point lies inside the
// frame is a separate test made when a pixel check runs.
constexpr int MAX_COORD = 16384;
constexpr int CONSOLE_LINES_SEARCHED = 1000;

enum class op {
    wait,
    send, // a key or button: down, up, or down and up
    type,
    mouse_move,
    mouse_to,
    click,
    wheel,
    expect,
    within,
    quit,
};

enum class cond {
    hud,
    console,
    pixel,
    level,
    state,
    camera,
    movemode,
    body_above,
    alive,
    dead,
    weapon
};

// How long a wait or within step lasts: frames, or ms of game time on the
// frame clock.
struct span {
    // Frames when ms is false, otherwise milliseconds; read_span sets both, and start_span picks
    // the counter or the deadline by the flag.
    int count = 0;
    bool ms = false;
};

struct step {
    int line = 0;
    op what = op::quit;
    cond check = cond::hud;
    // A state check keeps the game state's number here, and a camera check the index into
    // camera_names, so neither compares names while running.
    int n = 0;             // key code, button or wheel notches
    // Points and moves use v[0] and v[1]. A pixel check adds red, green and blue in v[2] to v[4]
    // and the tolerance in v[5].
    int v[6] = {};         // points, colour and tolerance
    span time;             // how long a wait or within step lasts
    uint32_t send[2] = {}; // a send step's messages; PLAT_MSG_NONE for none
    bool negate = false;   // the condition must not hold
    float height = 0.0f;   // a body_above step's
    std::string text;      // the text looked for, the level or state name
    // Taken after the comment is cut off and leading blanks are skipped.
    std::string source;    // the line as written, for the report
};

// Used both ways: read_condition turns a script's word into the number, and seen_holds turns the
// current number back into a word for the report.
struct state_name {
    const char *name;
    int state;
};

constexpr state_name state_names[] = {
    {"init", GS_INIT},
    {"main_menu", GS_MAIN_MENU},
    {"intro", GS_INTRO_MOVIE},
    {"load_level", GS_LOAD_LEVEL},
    {"save_game", GS_SAVE_GAME},
    {"load_game", GS_LOAD_GAME},
    {"goto_game", GS_GOTO_GAME},
    {"level_transition", GS_LEVEL_TRANSITION},
    {"gameplay", GS_GAMEPLAY},
    {"leave_game", GS_LEAVE_GAME},
    {"options", GS_OPTIONS_MENU},
    {"multi_menu", GS_MULTI_MENU},
    {"help", GS_HELP},
    {"quit", GS_QUIT},
    {"end_game", GS_END_GAME},
    {"upsell", GS_UPSELL},
    {"credits", GS_CREDITS},
    {"bomb_defuse", GS_BOMB_DEFUSE},
    {"server_list", GS_MULTI_SERVER_LIST},
    {"create_game", GS_MULTI_CREATE_GAME},
    {"multi_wait", GS_MULTI_WAIT_FOR_STATE},
    {"multi_level_end", GS_MULTI_LEVEL_END},
};

// The local player's camera modes, by their values.
constexpr const char *camera_names[] = {"first_person", "attached", "free",  "still",
                                        "steered",      "cutscene", "fixed", "orbit"};

std::vector<step> steps;
// Index of the step to run next. The value steps.size() means the script is over, and finish_fail
// and the quit step jump there to drop the remaining steps.
size_t at = 0;
// Set only after a whole script has parsed. A script without steps still counts as loaded, and
// ends the run on its first frame.
bool loaded = false;
bool failed = false;
// Set by a quit step or by reaching the end of the list. Without it play_script_exit_code takes
// the run as cut short.
bool quit_asked = false;
bool focus_given = false;
// The current step's own count: frames left or the characters typed, and
// the deadline on the frame clock.
bool step_started = false;
// Counts down the frames of a wait or within step, but counts up as the index of the next
// character in a type step.
int step_left = 0;
timestamp_real step_deadline;
// Input went to the window this frame.
bool injected = false;
// The entities the script's alive and dead checks name, and whether each
// has been seen alive in this run: one seen and gone since is dead.
struct watched_name {
    std::string name;
    bool seen = false;
};
std::vector<watched_name> watched;

// ---- reading ----

struct reader {
    // The unread part of the current line. It is a view into the caller's text, so that text must
    // outlive the reader; the functions below take pieces off its ends.
    std::string_view rest;
    std::string error;
    int line = 0;

    // Keeps the first error only, and returns false so that a caller can report and give up in one
    // return statement.
    bool fail(const std::string &why) {
        if (error.empty()) error = "line " + std::to_string(line) + ": " + why;
        return false;
    }

    void skip_blank() {
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
            rest.remove_prefix(1);
    }

    // Gives an empty view at the end of the line, which callers treat as a missing or unknown
    // word.
    std::string_view word() {
        skip_blank();
        size_t n = 0;
        while (n < rest.size() && rest[n] != ' ' && rest[n] != '\t')
            ++n;
        std::string_view w = rest.substr(0, n);
        rest.remove_prefix(n);
        return w;
    }

    bool number(int lo, int hi, int *out, const char *what) {
        std::string w(word());
        if (w.empty()) return fail(std::string("missing ") + what);
        char *end = nullptr;
        // strtol sets errno on overflow but never clears it, so a value left by an earlier call
        // would make a good number look bad. The *end test then refuses words such as "12x", and
        // *out is written only when every test passes.
        errno = 0;
        long v = std::strtol(w.c_str(), &end, 10);
        if (errno || *end || end == w.c_str() || v < lo || v > hi)
            return fail(std::string("bad ") + what + " \"" + w + "\"");
        *out = static_cast<int>(v);
        return true;
    }

    // The rest of the line, blanks at its ends dropped; never empty.
    bool text(std::string *out, const char *what) {
        skip_blank();
        while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t'))
            rest.remove_suffix(1);
        if (rest.empty()) return fail(std::string("missing ") + what);
        if (rest.size() > MAX_TEXT) return fail(std::string(what) + " too long");
        *out = std::string(rest);
        rest = {};
        return true;
    }

    // Called last by steps with a fixed number of words, so that a stray word is an error instead
    // of being ignored.
    bool at_end() {
        skip_blank();
        return rest.empty() || fail("unexpected \"" + std::string(rest) + "\"");
    }
};

// The key name is the rest of the line, so it may contain blanks. A result of KEY_NUM_NAMES or
// above counts as not found.
bool read_key(reader &r, step &s) {
    std::string name;
    if (!r.text(&name, "key name")) return false;
    int code = key_find_name(name.c_str());
    if (code >= KEY_NUM_NAMES) return r.fail("no key is named \"" + name + "\"");
    s.n = code;
    return true;
}

bool read_button(reader &r, step &s) {
    std::string_view w = r.word();
    const char *const names[] = {"left", "right", "middle"};
    for (int i = 0; i < 3; ++i)
        if (w == names[i]) {
            // The index in names is the button number later sent as the message's wparam: 0 left,
            // 1 right, 2 middle.
            s.n = i;
            return r.at_end();
        }
    return r.fail("bad mouse button \"" + std::string(w) + "\"");
}

bool read_point(reader &r, step &s) {
    return r.number(0, MAX_COORD, &s.v[0], "x") && r.number(0, MAX_COORD, &s.v[1], "y");
}

// Reads an optional "not", then the condition and its arguments up to the end of the line. State
// and camera names must match exactly and are looked up here, so a misspelt one refuses the
// script; level, entity, weapon and movement names are not checked until the step runs.
bool read_condition(reader &r, step &s) {
    std::string_view w = r.word();
    if (w == "not" && !s.negate) {
        s.negate = true;
        w = r.word();
    }
    if (w == "hud") {
        s.check = cond::hud;
        return r.text(&s.text, "HUD text");
    }
    if (w == "console") {
        s.check = cond::console;
        return r.text(&s.text, "console text");
    }
    if (w == "level") {
        s.check = cond::level;
        return r.text(&s.text, "level name");
    }
    if (w == "alive" || w == "dead") {
        s.check = w == "alive" ? cond::alive : cond::dead;
        if (!r.text(&s.text, "entity name")) return false;
        // Each name is listed once, ignoring case as the later lookups do. The listing happens
        // while parsing, so the entity is watched from the first frame and not just from the step
        // that asks about it.
        bool known = false;
        for (const watched_name &n : watched)
            known |= str_icmp(n.name.c_str(), s.text.c_str()) == 0;
        if (!known) watched.push_back({s.text});
        return true;
    }
    if (w == "weapon") {
        s.check = cond::weapon;
        return r.text(&s.text, "weapon name");
    }
    if (w == "state") {
        s.check = cond::state;
        if (!r.text(&s.text, "state name")) return false;
        for (const state_name &n : state_names)
            if (s.text == n.name) {
                s.n = n.state;
                return true;
            }
        return r.fail("no game state is named \"" + s.text + "\"");
    }
    if (w == "camera") {
        s.check = cond::camera;
        if (!r.text(&s.text, "camera mode")) return false;
        for (int i = 0; i < static_cast<int>(std::size(camera_names)); ++i)
            if (s.text == camera_names[i]) {
                s.n = i;
                return true;
            }
        return r.fail("no camera mode is named \"" + s.text + "\"");
    }
    if (w == "movemode") {
        s.check = cond::movemode;
        return r.text(&s.text, "movement mode");
    }
    if (w == "body") {
        if (r.word() != "above") return r.fail("a body check is \"body above Y\"");
        s.check = cond::body_above;
        std::string y(r.word());
        char *end = nullptr;
        errno = 0;
        const float v = std::strtof(y.c_str(), &end);
        // strtof also accepts "inf" and "nan", which the isfinite test refuses, as no useful
        // height comparison could be made with them.
        if (y.empty() || errno || *end || !std::isfinite(v))
            return r.fail("bad height \"" + y + "\"");
        s.height = v;
        return r.at_end();
    }
    if (w == "pixel") {
        s.check = cond::pixel;
        if (!read_point(r, s)) return false;
        for (int i = 2; i < 5; ++i)
            if (!r.number(0, 255, &s.v[i], "colour")) return false;
        // The default tolerance, replaced only when another word follows the colour. "pixel 10 20
        // 255 0 0" allows 10 per channel, and "pixel 10 20 255 0 0 0" wants the exact colour.
        s.v[5] = 10;
        r.skip_blank();
        if (!r.rest.empty() && !r.number(0, 255, &s.v[5], "tolerance")) return false;
        return r.at_end();
    }
    return r.fail("bad condition \"" + std::string(w) + "\"");
}

// A count of frames, or seconds of game time ("1.5s", counted in ms); at
// least least_frames frames, and seconds above 0 when that is 1.
bool read_span(reader &r, span *out, int least_frames) {
    std::string w(r.word());
    if (!w.empty() && w.back() == 's') {
        w.pop_back();
        char *end = nullptr;
        errno = 0;
        double seconds = std::strtod(w.c_str(), &end);
        // The comparison is written as !(seconds >= 0) so that "nans", which strtod reads as not a
        // number, is refused too; a plain seconds < 0 would let it through.
        if (w.empty() || errno || *end || !(seconds >= 0) || seconds * 1000 > MAX_MS ||
            (least_frames > 0 && !(seconds > 0)))
            return r.fail("bad seconds \"" + w + "s\"");
        out->ms = true;
        // Adding 0.5 rounds to the nearest ms, since the cast alone cuts off a product that falls
        // just under a whole number. "1.5s" gives 1500.5 and is stored as 1500.
        out->count = static_cast<int>(seconds * 1000 + 0.5);
        return true;
    }
    char *end = nullptr;
    errno = 0;
    long v = std::strtol(w.c_str(), &end, 10);
    if (w.empty() || errno || *end || v < least_frames || v > MAX_FRAMES)
        return r.fail("bad frame count \"" + w + "\"");
    out->count = static_cast<int>(v);
    return true;
}

// Words of the steps that press and release keys and buttons.
struct press_op {
    const char *word;
    uint32_t first, second;
};
constexpr press_op key_ops[] = {{"press", PLAT_MSG_KEY_DOWN, PLAT_MSG_NONE},
                                {"release", PLAT_MSG_KEY_UP, PLAT_MSG_NONE},
                                {"tap", PLAT_MSG_KEY_DOWN, PLAT_MSG_KEY_UP}};
// These act where the pointer already is, as in "mouse click left". The separate step "click X Y"
// moves the pointer first.
constexpr press_op button_ops[] = {{"down", PLAT_MSG_MOUSE_DOWN, PLAT_MSG_NONE},
                                   {"up", PLAT_MSG_MOUSE_UP, PLAT_MSG_NONE},
                                   {"click", PLAT_MSG_MOUSE_DOWN, PLAT_MSG_MOUSE_UP}};

// Makes s a send step when w is one of the words.
bool send_step(std::string_view w, std::span<const press_op> ops, step &s) {
    // Fills in only the messages; the caller must still read the key or button into s.n.
    for (const press_op &o : ops)
        if (w == o.word) {
            s.what = op::send;
            s.send[0] = o.first;
            s.send[1] = o.second;
            return true;
        }
    return false;
}

// The first word picks the step. Each branch reads its line to the end, through at_end or text, so
// a step that returns true has left nothing unread.
bool read_step(reader &r, step &s) {
    std::string_view w = r.word();
    if (w == "wait") {
        s.what = op::wait;
        return read_span(r, &s.time, 0) && r.at_end();
    }
    if (send_step(w, key_ops, s)) return read_key(r, s);
    if (w == "mouse") {
        std::string_view how = r.word();
        if (send_step(how, button_ops, s)) return read_button(r, s);
        if (how == "move") {
            s.what = op::mouse_move;
            return r.number(-MAX_COORD, MAX_COORD, &s.v[0], "dx") &&
                   r.number(-MAX_COORD, MAX_COORD, &s.v[1], "dy") && r.at_end();
        }
        if (how == "to") {
            s.what = op::mouse_to;
            return read_point(r, s) && r.at_end();
        }
        return r.fail("bad mouse step \"" + std::string(how) + "\"");
    }
    if (w == "click") {
        s.what = op::click;
        return read_point(r, s) && r.at_end();
    }
    if (w == "type") {
        s.what = op::type;
        // The rest of the line as it stands, inner blanks kept.
        if (!r.text(&s.text, "text")) return false;
        for (char c : s.text)
            if (c < ' ' || c > '~') return r.fail("only printable ASCII is typed");
        return true;
    }
    if (w == "wheel") {
        s.what = op::wheel;
        return r.number(-100, 100, &s.n, "notches") && r.at_end();
    }
    if (w == "expect") {
        s.what = op::expect;
        return read_condition(r, s);
    }
    if (w == "within") {
        s.what = op::within;
        return read_span(r, &s.time, 1) && read_condition(r, s);
    }
    if (w == "quit") {
        s.what = op::quit;
        return r.at_end();
    }
    return r.fail("unknown step \"" + std::string(w) + "\"");
}

// ---- running ----

void finish_fail(const step &s, const std::string &why) {
    // Reports the failure, marks the run as failed and asks the game to quit. The step list is
    // left in place, because s usually refers to an entry in it and the caller goes on using it
    // after this returns.
    char head[64];
    std::snprintf(head, sizeof head, "play script, line %d", s.line);
    std::fprintf(stderr, "%s (%s): %s\n", head, s.source.c_str(), why.c_str());
    console_printf("%s (%s): %s\n", head, s.source.c_str(), why.c_str());
    failed = true;
    at = steps.size();
    gameseq_set_state(GS_QUIT, true);
}

// Records that input was sent, so that play_script_do_frame synchronises the window at the end of
// the frame. Code that moves the pointer by another call has to set the flag itself.
void inject(uint32_t kind, uint32_t wparam, int32_t lparam = 0) {
    plat_window_inject(kind, wparam, lparam);
    injected = true;
}

// Worked out again at each use, so that a change of window or screen size between steps is taken
// into account.
plat_rect frame_shown() {
    int ww = 0, wh = 0;
    plat_window_size(&ww, &wh);
    return plat_fit_frame(ww, wh, gr_screen_width(), gr_screen_height());
}

void warp(int x, int y) {
    plat_window_warp_cursor(x, y);
    injected = true; // the motion it makes, if any
}

// Scripts give points in pixels of the game's frame, which may be scaled or offset within the
// window, so they are converted to window coordinates before the cursor is moved.
void pointer_to_frame_point(int x, int y) {
    int ax = 0, ay = 0;
    plat_frame_to_area(frame_shown(), gr_screen_width(), gr_screen_height(), x, y, &ax, &ay);
    warp(ax, ay);
}

// The pixel's colour as r, g, b; false when the frame cannot be read.
bool read_pixel(int x, int y, int rgb[3]) {
    uint8_t p[4] = {};
    switch (gr_read_pixels(x, y, 1, 1, p)) {
    case 7: // b, g, r, a
        rgb[0] = p[2], rgb[1] = p[1], rgb[2] = p[0];
        return true;
    case 3: { // 5-6-5
        // The two bytes are joined low byte first. Each field is then stretched to 0..255 so that
        // scripts can use one colour scale for every format: a 5-bit 31 becomes 255, and 16
        // becomes 16 * 255 / 31 = 131.
        unsigned v = p[0] | p[1] << 8;
        rgb[0] = (v >> 11 & 31) * 255 / 31, rgb[1] = (v >> 5 & 63) * 255 / 63;
        rgb[2] = (v & 31) * 255 / 31;
        return true;
    }
    case 5: { // 1-5-5-5
        unsigned v = p[0] | p[1] << 8;
        rgb[0] = (v >> 10 & 31) * 255 / 31, rgb[1] = (v >> 5 & 31) * 255 / 31;
        rgb[2] = (v & 31) * 255 / 31;
        return true;
    }
    case 4: { // 4-4-4-4
        unsigned v = p[0] | p[1] << 8;
        rgb[0] = (v >> 8 & 15) * 17, rgb[1] = (v >> 4 & 15) * 17, rgb[2] = (v & 15) * 17;
        return true;
    }
    default:
        return false;
    }
}

bool alive(const entity *e) {
    return !(e->object::flags & OF_DEAD) && !entity_is_dying(e) && e->life > 0.0f;
}

// The living entity of that name, else any so named, else null.
const entity *entity_named(const std::string &name) {
    // Names may be shared, so a living match is returned at once and a dead or dying one is only
    // remembered. A result that is not null may therefore still fail alive().
    const entity *any = nullptr;
    for (object *o = obj_type_first(OBJ_ENTITY); o; o = obj_type_next(o)) {
        if (str_icmp(o->name.c_str(), name.c_str()) != 0) continue;
        const entity *e = static_cast<const entity *>(o);
        if (alive(e)) return e;
        any = e;
    }
    return any;
}

bool watched_seen(const std::string &name) {
    for (const watched_name &n : watched)
        if (str_icmp(n.name.c_str(), name.c_str()) == 0) return n.seen;
    return false;
}

// Marks the watched entities alive now as seen.
void watch_entities() {
    for (watched_name &n : watched)
        if (!n.seen) {
            // Once set, seen stays set until the script is reset, which is what lets a dead check
            // pass after the entity has left the object list.
            const entity *e = entity_named(n.name);
            n.seen = e && alive(e);
        }
}

// Matches any part of the text, and case counts. A null text holds nothing.
bool contains(const char *text, const std::string &part) {
    return text && std::strstr(text, part.c_str()) != nullptr;
}

// Whether the condition itself holds; what was seen instead goes into seen.
bool seen_holds(const step &s, std::string *seen) {
    // Each case that returns false first describes what it found, for the failure report; on true,
    // seen is left untouched.
    switch (s.check) {
    case cond::hud: {
        const char *shown = hud_msg_shown();
        if (contains(shown, s.text)) return true;
        *seen = shown ? "the HUD shows \"" + std::string(shown) + "\"" : "the HUD shows no message";
        return false;
    }
    case cond::console:
        // Age 0 is the newest line. Lines printed before the step began count too, as long as they
        // are among those searched.
        for (int age = 0; age < CONSOLE_LINES_SEARCHED; ++age) {
            const char *line = console_ring_line(age, nullptr);
            if (!line) break;
            if (contains(line, s.text)) return true;
        }
        {
            const char *newest = console_ring_line(0, nullptr);
            *seen = newest
                        ? "no console line holds it; the newest is \"" + std::string(newest) + "\""
                        : "the console is empty";
        }
        return false;
    case cond::level: {
        // With no level loaded the name is empty and cannot match, as the parser refuses an empty
        // level name. The script may leave off the ".zql" ending.
        const char *name = level_is_loaded() ? level.current_file_name : "";
        if (str_icmp(name, s.text.c_str()) == 0 || str_icmp(name, (s.text + ".zql").c_str()) == 0)
            return true;
        *seen = name[0] ? "the level is \"" + std::string(name) + "\"" : "no level is loaded";
        return false;
    }
    case cond::state: {
        const int now = gameseq_get_state();
        if (now == s.n) return true;
        *seen = "the game is in state " + std::to_string(now);
        for (const state_name &n : state_names)
            if (n.state == now) *seen += std::string(" (") + n.name + ")";
        return false;
    }
    case cond::camera: {
        const camera *c = local_player ? local_player->camera : nullptr;
        if (c && c->mode == s.n) return true;
        const int m = c ? c->mode : -1;
        *seen = m >= 0 && m < static_cast<int>(std::size(camera_names))
                    ? std::string("the camera is ") + camera_names[m]
                    : "the player has no camera";
        return false;
    }
    case cond::movemode: {
        const entity *e = player_get_entity(local_player);
        // A missing body gives the mode "none", so "movemode none" holds while the player has no
        // body.
        const char *now = e ? movemode_name(entity_movemode_id(e)) : "none";
        if (str_icmp(now, s.text.c_str()) == 0) return true;
        *seen = e ? "the body moves in mode \"" + std::string(now) + "\"" : "there is no body";
        return false;
    }
    case cond::body_above: {
        const entity *e = player_get_entity(local_player);
        // Strictly above: a body exactly at the height fails. No body fails as well, which means
        // "not body above Y" holds without one.
        if (e && e->pos.y > s.height) return true;
        *seen = e ? "the body stands at " + std::to_string(e->pos.y) : "there is no body";
        return false;
    }
    case cond::alive:
    case cond::dead: {
        const entity *e = entity_named(s.text);
        // A dying entity counts as dead while it is still listed. One that is missing altogether
        // counts as dead only if it was seen alive earlier, so a misspelt name cannot pass a dead
        // check.
        const bool lives = e && alive(e);
        if (lives == (s.check == cond::alive)) {
            // Gone, or never seen: a name the run never saw alive is not dead.
            if (lives || e || watched_seen(s.text)) return true;
            *seen = "no entity named \"" + s.text + "\" has been seen alive";
            return false;
        }
        *seen = lives ? "it lives, with " + std::to_string(static_cast<int>(e->life)) + " life"
                : e   ? "it is dying"
                      : "no entity is named \"" + s.text + "\"";
        return false;
    }
    case cond::weapon: {
        const entity *e = local_player ? player_get_entity(local_player) : nullptr;
        const int w = e ? e->ai.weapon : -1;
        const char *held = w >= 0 && w < MAX_WEAPON_TYPES ? weapon_info_table[w].name.c_str() : "";
        // The weapon named must be held with no switch in progress, so a within step waits until
        // the change is complete.
        const bool switching = player_is_switching_weapon(local_player);
        if (str_icmp(held, s.text.c_str()) == 0 && !switching) return true;
        *seen = !e          ? "the player has no body"
                : !held[0]  ? "the player holds no weapon"
                : switching ? "the player is switching weapons, from \"" + std::string(held) + "\""
                            : "the player holds \"" + std::string(held) + "\"";
        return false;
    }
    case cond::pixel: {
        // The parser only limits points to MAX_COORD, because the frame's size is a matter of the
        // moment the check runs.
        if (s.v[0] >= gr_screen_width() || s.v[1] >= gr_screen_height()) {
            *seen = "the point is outside the " + std::to_string(gr_screen_width()) + " x " +
                    std::to_string(gr_screen_height()) + " frame";
            return false;
        }
        int c[3];
        if (!read_pixel(s.v[0], s.v[1], c)) {
            *seen = "the frame cannot be read";
            return false;
        }
        // Each channel is compared on its own: with 200 wanted and a tolerance of 10, values from
        // 190 to 210 pass, and one channel outside its range fails the check.
        bool near = true;
        for (int i = 0; i < 3; ++i)
            near &= std::abs(c[i] - s.v[2 + i]) <= s.v[5];
        if (near) return true;
        *seen = "it is (" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " +
                std::to_string(c[2]) + ")";
        return false;
    }
    }
    return false;
}

// Whether the step's condition, or its negation, holds; what was seen
// instead goes into seen.
bool holds(const step &s, std::string *seen) {
    if (!s.negate) return seen_holds(s, seen);
    // Under "not", the text seen_holds left behind is of no use, since the step has passed; the
    // failing case writes its own.
    if (!seen_holds(s, seen)) return true;
    *seen = "it holds";
    return false;
}

// Taps the key that types c, Shift held for a shifted character; false
// when no key types it.
bool type_char(char c) {
    // Takes the first key code that gives c, with or without Shift. Shift goes down before the key
    // and up after it, so that it covers this character and does not carry over to the next.
    for (int k = 1; k < 127; ++k) {
        const bool plain = key_to_ascii(k) == c;
        if (!plain && key_to_ascii(k | KEY_SHIFTED) != c) continue;
        if (!plain) inject(PLAT_MSG_KEY_DOWN, KEY_LSHIFT);
        inject(PLAT_MSG_KEY_DOWN, k);
        inject(PLAT_MSG_KEY_UP, k);
        if (!plain) inject(PLAT_MSG_KEY_UP, KEY_LSHIFT);
        return true;
    }
    return false;
}

void start_span(const span &t) {
    // A waiting step calls this every frame. Without this return the count or deadline would start
    // afresh each time and the step would never end.
    if (step_started) return;
    step_started = true;
    if (t.ms)
        timestamp_real_set(step_deadline, t.count);
    else
        step_left = t.count;
}

// Whether a wait's span has run out: a wait of n frames ends on the n-th
// frame after this one.
bool span_over(const span &t) {
    if (t.ms) return timestamp_real_elapsed(step_deadline);
    // For "wait 2" the tests see 2, 1 and 0, so the step ends two frames after it began. "wait 0"
    // ends at once, and the next step runs in the same frame.
    return step_left-- <= 0;
}

std::string span_text(const span &t) {
    if (!t.ms) return std::to_string(t.count) + " frames";
    char text[32];
    std::snprintf(text, sizeof text, "%g s", t.count / 1000.0);
    return text;
}

// Runs the step; false while it must wait for a later frame.
bool run_step(const step &s) {
    // Returning true lets the next step run in the same frame. A step that returns false is called
    // again next frame, and step_started tells it that it has already begun.
    switch (s.what) {
    case op::wait:
        start_span(s.time);
        return span_over(s.time);
    case op::send:
        // A tap or a click holds its key or button down for a frame, as a
        // hand does: the game sees it down at least once.
        if (!step_started) {
            step_started = true;
            inject(s.send[0], s.n);
            // Steps with a single message, such as press or up, are finished here. A tap or click
            // returns false and sends its second message on the next frame.
            return s.send[1] == PLAT_MSG_NONE;
        }
        inject(s.send[1], s.n);
        return true;
    case op::type: {
        // A character a frame: the key queue is short, and the console
        // takes one key a frame.
        if (!step_started) step_left = 0;
        step_started = true;
        // Index 0 is valid because the parser refuses an empty text. "ab" sends a and returns
        // false as 1 < 2, then sends b on the next frame and is done.
        const char c = s.text[step_left];
        if (!type_char(c)) finish_fail(s, std::string("no key types \"") + c + "\"");
        return ++step_left >= static_cast<int>(s.text.size());
    }
    case op::mouse_move:
        // As a hand moves it: in play the motion turns the view by all of
        // it, however far; in menus the pointer moves.
        plat_window_move_pointer(s.v[0], s.v[1]);
        // This move does not go through inject, so the flag is set by hand.
        injected = true;
        return true;
    case op::mouse_to:
        pointer_to_frame_point(s.v[0], s.v[1]);
        return true;
    case op::click:
        if (!step_started) {
            step_started = true;
            // The pointer moves before the button goes down, so that the press lands on the point.
            // The release follows on the next frame.
            pointer_to_frame_point(s.v[0], s.v[1]);
            inject(PLAT_MSG_MOUSE_DOWN, 0);
            return false;
        }
        inject(PLAT_MSG_MOUSE_UP, 0);
        return true;
    case op::wheel:
        // One notch is sent as 120, the usual unit of a wheel message, so "wheel -2" sends -240.
        inject(PLAT_MSG_MOUSE_WHEEL, 0, s.n * 120);
        return true;
    case op::expect: {
        std::string seen;
        if (!holds(s, &seen)) finish_fail(s, seen);
        return true;
    }
    case op::within: {
        start_span(s.time);
        std::string seen;
        // The condition is tested before the time limit, so one that comes true on the last
        // permitted frame still passes. With 3 frames the count falls to 2, 1 and 0, and the step
        // fails on the third check; a wait of 3 would last one frame longer.
        if (holds(s, &seen)) return true;
        // A frame count checks on that many frames, this one the first.
        if (!(s.time.ms ? timestamp_real_elapsed(step_deadline) : --step_left <= 0)) return false;
        finish_fail(s, "not within " + span_text(s.time) + (seen.empty() ? "" : ": " + seen));
        return true;
    }
    case op::quit:
        quit_asked = true;
        at = steps.size();
        gameseq_set_state(GS_QUIT, true);
        return true;
    }
    return true;
}

} // namespace

bool play_script_parse(const char *text, size_t size, std::string *error) {
    // Whatever script was loaded before is dropped first, even if the new one is then refused.
    play_script_reset();
    if (size > MAX_SCRIPT_BYTES) {
        if (error) *error = "the script is larger than 1 MB";
        return false;
    }
    std::string_view all(text, size);
    reader r;
    while (!all.empty()) {
        size_t end = all.find('\n');
        std::string_view line = all.substr(0, end);
        // The last line may lack a newline, and then end is npos. Adding 1 to that would wrap to
        // 0, remove nothing and loop for ever, so the whole remainder is removed instead.
        all.remove_prefix(end == std::string_view::npos ? all.size() : end + 1);
        // Blank and comment lines are counted too, so that reported numbers match the file.
        ++r.line;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // A # starts a comment anywhere in the line, even within text: "type a#b" types only the
        // a.
        if (size_t hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        // Names are later handed on as C strings, which would end silently at a zero byte.
        if (line.find('\0') != std::string_view::npos) {
            r.fail("a zero byte");
            break;
        }
        r.rest = line;
        r.skip_blank();
        if (r.rest.empty()) continue;
        if (steps.size() >= MAX_STEPS) {
            r.fail("more than " + std::to_string(MAX_STEPS) + " steps");
            break;
        }
        step s;
        s.line = r.line;
        s.source = std::string(r.rest);
        if (!read_step(r, s)) break;
        steps.push_back(std::move(s));
    }
    if (!r.error.empty()) {
        if (error) *error = r.error;
        // Steps read before the bad line are discarded, so no part of a refused script runs;
        // loaded is still false from the reset.
        steps.clear();
        watched.clear();
        return false;
    }
    loaded = true;
    return true;
}

bool play_script_load(const char *path) {
    std::FILE *fp = plat_fopen(path, "rb");
    if (!fp) {
        std::fprintf(stderr, "The play script %s cannot be read: %s.\n", path,
                     std::strerror(errno));
        return false;
    }
    std::string text;
    char buf[4096];
    size_t n;
    // Reading stops soon after the limit is passed, so a huge file is not held in memory. The text
    // is by then over the limit, and play_script_parse refuses it by its size.
    while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0 && text.size() <= MAX_SCRIPT_BYTES)
        text.append(buf, n);
    std::fclose(fp);
    std::string error;
    if (!play_script_parse(text.data(), text.size(), &error)) {
        std::fprintf(stderr, "The play script %s is refused: %s.\n", path, error.c_str());
        return false;
    }
    return true;
}

bool play_script_active() {
    return loaded && at < steps.size();
}

void play_script_do_frame() {
    if (!loaded) return;
    if (!focus_given) {
        // A headless window never gets the focus, and without it the game
        // idles a second a frame.
        focus_given = true;
        inject(PLAT_MSG_FOCUS_GAINED, 0);
        inject(PLAT_MSG_ACTIVATE, 1);
    }
    // Done before the steps and on every frame, including those spent waiting, so that an entity
    // which lives and goes during a wait is still noted.
    watch_entities();
    while (at < steps.size() && run_step(steps[at])) {
        step_started = false;
        // A failure or a quit step has already moved at to the end, and the test keeps it from
        // being pushed beyond.
        if (at < steps.size()) ++at;
    }
    if (injected) {
        // What the script pressed this frame is the game's before the next.
        injected = false;
        plat_window_sync();
    }
    if (at < steps.size()) return;
    if (!quit_asked && !failed) {
        // The end of the script ends the run.
        quit_asked = true;
        gameseq_set_state(GS_QUIT, true);
    }
}

int play_script_exit_code() {
    if (!loaded) return 0;
    if (failed) return PLAY_SCRIPT_FAILED;
    // The game closed while steps remained, for example because it left by its own menu. That
    // counts as a failure, reported with the line of the step it had reached.
    if (!quit_asked) {
        const int line = at < steps.size() ? steps[at].line : 0;
        std::fprintf(stderr, "play script, line %d: the game ended before the script did\n", line);
        return PLAY_SCRIPT_FAILED;
    }
    return 0;
}

void play_script_reset() {
    steps.clear();
    at = 0;
    loaded = failed = quit_asked = focus_given = step_started = injected = false;
    // The deadline needs no reset: with step_started false, start_span sets it before a timed step
    // reads it.
    step_left = 0;
    watched.clear();
}
