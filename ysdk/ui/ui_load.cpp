/*
 * Builds a dialog and its gadgets from a text table. The window loader opens the table, reads the
 * window's head, creates the window and then tries section after section until none fits; the
 * table must then hold its end mark. A section reader takes the shared head, creates its gadget,
 * attaches it and reads the remaining keys, and a container's reader loops over sections again
 * with itself as parent. Optional keys are tried in a fixed order, so a table has to list them in
 * that order. Errors go through parse_error, and the code relies on that call not returning.
 */
#include "ysdk/ui/ui_load.h"

#include "ysdk/bmpman/bmpman.h"
#include "ysdk/console/console.h"
#include "ysdk/input/key.h"
#include "ysdk/parse/parse.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/ui/ui.h"
#include "ysdk/ui/ui_button.h"
#include "ysdk/ui/ui_checkbox.h"
#include "ysdk/ui/ui_container.h"
#include "ysdk/ui/ui_inputbox.h"
#include "ysdk/ui/ui_listbox.h"
#include "ysdk/ui/ui_slider.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

constexpr int STRING_SIZE = 64; // 63 characters
constexpr int FILE_SIZE = 260;  // 259 characters
// The scratch buffer in read_rest has this size too, and its callers pass buffers of the same
// size; one passed a larger buffer would need that scratch buffer to grow with it.
constexpr int LINE_SIZE = 256;
constexpr int MAX_NESTING = 16;
// "+Id:" left out: a negative id takes an automatic one.
constexpr int AUTOMATIC_ID = -99998;

// Containers open at this moment, counted across the recursion. It is one plain int shared by all
// loads, so tables must not be loaded on several threads at once.
int nesting = 0;

// Counts a container while it is read, also when an error leaves it.
struct nested {
    // The check comes before the increment: when parse_error leaves the constructor the destructor
    // does not run, so the count must not have been raised yet. With 15 containers open the 16th
    // is accepted; the 17th finds nesting at 16 and is an error. This bounds the recursion from
    // read_section through ui_load_container and back.
    nested(parse_ctx &ctx) {
        if (nesting >= MAX_NESTING) {
            char what[64];
            std::snprintf(what, sizeof what, "containers nested at most %d deep", MAX_NESTING);
            parse_error(ctx, what);
        }
        ++nesting;
    }
    ~nested() { --nesting; }
    nested(const nested &) = delete;
    nested &operator=(const nested &) = delete;
};

// A quoted string that must fit size - 1 characters: a longer one is an
// error at its line.
void read_string(parse_ctx &ctx, char *out, int size) {
    if (parse_skip_white(ctx) != '"') parse_error(ctx, "a string in double quotes");
    // Measures the string ahead of the cursor without consuming it, so the error is reported where
    // the string starts. The count stops at the closing quote, a line end, a zero byte or the end
    // of the table. For a size of 64, 63 characters pass and 64 fail.
    const char *end = ctx.text + ctx.size;
    int n = 0;
    for (const char *p = ctx.cursor + 1; p < end && *p && *p != '"' && *p != '\r' && *p != '\n';
         ++p)
        ++n;
    if (n >= size) {
        char what[64];
        std::snprintf(what, sizeof what, "a string of at most %d characters", size - 1);
        parse_error(ctx, what);
    }
    parse_string(ctx, out, size, '"', '"');
}

int read_int(parse_ctx &ctx, const char *key) {
    parse_required(ctx, key);
    return parse_int(ctx);
}

// A number that must lie in lo..hi.
int read_int_in(parse_ctx &ctx, int lo, int hi, const char *what) {
    // Blanks are skipped before the position is saved, so that a value out of range is reported at
    // the number itself and not at the end of the line before it.
    parse_skip_white(ctx);
    const parse_pos at = parse_save_pos(ctx);
    const int v = parse_int(ctx);
    if (v < lo || v > hi) {
        parse_restore_pos(ctx, at);
        parse_error(ctx, what);
    }
    return v;
}

void read_pair(parse_ctx &ctx, int *a, int *b) {
    *a = parse_int(ctx);
    parse_required(ctx, ",");
    *b = parse_int(ctx);
}

// Zero is accepted for both numbers and a negative one is an error, unlike in read_pair, whose
// positions and offsets may be negative.
void read_size(parse_ctx &ctx, const char *key, int *w, int *h) {
    parse_required(ctx, key);
    *w = read_int_in(ctx, 0, INT32_MAX, "a size of 0 or more");
    parse_required(ctx, ",");
    *h = read_int_in(ctx, 0, INT32_MAX, "a size of 0 or more");
}

// The rest of the line, blanks at both ends dropped.
void read_rest(parse_ctx &ctx, char *out, int size) {
    out[0] = 0;
    // At the end of the table the result is an empty string and no error, so callers must cope
    // with an empty rest.
    if (parse_at_end(ctx)) return;
    if (!parse_read_line(ctx, out, size)) {
        char what[64];
        std::snprintf(what, sizeof what, "a line of at most %d characters", size - 1);
        parse_error(ctx, what);
    }
    // Trimming goes through a second buffer so that source and target do not overlap; the result
    // is then copied back into the caller's buffer.
    char trimmed[LINE_SIZE];
    str_trim_copy(trimmed, out);
    std::snprintf(out, static_cast<size_t>(size), "%s", trimmed);
}

// The head every section has: its name, "$Id:" and "$Position:" made
// relative to the parent.
struct head {
    char name[STRING_SIZE] = {};
    int id = 0, x = 0, y = 0, w = 0, h = 0;
};

// The name is optional and stays empty when no colon follows the section key. Width and height
// stay 0 here, because sections differ in the key they use for them; the section readers fill them
// in afterwards.
void read_head(ui_window &dialog, parse_ctx &ctx, ui_gadget *parent, head &out) {
    if (parse_optional(ctx, ":")) read_string(ctx, out.name, sizeof out.name);
    out.id = read_int(ctx, "$Id:");
    parse_required(ctx, "$Position:");
    read_pair(ctx, &out.x, &out.y);
    // Positions in the table share one coordinate space with the dialog, while gadgets are created
    // with offsets. In a dialog at x 100, a top-level gadget written at 140 gets x 40. The dialog
    // or parent must therefore already have its position when a child is read.
    out.x -= parent ? ui_gadget_get_x(*parent) : dialog.x;
    out.y -= parent ? ui_gadget_get_y(*parent) : dialog.y;
}

// Called after the gadget has been created in the dialog. With no parent it remains directly in
// the dialog and is just named. Radio buttons, slider arrows and list scroll bars skip this, as
// their create or attach calls take the parent themselves.
void place(ui_gadget &g, ui_gadget *parent, const head &hd) {
    if (parent) ui_gadget_attach(g, parent);
    ui_object_set_name(g, hd.name);
}

// "+Tooltip:" text, x offset, y offset [, extra].
void read_tooltip(parse_ctx &ctx, ui_gadget &g) {
    if (!parse_optional(ctx, "+Tooltip:")) return;
    char text[STRING_SIZE];
    read_string(ctx, text, sizeof text);
    int x = 0, y = 0;
    parse_required(ctx, ",");
    read_pair(ctx, &x, &y);
    // The fourth value is optional: without a second comma the gadget gets -1.
    const int extra = parse_optional(ctx, ",") ? parse_int(ctx) : -1;
    ui_gadget_set_tooltip(g, text, x, y, extra);
}

// "+Tooltip:" lines of a mask: text, mask id, x offset, y offset [, extra].
template <class F> void read_mask_tooltips(parse_ctx &ctx, F add) {
    while (parse_optional(ctx, "+Tooltip:")) {
        char text[STRING_SIZE];
        read_string(ctx, text, sizeof text);
        parse_required(ctx, ",");
        const int mask_id = parse_int(ctx);
        int x = 0, y = 0;
        parse_required(ctx, ",");
        read_pair(ctx, &x, &y);
        const int extra = parse_optional(ctx, ",") ? parse_int(ctx) : -1;
        add(text, mask_id, x, y, extra);
    }
}

void read_hotkeys(parse_ctx &ctx, ui_gadget &g) {
    for (int slot = 0;; ++slot) {
        // The position is taken before the key is consumed, so an error for a third line points at
        // that line. Slots 0 and 1 are filled in the order of the lines.
        parse_skip_white(ctx);
        const parse_pos at = parse_save_pos(ctx);
        if (!parse_optional(ctx, "+Hotkey:")) return;
        if (slot == 2) {
            parse_restore_pos(ctx, at);
            parse_error(ctx, "at most two \"+Hotkey:\" lines");
        }
        ui_gadget_set_hotkey(g, slot, ui_parse_hotkey(ctx));
    }
}

// A picture that cannot be loaded gives -1 instead of an error, so a missing file does not stop
// the dialog from loading.
bm_handle load_picture(const char *file) {
    return bm_can_load(file, -1) ? bm_load(file, -1, true) : -1;
}

// A file and, after a comma, the rest of the line as one name.
void read_file_and_name(parse_ctx &ctx, char *file, char *name) {
    read_string(ctx, file, FILE_SIZE);
    char rest[LINE_SIZE];
    read_rest(ctx, rest, sizeof rest);
    // The comma may be left out: the rest of the line is then the name as it stands. Both "a.pcx",
    // Normal and "a.pcx" Normal give the name Normal. The buffers passed in must hold FILE_SIZE
    // and LINE_SIZE characters.
    if (rest[0] != ',') {
        std::snprintf(name, LINE_SIZE, "%s", rest);
        return;
    }
    str_trim_copy(name, rest + 1);
}

// Compares without regard to case and returns the place in the list, or -1. Callers use the result
// directly as an array index or stored value, so the order of the names they pass matters and must
// not be changed for looks.
int index_of(const char *name, std::initializer_list<const char *> names) {
    int i = 0;
    for (const char *n : names) {
        if (str_icmp(n, name) == 0) return i;
        ++i;
    }
    return -1;
}

// A button's "+State bitmap:" or "+State anim:" line: one file, then after
// each comma a state name running to the next comma.
void read_button_state(parse_ctx &ctx, ui_button &b, bool anim) {
    // Saved before the file name is read, so that an error found later in the state names is
    // reported at the start of this line's value.
    const parse_pos line = parse_save_pos(ctx);
    char file[FILE_SIZE];
    read_string(ctx, file, sizeof file);
    char rest[LINE_SIZE];
    read_rest(ctx, rest, sizeof rest);
    // Eight slots for five states leave room for a state named twice; a ninth name on the line is
    // an error.
    ui_state_image *images[8];
    int n = 0;
    // At the top of each round p stands on a comma, or the line is malformed. For ", Normal,
    // Pressed" the first round takes Normal and moves p to the second comma, the next takes
    // Pressed and moves p to the terminating zero, which ends the loop. A trailing comma yields an
    // empty name and so an error, as does a blank between a name and the comma after it.
    for (const char *p = rest; *p;) {
        const char *name = p + 1;
        while (*name == ' ' || *name == '\t')
            ++name;
        const char *end = std::strchr(name, ',');
        const size_t len = end ? static_cast<size_t>(end - name) : std::strlen(name);
        char state[LINE_SIZE];
        std::snprintf(state, sizeof state, "%.*s", static_cast<int>(len), name);
        const int k =
            *p == ',' ? index_of(state, {"Normal", "Highlighted", "Pressed", "Disabled", "Drag"})
                      : -1;
        if (k < 0 || n == 8) {
            parse_restore_pos(ctx, line);
            parse_error(ctx, "a file, then state names out of Normal, Highlighted, Pressed, "
                             "Disabled and Drag after commas");
        }
        // Must stay in the order of the names given to index_of above, since k indexes both.
        ui_state_image *const looks[] = {&b.normal, &b.highlighted, &b.pressed, &b.disabled_image,
                                         &b.drag_image};
        images[n++] = looks[k];
        p = name + len;
    }
    // A file with no state names after it is accepted and has no effect; the picture is not even
    // loaded.
    if (!n) return;
    if (!anim) {
        // One handle serves the states named on this line, so the file is loaded a single time.
        const bm_handle h = load_picture(file);
        for (int i = 0; i < n; ++i)
            ui_state_image_set_bitmap(*images[i], h);
        return;
    }
    // Loaded once, for the first state; the others share it.
    if (!ui_state_image_load_anim(*images[0], file)) return;
    // Starts at 1 because the first image is the one that holds the loaded animation. If that load
    // fails, the function has returned already and the other states are left as they were.
    for (int i = 1; i < n; ++i)
        ui_state_image_share_anim(*images[i], *images[0]);
}

// Reads both free-standing buttons and the arrow buttons of a slider. With in_slider set the
// parent must be the slider and not null, as it is dereferenced.
ui_gadget *read_button(ui_window &dialog, parse_ctx &ctx, ui_gadget *parent, bool in_slider) {
    head hd;
    read_head(dialog, ctx, parent, hd);
    read_size(ctx, "$Size:", &hd.w, &hd.h);
    int32_t options = 0;
    if (parse_optional(ctx, "+Drag and drop")) options |= UI_BUTTON_DRAG_DROP;
    if (parse_optional(ctx, "+Repeats")) options |= UI_BUTTON_REPEATS;
    if (parse_optional(ctx, "+Always use face color")) options |= UI_BUTTON_ALWAYS_FACE;
    if (parse_optional(ctx, "+Use right mouse button")) options |= UI_BUTTON_RIGHT_BUTTON;
    auto *b = new ui_button;
    if (in_slider) {
        ui_button_create_in_slider(*b, *parent, hd.x, hd.y, hd.w, hd.h, hd.id, options, true);
        ui_object_set_name(*b, hd.name);
    } else {
        ui_button_create(*b, &dialog, hd.x, hd.y, hd.w, hd.h, hd.id, options, true);
        place(*b, parent, hd);
    }
    if (parse_optional(ctx, "+Text:")) {
        char text[STRING_SIZE];
        read_string(ctx, text, sizeof text);
        ui_button_set_text(*b, text);
    }
    if (parse_optional(ctx, "+Font:")) b->font = parse_int(ctx);
    read_hotkeys(ctx, *b);
    if (parse_optional(ctx, "+Hotspot:")) ui_gadget_set_hotspot(*b, parse_int(ctx));
    // Bitmap and animation lines may be mixed in any order here, unlike in a static's section,
    // where the bitmap lines come first.
    for (;;) {
        if (parse_optional(ctx, "+State bitmap:"))
            read_button_state(ctx, *b, false);
        else if (parse_optional(ctx, "+State anim:"))
            read_button_state(ctx, *b, true);
        else
            break;
    }
    read_tooltip(ctx, *b);
    return b;
}

// Check boxes and radio buttons share one table layout. With radio set the parent is dereferenced,
// so it must not be null; ui_load_radio_button checks this before calling.
ui_gadget *read_checkbox(ui_window &dialog, parse_ctx &ctx, ui_gadget *parent, bool radio) {
    head hd;
    read_head(dialog, ctx, parent, hd);
    int box_w = 0, box_h = 0;
    read_size(ctx, "$Box size:", &box_w, &box_h);
    parse_required(ctx, "$Label:");
    char label[STRING_SIZE];
    read_string(ctx, label, sizeof label);
    // For a radio button the key is not even tried, so it stays unread in the table and the keys
    // that follow will not match.
    const bool checked = !radio && parse_optional(ctx, "+Initially checked");
    const int font = parse_optional(ctx, "+Font:") ? parse_int(ctx) : -1;
    int label_x = 0, label_y = 0;
    if (parse_optional(ctx, "+Label offset:")) read_pair(ctx, &label_x, &label_y);
    ui_checkbox *c;
    if (radio) {
        auto *r = new ui_radio_button;
        ui_radio_button_create(*r, *parent, hd.x, hd.y, box_w, box_h, label, label_x, label_y, font,
                               hd.id, true);
        ui_object_set_name(*r, hd.name);
        c = r;
    } else {
        c = new ui_checkbox;
        ui_checkbox_create(*c, &dialog, hd.x, hd.y, box_w, box_h, label, label_x, label_y, font,
                           checked, hd.id, true);
        place(*c, parent, hd);
    }
    read_hotkeys(ctx, *c);
    while (parse_optional(ctx, "+State bitmap:")) {
        char file[FILE_SIZE], name[LINE_SIZE];
        read_file_and_name(ctx, file, name);
        // The index goes straight into bitmaps: 0 unchecked, 1 checked, 2 pressed, 3 disabled. A
        // line with an unknown state name is skipped without an error, whereas a button reports
        // one.
        const int k = index_of(name, {"Unchecked", "Checked", "Pressed", "Disabled"});
        if (k >= 0) c->bitmaps[k] = load_picture(file);
    }
    read_tooltip(ctx, *c);
    return c;
}

// Declared ahead because it and ui_load_container call each other.
bool read_section(ui_window &dialog, parse_ctx &ctx, ui_gadget *parent);

// Takes the rest of the line as the value and stores its place in the list: for Top, Center,
// Bottom the value Center stores 1. When the key is missing or the value is unknown, *out keeps
// what the gadget was created with.
void read_justification(parse_ctx &ctx, const char *key, std::initializer_list<const char *> names,
                        int32_t *out) {
    if (!parse_optional(ctx, key)) return;
    char value[LINE_SIZE];
    read_rest(ctx, value, sizeof value);
    const int k = index_of(value, names);
    if (k >= 0) *out = k;
}

// The slider's arrow buttons read from the file replace its own as its
// step buttons.
void read_arrow_buttons(ui_window &dialog, parse_ctx &ctx, ui_slider &s) {
    const char *first = s.horizontal ? "+Left button" : "+Up button";
    const char *second = s.horizontal ? "+Right button" : "+Down button";
    // Both buttons are required, since this runs once the look-ahead in read_slider has found the
    // first. The casts hold because read_button creates a ui_button on either path.
    parse_required(ctx, first);
    s.decrement = static_cast<ui_button *>(read_button(dialog, ctx, &s, true));
    parse_required(ctx, second);
    s.increment = static_cast<ui_button *>(read_button(dialog, ctx, &s, true));
}

// With a list given, the result is a scroll bar attached to that list; without one it is a free
// slider or scroll bar placed under parent. ui_load_listbox passes the list as both parent and
// list.
ui_gadget *read_slider(ui_window &dialog, parse_ctx &ctx, ui_gadget *parent, ui_listbox *list) {
    head hd;
    read_head(dialog, ctx, parent, hd);
    read_size(ctx, "$Size:", &hd.w, &hd.h);
    // Has no value on the error branch; the code below depends on parse_error not returning.
    bool horizontal;
    if (parse_optional(ctx, "$Horizontal"))
        horizontal = true;
    else if (parse_optional(ctx, "$Vertical"))
        horizontal = false;
    else
        parse_error(ctx, "\"$Horizontal\" or \"$Vertical\"");
    const int marker = read_int(ctx, "$Marker size:");
    const bool bar = parse_optional(ctx, "+Scrollbar");
    // These keys are consumed and their results dropped, so that the keys after them can still be
    // matched.
    parse_optional(ctx, "+Dot slider");
    parse_optional(ctx, "+No process");
    int positions = 1;
    if (parse_optional(ctx, "+Positions:"))
        positions = read_int_in(ctx, 1, INT32_MAX, "a number of positions of 1 or more");
    if (parse_optional(ctx, "+Marker bitmap:")) {
        char unused[STRING_SIZE];
        read_string(ctx, unused, sizeof unused);
    }
    const int start = parse_optional(ctx, "+Marker position:") ? parse_int(ctx) : 0;
    if (parse_optional(ctx, "+Background bitmap:")) {
        char unused[FILE_SIZE];
        read_string(ctx, unused, sizeof unused);
        if (parse_optional(ctx, ",")) read_string(ctx, unused, sizeof unused);
    }
    if (list && !bar) parse_error(ctx, "\"+Scrollbar\" for a list box's scroll bar");

    // Arrow buttons in the file ask the slider for room for them.
    const parse_pos here = parse_save_pos(ctx);
    // The slider must know about its arrows when it is created, yet their blocks come later in the
    // table. This looks ahead for the first one and then goes back. The search stops at the next
    // "#", so arrows in a following section are not taken for this slider's.
    const bool arrows = parse_skip_to(ctx, horizontal ? "+Left button" : "+Up button", "#");
    parse_restore_pos(ctx, here);
    const int32_t options = arrows ? UI_SLIDER_ARROWS : 0;

    ui_slider *s;
    if (list) {
        auto *b = new ui_scrollbar;
        // The attach call gets the direction, marker size, id and options. The position, size,
        // number of positions and marker position read above are not passed on for a list's bar.
        ui_scrollbar_attach(*b, *list, horizontal, marker, hd.id, options, true);
        ui_object_set_name(*b, hd.name);
        s = b;
    } else {
        // The create call and everything after it are the same for both types, so the choice is
        // made once, here.
        s = bar ? new ui_scrollbar : new ui_slider;
        ui_slider_create(*s, &dialog, hd.x, hd.y, hd.w, hd.h, horizontal, marker, positions, hd.id,
                         options, true);
        place(*s, parent, hd);
        s->position = start;
    }
    read_tooltip(ctx, *s);
    if (arrows) read_arrow_buttons(dialog, ctx, *s);
    return s;
}

} // namespace

// ---- section readers ----

ui_gadget *ui_load_button(ui_window &dialog, parse_ctx &ctx, ui_gadget *parent) {
    return read_button(dialog, ctx, parent, false);
}

ui_gadget *ui_load_checkbox(ui_window &dialog, parse_ctx &ctx, ui_gadget *parent) {
    return read_checkbox(dialog, ctx, parent, false);
}

ui_gadget *ui_load_radio_button(ui_window &dialog, parse_ctx &ctx, ui_gadget *parent) {
    // read_section does not offer this reader outside a container, so the check matters for code
    // that calls the function directly.
    if (!parent || parent->type != UI_TYPE_CONTAINER)
        parse_error(ctx, "a radio button inside a container");
    return read_checkbox(dialog, ctx, parent, true);
}

ui_gadget *ui_load_container(ui_window &dialog, parse_ctx &ctx, ui_gadget *parent) {
    // Held until the function returns, so it covers the whole inventory, including the containers
    // inside it.
    nested count(ctx);
    head hd;
    read_head(dialog, ctx, parent, hd);
    read_size(ctx, "$Size:", &hd.w, &hd.h);
    auto *c = new ui_container;
    ui_container_create(*c, &dialog, hd.x, hd.y, hd.w, hd.h, hd.id, 0, true);
    place(*c, parent, hd);
    if (parse_optional(ctx, "+Font:")) c->font = parse_int(ctx);
    if (parse_optional(ctx, "$Label:")) {
        char caption[STRING_SIZE];
        read_string(ctx, caption, sizeof caption);
        ui_container_set_caption(*c, caption);
    }
    if (parse_optional(ctx, "+Mask bitmap:")) {
        char file[FILE_SIZE];
        read_string(ctx, file, sizeof file);
        ui_container_set_mask_bitmap(*c, file);
        // Tooltip lines are tried just after a mask bitmap; without that key they are not read
        // here, as their ids refer to the mask.
        read_mask_tooltips(ctx, [c](const char *t, int id, int x, int y, int extra) {
            ui_container_add_tooltip(*c, t, id, x, y, extra);
        });
    }
    parse_required(ctx, "$Inventory start");
    // Children get this container as parent, so their positions become relative to it. The loop
    // ends at the first key that is no known section; if that is not the end mark, the required
    // key below reports it.
    while (read_section(dialog, ctx, c)) {
    }
    parse_required(ctx, "$Inventory end");
    return c;
}

ui_gadget *ui_load_inputbox(ui_window &dialog, parse_ctx &ctx, ui_gadget *parent) {
    head hd;
    read_head(dialog, ctx, parent, hd);
    read_size(ctx, "$Size:", &hd.w, &hd.h);
    int32_t options = 0;
    // Used unless the table gives another. After a colon the first character of the string is
    // taken; an empty string keeps the asterisk.
    char mask = '*';
    if (parse_optional(ctx, "+Ignore esc")) options |= UI_INPUT_IGNORE_ESC;
    if (parse_optional(ctx, "+No scroll")) options |= UI_INPUT_NO_SCROLL;
    if (parse_optional(ctx, "+Password")) {
        options |= UI_INPUT_PASSWORD;
        if (parse_optional(ctx, ":")) {
            char text[STRING_SIZE];
            read_string(ctx, text, sizeof text);
            if (text[0]) mask = text[0];
        }
    }
    auto *b = new ui_inputbox;
    ui_inputbox_create(*b, &dialog, hd.x, hd.y, hd.w, hd.h, hd.id, options, true);
    place(*b, parent, hd);
    b->mask_char = mask;
    // Handles both character set keys. A set the input box rejects is reported at its opening
    // quote, which is why the position is saved after the blanks.
    auto char_set = [&](const char *key, bool valid) {
        if (!parse_optional(ctx, key)) return;
        parse_skip_white(ctx);
        const parse_pos at = parse_save_pos(ctx);
        char chars[STRING_SIZE];
        read_string(ctx, chars, sizeof chars);
        if (!(valid ? ui_inputbox_set_valid_chars(*b, chars)
                    : ui_inputbox_set_invalid_chars(*b, chars))) {
            parse_restore_pos(ctx, at);
            parse_error(ctx, "a character set such as \"a-zA-Z0-9_\"");
        }
    };
    char_set("+Valid chars:", true);
    char_set("+Invalid chars:", false);
    if (parse_optional(ctx, "+Max text length:"))
        b->max_length =
            read_int_in(ctx, 0, UI_INPUT_TEXT_SIZE - 1, "a maximum text length from 0 to 255");
    while (parse_optional(ctx, "+State bitmap:")) {
        char file[FILE_SIZE], name[LINE_SIZE];
        read_file_and_name(ctx, file, name);
        const int k = index_of(name, {"Normal", "Disabled"});
        if (k >= 0) (k ? b->disabled_bitmap : b->normal_bitmap) = load_picture(file);
    }
    if (parse_optional(ctx, "+Margin:")) b->margin = parse_int(ctx);
    if (parse_optional(ctx, "+Text:")) {
        parse_skip_white(ctx);
        const parse_pos at = parse_save_pos(ctx);
        char text[STRING_SIZE];
        read_string(ctx, text, sizeof text);
        // The maximum length and the character sets are read before this, so they are in place
        // when the text is set. Moving the text ahead of them would set it under the box's initial
        // limits.
        if (!ui_inputbox_set_text(*b, text)) {
            parse_restore_pos(ctx, at);
            parse_error(ctx, "a text no longer than the maximum text length");
        }
    }
    if (parse_optional(ctx, "+Font:")) b->font = parse_int(ctx);
    if (parse_optional(ctx, "+Text y offset:")) b->text_y_offset = parse_int(ctx);
    read_justification(ctx, "+Vertical justification:", {"Top", "Center", "Bottom"},
                       &b->vertical_justification);
    if (parse_optional(ctx, "+Cursor bitmap:")) {
        char file[FILE_SIZE];
        read_string(ctx, file, sizeof file);
        b->cursor_bitmap = load_picture(file);
    }
    if (parse_optional(ctx, "+Cursor anim:")) {
        char file[FILE_SIZE];
        read_string(ctx, file, sizeof file);
        ui_inputbox_set_cursor_anim(*b, file);
    }
    if (parse_optional(ctx, "+Cursor size:")) read_pair(ctx, &b->cursor_width, &b->cursor_height);
    if (parse_optional(ctx, "+Cursor y offset:")) b->cursor_y_offset = parse_int(ctx);
    read_tooltip(ctx, *b);
    return b;
}

ui_gadget *ui_load_listbox(ui_window &dialog, parse_ctx &ctx, ui_gadget *parent) {
    head hd;
    read_head(dialog, ctx, parent, hd);
    read_size(ctx, "$Size:", &hd.w, &hd.h);
    parse_required(ctx, "$Content size:");
    // The first number is the wrap width, where 0 stands for the view width. The second, after a
    // comma, is the maximum height; left out, it is 0 and there is no maximum.
    const int wrap = parse_int(ctx);
    const int most = parse_optional(ctx, ",") ? parse_int(ctx) : 0;
    int32_t options = 0;
    static const struct {
        const char *key;
        int32_t bit;
    } flags[] = {{"+Allow wrap", UI_LIST_WRAP},
                 {"+Sort entries", UI_LIST_SORTED},
                 {"+No select", UI_LIST_NO_SELECT},
                 {"+Scroll by entry", UI_LIST_SCROLL_BY_ENTRY},
                 {"+Scroll by pixels", UI_LIST_SCROLL_BY_PIXELS},
                 {"+Align view with bottom", UI_LIST_ALIGN_BOTTOM},
                 {"+No background", UI_LIST_NO_BACKGROUND},
                 {"+Mouseover highlights", UI_LIST_MOUSEOVER},
                 {"+Preallocated text", UI_LIST_PREALLOCATED}};
    // The keys are tried once each in the order of the table above, so the dialog file must list
    // them in that order too.
    for (const auto &f : flags)
        if (parse_optional(ctx, f.key)) options |= f.bit;
    // "Both" asks for the vertical bar alone.
    if (parse_optional(ctx, "+Add horizontal scrollbar"))
        options |= UI_LIST_HORIZONTAL_BAR;
    else if (parse_optional(ctx, "+Add vertical scrollbar") ||
             parse_optional(ctx, "+Add both scrollbars"))
        options |= UI_LIST_VERTICAL_BAR;
    auto *l = new ui_listbox;
    ui_listbox_create(*l, &dialog, hd.x, hd.y, hd.w, hd.h, wrap, most, hd.id, options, true);
    place(*l, parent, hd);
    if (parse_optional(ctx, "+Entry spacing:")) l->entry_spacing = parse_int(ctx);
    if (parse_optional(ctx, "+Margin:")) l->margin = parse_int(ctx);
    if (parse_optional(ctx, "+Vertical margin:")) l->vertical_margin = parse_int(ctx);
    if (parse_optional(ctx, "+Background bitmap:")) {
        char file[FILE_SIZE];
        read_string(ctx, file, sizeof file);
        l->background = load_picture(file);
    }
    read_tooltip(ctx, *l);
    // A horizontal bar must come before a vertical one in the table. The bars are attached to the
    // list by read_slider, so the returned pointers are not needed.
    if (parse_optional(ctx, "+Horizontal scrollbar")) read_slider(dialog, ctx, l, l);
    if (parse_optional(ctx, "+Vertical scrollbar")) read_slider(dialog, ctx, l, l);
    // Spacing and margins were written straight into the fields after creation, so the layout has
    // to be computed again before the list is handed back.
    ui_listbox_layout(*l);
    return l;
}

ui_gadget *ui_load_slider(ui_window &dialog, parse_ctx &ctx, ui_gadget *parent) {
    return read_slider(dialog, ctx, parent, nullptr);
}

ui_gadget *ui_load_static(ui_window &dialog, parse_ctx &ctx, ui_gadget *parent) {
    head hd;
    read_head(dialog, ctx, parent, hd);
    read_size(ctx, "$Size:", &hd.w, &hd.h);
    auto *s = new ui_static;
    ui_static_create(*s, &dialog, hd.x, hd.y, hd.w, hd.h, hd.id, true);
    place(*s, parent, hd);
    read_justification(ctx, "+Horizontal justification:", {"Left", "Center", "Right"},
                       &s->h_justification);
    read_justification(ctx, "+Vertical justification:", {"Top", "Center", "Bottom"},
                       &s->v_justification);
    if (parse_optional(ctx, "+Font:")) s->font = parse_int(ctx);
    if (parse_optional(ctx, "+Text:")) {
        char text[STRING_SIZE];
        read_string(ctx, text, sizeof text);
        ui_static_set_text(*s, text);
    }
    if (parse_optional(ctx, "+Text x position:")) s->text_x = parse_int(ctx);
    if (parse_optional(ctx, "+Text y position:")) s->text_y = parse_int(ctx);
    // Two passes: first the bitmap lines, then the animation lines. A bitmap line after an
    // animation line is not read here. Lines with an unknown state name are skipped; k is 0 for
    // normal and 1 for disabled.
    for (const bool anim : {false, true})
        while (parse_optional(ctx, anim ? "+State anim:" : "+State bitmap:")) {
            char file[FILE_SIZE], name[LINE_SIZE];
            read_file_and_name(ctx, file, name);
            const int k = index_of(name, {"Normal", "Disabled"});
            if (k < 0) continue;
            if (anim)
                ui_static_set_anim(*s, k, file);
            else
                ui_static_set_bitmap(*s, k, file);
        }
    read_tooltip(ctx, *s);
    return s;
}

namespace {

// Reads one section if the next key names one and returns true; otherwise it leaves the key for
// the caller and returns false. A radio button at the top level is not matched, so the window
// loader stops at it and reports the missing end mark.
bool read_section(ui_window &dialog, parse_ctx &ctx, ui_gadget *parent) {
    using reader = ui_gadget *(*)(ui_window &, parse_ctx &, ui_gadget *);
    static const struct {
        const char *key;
        reader read;
        bool in_container_only;
    } sections[] = {
        {"#Button", ui_load_button, false},       {"#Checkbox", ui_load_checkbox, false},
        {"#Container", ui_load_container, false}, {"#Inputbox", ui_load_inputbox, false},
        {"#Listbox", ui_load_listbox, false},     {"#Radio button", ui_load_radio_button, true},
        {"#Slider", ui_load_slider, false},       {"#Static", ui_load_static, false}};
    const bool in_container = parent && parent->type == UI_TYPE_CONTAINER;
    for (const auto &s : sections)
        if ((in_container || !s.in_container_only) && parse_optional(ctx, s.key)) {
            s.read(dialog, ctx, parent);
            return true;
        }
    return false;
}

} // namespace

// Strips modifiers from the front of the line, in any order and without regard to case, and looks
// up what is left as the key name. A modifier counts when a plus sign follows it, with blanks
// allowed around the sign; otherwise the word stays part of the key name.
int ui_parse_hotkey(parse_ctx &ctx) {
    char line[LINE_SIZE];
    read_rest(ctx, line, sizeof line);
    const char *p = line;
    int bits = 0;
    static const struct {
        const char *name;
        int bit;
    } modifiers[] = {{"Ctrl", KEY_CTRLED}, {"Shift", KEY_SHIFTED}, {"Alt", KEY_ALTED}};
    // Passes repeat until one strips nothing. "Shift+Ctrl+F1" loses Shift in the first pass and
    // Ctrl in the second, as Ctrl is tried before Shift; the third pass finds nothing and F1
    // remains.
    for (bool more = true; more;) {
        more = false;
        for (const auto &m : modifiers) {
            const size_t n = std::strlen(m.name);
            if (str_nicmp(p, m.name, n) != 0) continue;
            const char *q = p + n;
            while (*q == ' ' || *q == '\t')
                ++q;
            if (*q != '+') continue;
            ++q;
            while (*q == ' ' || *q == '\t')
                ++q;
            p = q;
            bits |= m.bit;
            more = true;
        }
    }
    return key_find_name(p) + bits;
}

// Returns false when the table cannot be opened, in which case the dialog is left untouched.
// Mistakes inside the table are reported by parse_error instead.
bool ui_window_load(ui_window &dialog, const char *file, int path_type) {
    parse_ctx ctx;
    if (parse_open(ctx, file, path_type) != 0) {
        console_printf("unable to open UI table file \"%s\"\n", file ? file : "");
        return false;
    }
    int x = 0, y = 0, w = 0, h = 0;
    parse_required(ctx, "$Position:");
    read_pair(ctx, &x, &y);
    read_size(ctx, "$Size:", &w, &h);
    char name[STRING_SIZE] = {};
    if (parse_optional(ctx, "+Name:")) read_string(ctx, name, sizeof name);
    const int id = parse_optional(ctx, "+Id:") ? parse_int(ctx) : AUTOMATIC_ID;
    int32_t flags = UI_WINDOW_FLAT;
    if (parse_optional(ctx, "+Modal dialog")) flags |= UI_WINDOW_MODAL;
    if (parse_optional(ctx, "+Modeless dialog")) flags |= UI_WINDOW_MODELESS;
    if (parse_optional(ctx, "+Allow arrows")) flags |= UI_WINDOW_ALLOW_ARROWS;
    if (parse_optional(ctx, "+Allow wrap")) flags |= UI_WINDOW_ALLOW_WRAP;
    if (parse_optional(ctx, "+Always a selection")) flags |= UI_WINDOW_ALWAYS_SELECTION;
    // The window has to exist before its sections are read: read_head subtracts its position and
    // the gadgets are created inside it.
    ui_window_create(dialog, x, y, w, h, id, flags);
    ui_object_set_name(dialog, name);
    if (parse_optional(ctx, "+Background bitmap:")) {
        // The window's own picture names are limited to 63 characters, while the picture files of
        // its gadgets may have up to 259.
        char file_name[STRING_SIZE];
        read_string(ctx, file_name, sizeof file_name);
        ui_window_set_background_bitmap(dialog, file_name);
    }
    if (parse_optional(ctx, "+Mask bitmap:")) {
        char file_name[STRING_SIZE];
        read_string(ctx, file_name, sizeof file_name);
        ui_window_set_mask_bitmap(dialog, file_name);
        read_mask_tooltips(ctx, [&dialog](const char *t, int mid, int tx, int ty, int extra) {
            ui_window_add_tooltip(dialog, t, mid, tx, ty, extra);
        });
    }
    while (read_section(dialog, ctx, nullptr)) {
    }
    parse_required(ctx, "#End");
    return true;
}
