/*
 * Implements a scrolling list of wrapped text entries. Entries hang in a circular ring whose
 * sentinel lies in the list box. layout_entry breaks one entry into lines, and content_layout then
 * stacks the entries, giving each its content y and updating the content size and scroll bars.
 * Scrolling requests end in a stored offset that is clamped and, unless scrolling by pixels,
 * snapped to a line or entry edge; bottom aligned lists snap the view's lower edge instead of its
 * upper one. Input and drawing both refresh marked entries first, then work from these positions.
 */
#include "ysdk/ui/ui_listbox.h"

#include "ysdk/containers/ring.h"
#include "ysdk/gr/gr_font.h"
#include "ysdk/input/key.h"
#include "ysdk/input/mouse.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/ui/ui.h"
#include "ysdk/ui/ui_button.h"
#include "ysdk/ui/ui_slider.h"
#include "ysdk/ui/ui_window.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

// ---- entries ----

void ui_list_entry::set_text(const char *t) {
    // Keeps the caller's pointer without copying, so the text must outlive its use by the entry.
    // The mark makes the next input or drawing pass lay it out again.
    text = t ? t : "";
    relayout = true;
}

// Copies the text into the entry, so the caller may free its own. The longest text kept has
// UI_LIST_TEXT_SIZE - 2 characters; a longer one is replaced by the fixed message.
void ui_list_text_entry::set_text(const char *t) {
    if (!t) t = "";
    if (std::strlen(t) >= UI_LIST_TEXT_SIZE - 1)
        std::snprintf(own, sizeof own, "%s", "text too long for pc version");
    else
        std::snprintf(own, sizeof own, "%s", t);
    text = own;
    relayout = true;
}

namespace {

using entry = ui_list_entry;

// The line width used when wrapping is off, meant to exceed any real text.
constexpr int NO_WRAP = 999999;

int line_height(const entry &e) {
    return gr_get_font_height(e.font) + e.line_spacing;
}

int font_height(const entry &e) {
    return gr_get_font_height(e.font);
}

int bottom(const entry &e) {
    return e.y + e.height;
}

// The ring ends at the sentinel, which is no real entry. This and the next three helpers turn it
// into null, so loops can simply run until null.
entry *first(const ui_listbox &l) {
    return l.entries.next != &l.entries ? l.entries.next : nullptr;
}

entry *last(const ui_listbox &l) {
    return l.entries.prev != &l.entries ? l.entries.prev : nullptr;
}

entry *after(const ui_listbox &l, const entry *e) {
    return e && e->next != &l.entries ? e->next : nullptr;
}

entry *before(const ui_listbox &l, const entry *e) {
    return e && e->prev != &l.entries ? e->prev : nullptr;
}

bool aligned_bottom(const ui_listbox &l) {
    return l.options & UI_LIST_ALIGN_BOTTOM;
}

bool by_entry(const ui_listbox &l) {
    return l.options & UI_LIST_SCROLL_BY_ENTRY;
}

// The view is the box less its margins on both sides; a width of 100 with margin 2 shows 96 pixels
// of content.
int vw(const ui_listbox &l) {
    return l.w - 2 * l.margin;
}

int vh(const ui_listbox &l) {
    return l.h - 2 * l.vertical_margin;
}

// A wrap_width of zero means wrapping at the view's width.
int wrap_of(const ui_listbox &l) {
    if (!(l.options & UI_LIST_WRAP)) return NO_WRAP;
    return l.wrap_width ? l.wrap_width : vw(l);
}

// Breaks the text into lines at word boundaries; view_y is the entry's top
// in the view, for the caller's line width function.
void layout_entry(entry &e, int wrap, ui_list_line_width width_of, int view_y) {
    // Fills the line table with offsets into the text, along with width, height and line count. It
    // does not move the entry or its neighbours; content_layout does that.
    const int lh = line_height(e);
    const char *text = e.text ? e.text : "";
    const char *p = text;
    int x = e.first_indent, y = view_y, n = 0;
    e.width = 0;
    // An empty text still takes one line.
    do {
        int limit = wrap;
        // The caller's function may set a width for each line by its position in the view; zero
        // keeps the normal wrap.
        if (width_of)
            if (int f = width_of(y, lh)) limit = f;
        int lengths[2] = {}, starts[2] = {};
        // Two lines are asked for although one is stored: the second one's start tells where the
        // next round begins, and fewer than two means the text is done.
        const int got = gr_split_string(lengths, starts, p, limit - x, 2, 0, e.font);
        // starts counts from p, while line_start counts from the beginning of the text.
        const int start = static_cast<int>(p - text) + (got ? starts[0] : 0);
        const int len = got ? lengths[0] : 0;
        e.line_start[n] = start;
        e.line_length[n] = len;
        int lw = 0;
        if (len) gr_get_string_size(&lw, nullptr, text + start, len, e.font);
        // The indent belongs to the width, so horizontal scrolling can reach the line's end.
        e.width = std::max(e.width, lw + x);
        ++n;
        y += lh;
        x = e.other_indent;
        if (got < 2) break;
        p += starts[1];
    } while (n < UI_LIST_ENTRY_MAX_LINES);
    e.lines = n;
    // The last line carries no spacing: three lines of font height 10 and spacing 2 take 3 * 12 -
    // 2 = 34.
    e.height = n * lh - e.line_spacing;
    e.relayout = false;
}

// Refreshes only the marked entries' own lines and sizes. Their y, the entries below and the
// content size wait for content_layout.
void layout_marked(ui_listbox &l) {
    for (entry *e = first(l); e; e = after(l, e))
        if (e->relayout) {
            layout_entry(*e, wrap_of(l), l.line_width, e->y - l.scroll_y);
            // The mark stays: callers' entries may change under it.
            e->relayout = true;
        }
}

void update_bars(ui_listbox &l) {
    if (l.vbar) {
        // The view size is passed on only when it differs from what the bar already has.
        if (l.vbar->view != vh(l)) ui_scrollbar_set_view(*l.vbar, vh(l));
        ui_scrollbar_set_content(*l.vbar, l.content_height);
    }
    if (l.hbar) {
        if (l.hbar->view != vw(l)) ui_scrollbar_set_view(*l.hbar, vw(l));
        ui_scrollbar_set_content(*l.hbar, l.content_width);
    }
}

// Heights must be up to date before this runs. Entries 10 and 20 high with spacing 2 get y 0 and
// 12, and the content height is 32.
void content_layout(ui_listbox &l) {
    int y = 0, width = 0;
    for (entry *e = first(l); e; e = after(l, e)) {
        e->y = y;
        y += e->height + l.entry_spacing;
        width = std::max(width, e->width);
    }
    if (l.wrap_width) width = std::min(width, l.wrap_width);
    l.content_width = width;
    // Takes off the spacing added after the last entry; an empty list has height 0.
    l.content_height = first(l) ? y - l.entry_spacing : 0;
    update_bars(l);
}

// A bar is disabled while the whole content fits the view in its direction.
void enable_bars(ui_listbox &l) {
    if (l.vbar) ui_object_set_disabled(*l.vbar, l.content_height <= vh(l));
    if (l.hbar) ui_object_set_disabled(*l.hbar, l.content_width <= vw(l));
}

// The entry at a content y: the one holding it, or with nearest the first
// that ends below it.
entry *entry_at(const ui_listbox &l, int y, bool nearest) {
    // Beyond the content there is no entry, even with nearest, so callers must handle null.
    if (!first(l) || y >= l.content_height) return nullptr;
    if (y < 0) return nearest ? first(l) : nullptr;
    // With entries at 0 to 10 and 12 to 32, y 11 lies in the gap: an exact search finds nothing,
    // nearest gives the second entry.
    for (entry *e = first(l); e; e = after(l, e))
        if (nearest ? bottom(*e) > y : e->y <= y && y < bottom(*e)) return e;
    return nullptr;
}

// The last entry that starts at or above y: the one holding y, or whose
// spacing below holds it.
entry *entry_over(const ui_listbox &l, int y) {
    entry *found = nullptr;
    for (entry *e = first(l); e && e->y <= y; e = after(l, e))
        found = e;
    // Null when y lies above the first entry or the list is empty.
    return found;
}

// An entry taller than the view can never pass this test.
bool fully_visible(const ui_listbox &l, const entry &e) {
    return e.y >= l.scroll_y && l.scroll_y + vh(l) >= bottom(e);
}

bool partly_visible(const ui_listbox &l, const entry &e) {
    return l.scroll_y < bottom(e) && l.scroll_y + vh(l) > e.y;
}

// With content 30 high and a view of 100, hi is -70. A top aligned list gets 0; a bottom aligned
// one keeps -70, which draws the content 70 pixels further down.
int clamp_y(const ui_listbox &l, int s) {
    const int hi = l.content_height - vh(l);
    s = std::max(std::min(s, hi), 0);
    // Bottom aligned, a short list sits at the view's bottom.
    if (aligned_bottom(l)) s = std::min(s, hi);
    return s;
}

// Rounds the offset up to the next place where an entry or, unless scrolling by entry, a line
// starts. The list must not be empty.
int snap_top(const ui_listbox &l, int s) {
    entry *e = first(l);
    while (e && e->y < s)
        e = after(l, e);
    if (!e) return last(l)->y;
    if (by_entry(l) || e == first(l)) return e->y;
    // The entry before e starts above s, but one of its later lines may start at or below s: with
    // y 0, three lines and a line height of 12, s 13 becomes 24.
    const entry *p = before(l, e);
    const int lh = line_height(*p);
    for (int i = 0; i < p->lines; ++i)
        if (p->y + i * lh >= s) return p->y + i * lh;
    return e->y;
}

// Moves the offset so that an entry or line ends exactly at the view's lower edge, leaving no cut
// line there. The list must not be empty.
int snap_bottom(const ui_listbox &l, int s) {
    const int view_end = s + vh(l);
    entry *e = first(l);
    while (e && bottom(*e) <= view_end)
        e = after(l, e);
    if (!e) return bottom(*last(l)) - vh(l);
    if (e == first(l)) return e->y + font_height(*e) - vh(l);
    if (by_entry(l)) return bottom(*before(l, e)) - vh(l);
    const int lh = line_height(*e);
    int best = -1;
    // Looks for the last line of e that still ends inside the view. With view height 50, s 10, e
    // at 40, font height 10 and line height 12, the ends are 50 and 62 against 60, so the result
    // is 0.
    for (int i = 0; i < e->lines; ++i) {
        const int end = e->y + font_height(*e) + i * lh;
        if (end > view_end) break;
        best = end;
    }
    if (best >= 0) return best - vh(l);
    return bottom(*before(l, e)) - vh(l);
}

// The bar's marker must follow each change, because scroll_bar_step takes any difference between
// the two as a move by the user.
void store_y(ui_listbox &l, int s) {
    l.scroll_y = s;
    if (l.vbar) l.vbar->position = s;
}

// The first line of e that ends beyond y (rounded up), as its bottom.
int line_end_beyond(const entry &e, int y) {
    const int lh = line_height(e), fh = font_height(e);
    for (int i = 0; i < e.lines; ++i)
        if (e.y + fh + i * lh > y) return e.y + fh + i * lh;
    return bottom(e);
}

// The selection is stored before the event, so a handler already sees the new entry.
void select_event(ui_listbox &l, entry *e) {
    l.selected = e;
    l.send_event(UI_EVENT_SELECTION_CHANGED, UI_PARAM_ID);
}

// Scrolls by the shorter way: an entry above the view goes to its top, one below to its bottom. An
// entry already inside causes no scrolling.
void scroll_into_view(ui_listbox &l, const entry &e) {
    if (e.y < l.scroll_y)
        ui_listbox_set_scroll_y(l, e.y, false);
    else if (bottom(e) > l.scroll_y + vh(l))
        ui_listbox_set_scroll_y(l, bottom(e) - vh(l), false);
}

// The entry at the view's top, or bottom aligned at its last row.
entry *entry_at_edge(const ui_listbox &l) {
    return entry_at(l, aligned_bottom(l) ? l.scroll_y + vh(l) - 1 : l.scroll_y, true);
}

// A list without selection scrolls instead. Otherwise the selection moves up one, stopping at the
// first entry; with none selected it starts at the view's edge.
void previous_entry(ui_listbox &l) {
    if (l.options & UI_LIST_NO_SELECT) {
        ui_listbox_line_up(l);
        return;
    }
    if (!first(l) || l.selected == first(l)) return;
    entry *e = l.selected ? before(l, l.selected) : entry_at_edge(l);
    if (!e) return;
    if (!fully_visible(l, *e)) ui_listbox_set_scroll_y(l, e->y, false);
    select_event(l, e);
}

void next_entry(ui_listbox &l) {
    if (l.options & UI_LIST_NO_SELECT) {
        ui_listbox_line_down(l);
        return;
    }
    if (!first(l) || l.selected == last(l)) return;
    entry *e = l.selected ? after(l, l.selected) : entry_at_edge(l);
    if (!e) return;
    // Coming from above, the new entry is brought in at the view's bottom, the mirror of
    // previous_entry.
    if (!fully_visible(l, *e)) ui_listbox_set_scroll_y(l, bottom(*e) - vh(l), false);
    select_event(l, e);
}

void page_up_key(ui_listbox &l) {
    if (!first(l)) return;
    entry *sel = l.selected;
    if (!sel) {
        ui_listbox_page_up(l);
        return;
    }
    // The view pages only when the selection is in sight; otherwise just the selection moves, by
    // one view height. From y 200 with a view of 80 it looks for the entry at 120.
    if (partly_visible(l, *sel)) ui_listbox_page_up(l);
    entry *e = entry_at(l, std::max(0, sel->y - vh(l)), true);
    if (e && e != sel) select_event(l, e);
}

void page_down_key(ui_listbox &l) {
    if (!first(l)) return;
    entry *sel = l.selected;
    if (!sel) {
        ui_listbox_page_down(l);
        return;
    }
    if (partly_visible(l, *sel)) ui_listbox_page_down(l);
    // One view height below the top of an entry taller than the view is still that entry, so the
    // next one is taken directly. The limit of content_height - 1 keeps entry_at from returning
    // null past the end.
    entry *e = vh(l) >= sel->height
                   ? entry_at(l, std::min(l.content_height - 1, sel->y + vh(l)), true)
                   : after(l, sel);
    if (e && e != sel) select_event(l, e);
}

bool clicked(ui_button *b) {
    return b && ui_button_was_clicked(*b);
}

// The bars' arrow buttons scroll by lines or steps; a marker the user moved
// scrolls to where it was put.
void scroll_bar_step(ui_listbox &l) {
    if (ui_scrollbar *b = l.hbar) {
        if (clicked(b->increment)) {
            ui_listbox_set_scroll_x(l, l.scroll_x + l.scroll_step);
            // An arrow click on the horizontal bar ends the step, so the vertical bar is not
            // looked at in this call.
            return;
        }
        if (clicked(b->decrement)) {
            ui_listbox_set_scroll_x(l, l.scroll_x - l.scroll_step);
            return;
        }
        // Both scroll setters write the marker back, so this differs only when the marker was
        // moved from outside them.
        if (b->position != l.scroll_x) ui_listbox_set_scroll_x(l, b->position);
    }
    if (ui_scrollbar *b = l.vbar) {
        if (clicked(b->increment))
            ui_listbox_line_down(l);
        else if (clicked(b->decrement))
            ui_listbox_line_up(l);
        else if (b->position != l.scroll_y)
            ui_listbox_set_scroll_y(l, b->position, false);
    }
}

// Collects typed characters and selects the first entry that begins with them. Letters that match
// nothing stay in the buffer until backspace, enter or a long enough pause clears them.
void type_ahead_key(ui_listbox &l, int key) {
    if (key == KEY_BACKSP || key == KEY_ENTER) {
        l.type_ahead_length = 0;
        l.type_ahead[0] = 0;
        return;
    }
    if (!key || l.type_ahead_length >= UI_LIST_TYPE_AHEAD_SIZE - 1) return;
    // Shift is dropped because the comparison below lowers only the entry's text, not the typed
    // characters.
    const int c = key_to_ascii(key & ~KEY_SHIFTED);
    if (c == 255 || c <= 0) return;
    l.type_ahead[l.type_ahead_length++] = static_cast<char>(c);
    l.type_ahead[l.type_ahead_length] = 0;
    // Each accepted character restarts the pause that process_input measures.
    timestamp_real_set(l.type_ahead_timer, 0);
    for (entry *e = first(l); e; e = after(l, e)) {
        const char *t = e->text;
        int i = 0;
        while (i < l.type_ahead_length && t[i] &&
               std::tolower(static_cast<unsigned char>(t[i])) ==
                   static_cast<unsigned char>(l.type_ahead[i]))
            ++i;
        // All typed characters matched: "ba" finds "Bar". The event is sent here because
        // ui_listbox_select sends none.
        if (i == l.type_ahead_length) {
            ui_listbox_select(l, e, true);
            l.send_event(UI_EVENT_SELECTION_CHANGED, UI_PARAM_ID);
            return;
        }
    }
}

void delete_entries(ui_listbox &l) {
    for (entry *e = first(l); e;) {
        // The successor must be read before the entry holding the link is deleted.
        entry *next = after(l, e);
        delete e;
        e = next;
    }
    // The ring and the selection still point at deleted entries, so both are reset to the empty
    // state.
    l.entries.next = l.entries.prev = &l.entries;
    l.selected = nullptr;
}

// A line is a slice of the entry's text without a terminator, so it is copied first; anything past
// 511 bytes is not drawn. The line table must match the current text.
void draw_line(const entry &e, int i, int x, int y, const gr_color *group) {
    char line[512];
    const int len = std::min(e.line_length[i], static_cast<int>(sizeof line) - 1);
    std::memcpy(line, e.text + e.line_start[i], static_cast<size_t>(len));
    line[len] = 0;
    ui_draw_text(x, y, line, e.font, group[0], group[1]);
}

} // namespace

// ---- the list box ----

ui_listbox::ui_listbox() {
    // An empty ring is a sentinel linked to itself, which is what first and last test for.
    entries.next = entries.prev = &entries;
}

ui_listbox::~ui_listbox() {
    delete_entries(*this);
}

void ui_listbox_create(ui_listbox &l, ui_window *dialog, int x, int y, int w, int h, int wrap_width,
                       int maximum_height, int32_t id, int32_t options, bool owned) {
    ui_gadget_create(l, dialog, UI_TYPE_LISTBOX, x, y, w, h, id, owned);
    // Makes creating the same object again start from an empty list.
    delete_entries(l);
    l.options = options;
    l.wrap_width = wrap_width;
    l.maximum_height = maximum_height;
    l.background = -1;
    l.scroll_x = l.scroll_y = 0;
    l.content_width = l.content_height = 0;
    l.margin = l.vertical_margin = 2;
    l.entry_spacing = 2;
    l.scroll_step = 10;
    l.colors = ui_listbox_colors;
    l.type_ahead_length = 0;
    l.type_ahead[0] = 0;
    timestamp_real_set(l.type_ahead_timer, 0);
    l.vbar = l.hbar = nullptr;
    // The bars exist only when asked for, which is why the rest of the code tests them for null.
    if (options & UI_LIST_VERTICAL_BAR)
        ui_scrollbar_attach(*new ui_scrollbar, l, false, UI_LIST_BAR_THICKNESS, -1,
                            UI_SLIDER_ARROWS, true);
    if (options & UI_LIST_HORIZONTAL_BAR)
        ui_scrollbar_attach(*new ui_scrollbar, l, true, UI_LIST_BAR_THICKNESS, -1, UI_SLIDER_ARROWS,
                            true);
}

void ui_listbox::destroy() {
    delete_entries(*this);
    ui_gadget::destroy();
}

ui_list_entry *ui_listbox_add(ui_listbox &l, const char *text, int font, int first_indent,
                              int other_indent, int line_spacing) {
    // A preallocated list refers to the caller's text, any other holds a copy in each entry. The
    // list owns the entry either way.
    entry *e = (l.options & UI_LIST_PREALLOCATED) ? new ui_list_entry : new ui_list_text_entry;
    e->set_text(text);
    e->first_indent = first_indent;
    e->other_indent = other_indent;
    e->line_spacing = line_spacing;
    e->font = font;
    e->colors = ui_list_entry_colors;
    // The entry has no position yet, so a caller's line width function is asked as if it stood at
    // the view's top.
    layout_entry(*e, wrap_of(l), l.line_width, 0);
    if (first(l) && l.maximum_height) {
        l.content_height += e->height + l.entry_spacing;
        while (l.content_height > l.maximum_height && first(l))
            ui_listbox_remove(l, first(l));
    }
    // Appending is the default, as inserting before the sentinel means at the end. In a sorted
    // list, equal texts keep their order of arrival, since only a strictly greater entry stops the
    // search; case is ignored.
    entry *at = &l.entries; // insert before this
    if (l.options & UI_LIST_SORTED)
        for (entry *p = first(l); p; p = after(l, p))
            if (str_icmp(p->text, e->text) > 0) {
                at = p;
                break;
            }
    ring_append(at, e); // before at: the sentinel or the first greater entry
    content_layout(l);
    // A bottom aligned list follows its newest entry, like a log.
    if (aligned_bottom(l)) ui_listbox_set_scroll_y(l, bottom(*e) - vh(l), false);
    return e;
}

// The sizes are zeroed before the scroll calls because those clamp against them.
void ui_listbox_clear(ui_listbox &l) {
    delete_entries(l);
    l.content_width = l.content_height = 0;
    ui_listbox_set_scroll_x(l, 0);
    ui_listbox_set_scroll_y(l, 0, false);
    update_bars(l);
}

// Deletes the entry, so the caller's pointer is invalid afterwards. Null and the sentinel are
// ignored, and losing the selected entry clears the selection without an event.
void ui_listbox_remove(ui_listbox &l, ui_list_entry *e) {
    if (!e || e == &l.entries) return;
    entry *sentinel = &l.entries;
    ring_remove(sentinel, e);
    if (l.selected == e) l.selected = nullptr;
    delete e;
    content_layout(l);
    // The old offset may now lie inside another entry or past the end. The scroll is set anew from
    // the entry found there, or from the last one when there is none.
    const entry *at = l.scroll_y > l.content_height ? last(l) : entry_at(l, l.scroll_y, true);
    if (!at) at = last(l);
    if (!at)
        ui_listbox_set_scroll_y(l, 0, false);
    else
        ui_listbox_set_scroll_y(l, aligned_bottom(l) ? bottom(*at) - vh(l) : at->y, false);
}

// Compares without the spaces and tabs at either end, but with case and inner spaces: " Foo" finds
// "Foo ", not "foo". The first match is returned.
ui_list_entry *ui_listbox_find_text(ui_listbox &l, const char *text) {
    if (!text) return nullptr;
    auto trimmed = [](const char *s, size_t *n) {
        while (*s == ' ' || *s == '\t')
            ++s;
        // The text is not altered; the trimmed part is described by a start and a length.
        size_t len = std::strlen(s);
        while (len && (s[len - 1] == ' ' || s[len - 1] == '\t'))
            --len;
        *n = len;
        return s;
    };
    size_t n = 0;
    const char *want = trimmed(text, &n);
    for (entry *e = first(l); e; e = after(l, e)) {
        size_t m = 0;
        const char *have = trimmed(e->text, &m);
        if (m == n && std::strncmp(have, want, n) == 0) return e;
    }
    return nullptr;
}

bool ui_listbox_remove_text(ui_listbox &l, const char *text) {
    // Refused up front, because an empty text would match an entry that is blank.
    if (!text || !*text) return false;
    entry *e = ui_listbox_find_text(l, text);
    if (!e) return false;
    ui_listbox_remove(l, e);
    return true;
}

// Sends no event, unlike a choice made by the user. The entry must belong to this list; null
// clears the selection.
void ui_listbox_select(ui_listbox &l, ui_list_entry *e, bool scroll) {
    l.selected = e;
    if (e && scroll) scroll_into_view(l, *e);
}

bool ui_listbox_select_text(ui_listbox &l, const char *text, bool scroll) {
    entry *e = ui_listbox_find_text(l, text);
    if (!e) return false;
    ui_listbox_select(l, e, scroll);
    return true;
}

// Takes the first entry with the key, so duplicates further down are not reached. Without a match
// the selection stays.
bool ui_listbox_select_key(ui_listbox &l, int32_t key, bool scroll) {
    for (entry *e = first(l); e; e = after(l, e))
        if (e->key == key) {
            ui_listbox_select(l, e, scroll);
            return true;
        }
    return false;
}

ui_list_entry *ui_listbox_get_selected(const ui_listbox &l) {
    return l.selected;
}

void ui_listbox_clear_selection(ui_listbox &l) {
    l.selected = nullptr;
}

ui_list_entry *ui_listbox_first(const ui_listbox &l) {
    return first(l);
}

// ---- scrolling ----

void ui_listbox_set_scroll_x(ui_listbox &l, int x) {
    // Content narrower than the view makes the upper limit negative, and the outer max turns that
    // into 0.
    l.scroll_x = std::max(0, std::min(x, l.content_width - vw(l)));
    if (l.hbar) l.hbar->position = l.scroll_x;
}

void ui_listbox_set_scroll_y(ui_listbox &l, int y, bool force_snap) {
    // Clamping comes before snapping, as the snap functions expect an offset near the content.
    int s = clamp_y(l, y);
    const bool pixels = l.options & UI_LIST_SCROLL_BY_PIXELS;
    // Pixel scrolling snaps only on demand. An empty list is skipped because snapping needs an
    // entry.
    if ((!pixels || force_snap) && first(l)) {
        s = aligned_bottom(l) ? snap_bottom(l, s) : snap_top(l, s);
        // Only pixel mode clamps again. Otherwise a snapped offset may pass the limit: nine
        // entries 10 high with spacing 2 make 106, a view of 45 limits the offset to 61, and
        // snapping gives 72, with blank space below the last entry.
        if (pixels) s = clamp_y(l, s);
    }
    store_y(l, s);
}

namespace {

// The range the vertical fraction runs over.
void fraction_range(const ui_listbox &l, int *lo, int *hi) {
    // Top aligned, the range runs from 0 to the start of the last entry or line. Bottom aligned,
    // it begins where the first one ends at the view's lower edge: font height 10 in a view of 100
    // gives -90.
    const entry *f = first(l), *z = last(l);
    *lo = *hi = 0;
    if (!f) return;
    if (aligned_bottom(l)) {
        *lo = (by_entry(l) ? f->height : font_height(*f)) - vh(l);
        *hi = bottom(*z) - vh(l);
    } else {
        *hi = by_entry(l) ? z->y : z->y + (z->lines - 1) * line_height(*z);
    }
}

} // namespace

float ui_listbox_get_scroll_fraction_y(ui_listbox &l) {
    int lo, hi;
    fraction_range(l, &lo, &hi);
    // An empty list or a single position has no range to divide by.
    if (hi == lo) return 0.0f;
    return static_cast<float>(l.scroll_y - lo) / static_cast<float>(hi - lo);
}

void ui_listbox_set_scroll_fraction_y(ui_listbox &l, float f) {
    // The fraction is limited first, then mapped onto the same range the getter uses and rounded
    // to the nearest pixel.
    f = std::clamp(f, 0.0f, 1.0f);
    int lo, hi;
    fraction_range(l, &lo, &hi);
    const int s = lo + static_cast<int>(f * static_cast<float>(hi - lo) + 0.5f);
    // At the full fraction a top aligned list is clamped without snapping, since snapping could
    // carry it past the content's end to the next start.
    if (!aligned_bottom(l) && f >= 1.0f)
        store_y(l, clamp_y(l, s));
    else
        ui_listbox_set_scroll_y(l, s, true);
}

float ui_listbox_get_scroll_fraction_x(ui_listbox &l) {
    const int range = l.content_width - vw(l);
    return range > 0 ? static_cast<float>(l.scroll_x) / static_cast<float>(range) : 0.0f;
}

void ui_listbox_set_scroll_fraction_x(ui_listbox &l, float f) {
    f = std::clamp(f, 0.0f, 1.0f);
    ui_listbox_set_scroll_x(
        l, static_cast<int>(f * static_cast<float>(std::max(0, l.content_width - vw(l)))));
}

void ui_listbox_page_left(ui_listbox &l) {
    ui_listbox_set_scroll_x(l, l.scroll_x - vw(l));
}

void ui_listbox_page_right(ui_listbox &l) {
    ui_listbox_set_scroll_x(l, l.scroll_x + vw(l));
}

void ui_listbox_line_up(ui_listbox &l) {
    entry *f = first(l);
    // Once the first entry is wholly in view, nothing is left above.
    if (!f || fully_visible(l, *f)) return;
    if (!aligned_bottom(l)) {
        // Looks at the row just above the view; if it lies in the spacing, the entry over it is
        // taken.
        entry *e = entry_over(l, l.scroll_y - 1);
        if (!e || by_entry(l)) {
            ui_listbox_set_scroll_y(l, (e ? e : f)->y, false);
            return;
        }
        const int lh = line_height(*e);
        // Finds the line holding that row: entry at 24, line height 12, offset 48 gives (47 - 24)
        // / 12 = 1, so the view moves to 36. The limit covers rows in the spacing below the last
        // line.
        const int i = std::min((l.scroll_y - 1 - e->y) / lh, e->lines - 1);
        ui_listbox_set_scroll_y(l, e->y + i * lh, false);
        return;
    }
    // Bottom aligned, the work is done from the last visible row: find the entry reaching it, then
    // let the line or entry before end at the view's edge.
    const int y = l.scroll_y + vh(l) - 1;
    entry *e = f;
    while (e && bottom(*e) <= y)
        e = after(l, e);
    if (!e) {
        ui_listbox_set_scroll_y(l, bottom(*last(l)) - vh(l), false);
        return;
    }
    const int lh = line_height(*e), fh = font_height(*e);
    int k = 0;
    // Line k is the first to reach past row y. With the entry at 24, font height 10 and line
    // height 12, the ends are 34, 46, 58 and 70; for y 59, k is 3 and the line ending at 58
    // becomes the last shown.
    while (k < e->lines - 1 && e->y + fh + k * lh <= y)
        ++k;
    if (!by_entry(l) && k > 0)
        ui_listbox_set_scroll_y(l, e->y + fh + (k - 1) * lh - vh(l), false);
    else if (e != f)
        ui_listbox_set_scroll_y(l, bottom(*before(l, e)) - vh(l), false);
}

void ui_listbox_line_down(ui_listbox &l) {
    entry *z = last(l);
    if (!z || fully_visible(l, *z)) return;
    if (!aligned_bottom(l)) {
        // One pixel is enough, because the forced snap rounds up to the next line or entry start.
        ui_listbox_set_scroll_y(l, l.scroll_y + 1, true);
        return;
    }
    const int y = l.scroll_y + vh(l);
    entry *e = first(l);
    while (e && bottom(*e) <= y)
        e = after(l, e);
    // Picks the next end below the view's edge, that of an entry or of a line depending on the
    // scroll mode.
    const int end = !e ? bottom(*z) : by_entry(l) ? bottom(*e) : line_end_beyond(*e, y);
    ui_listbox_set_scroll_y(l, end - vh(l), false);
}

void ui_listbox_page_up(ui_listbox &l) {
    entry *f = first(l);
    if (!f) return;
    int s = l.scroll_y - vh(l);
    // A bottom aligned list may go as far as the first entry ending at the view's lower edge,
    // which is often a negative offset.
    s = aligned_bottom(l) ? std::max(s, f->height - vh(l)) : std::max(s, 0);
    ui_listbox_set_scroll_y(l, s, true);
}

void ui_listbox_page_down(ui_listbox &l) {
    entry *z = last(l);
    if (!z || l.scroll_y > l.content_height - vh(l)) return;
    if (by_entry(l)) {
        entry *e = entry_at_edge(l);
        if (!e) return;
        // An entry taller than the view is left by going straight to the next one. The test for
        // the last entry also guarantees that a next one exists.
        if (e->height <= vh(l) || e == z) {
            ui_listbox_set_scroll_y(l, l.scroll_y + vh(l), true);
        } else {
            entry *n = after(l, e);
            ui_listbox_set_scroll_y(l, aligned_bottom(l) ? bottom(*n) - vh(l) : n->y, true);
        }
        return;
    }
    int s = l.scroll_y + vh(l);
    s = aligned_bottom(l) ? std::min(s, bottom(*z) - vh(l)) : std::min(s, l.content_height - 1);
    ui_listbox_set_scroll_y(l, s, true);
}

// Affects only later additions; entries already in the list are not reordered.
void ui_listbox_set_sorted(ui_listbox &l, bool sorted) {
    if (sorted)
        l.options |= UI_LIST_SORTED;
    else
        l.options &= ~UI_LIST_SORTED;
}

void ui_listbox_set_tooltip(ui_listbox &l, const char *text, int x_offset, int y_offset,
                            int32_t extra) {
    ui_gadget_set_tooltip(l, text, x_offset, y_offset, extra);
}

int ui_listbox_view_width(const ui_listbox &l) {
    return vw(l);
}

int ui_listbox_view_height(const ui_listbox &l) {
    return vh(l);
}

void ui_listbox_layout(ui_listbox &l) {
    // Lays out every entry whatever its mark, as a change of size, wrap or font needs, and clears
    // the marks. The y values are still the old ones here; content_layout then replaces them.
    for (entry *e = first(l); e; e = after(l, e))
        layout_entry(*e, wrap_of(l), l.line_width, e->y - l.scroll_y);
    content_layout(l);
}

// ---- input and drawing ----

int ui_listbox::process_input(int key) {
    if (is_hidden()) return key;
    // Sizes must be current before the mouse position is matched to an entry.
    layout_marked(*this);
    enable_bars(*this);
    const ui_manager &m = ui_state;
    const bool over = ui_gadget_is_hover(*this);
    if (ui_gadget_is_disabled(*this)) {
        if ((m.left_pressed && over) || ui_gadget_has_hotkey(*this, key))
            ui_play_sound(UI_SOUND_DISABLED_LISTBOX);
        return key;
    }
    key = ui_gadget::process_input(key);
    // Runs after the base class has handled the input, so it reads the buttons and markers as that
    // left them.
    scroll_bar_step(*this);

    if (over && m.left_pressed) {
        const int ax = ui_gadget_get_x(*this), ay = ui_gadget_get_y(*this);
        const bool inside = m.mouse_x >= ax + margin && m.mouse_x < ax + w - margin &&
                            m.mouse_y >= ay + vertical_margin &&
                            m.mouse_y < ay + h - vertical_margin;
        if (!(options & UI_LIST_NO_SELECT) && inside) {
            if (entry *e = entry_at(*this, m.mouse_y - ay + scroll_y, false)) {
                // The first click of a double click selects the entry; the second finds it
                // selected already and reports it as clicked.
                if (e != selected)
                    select_event(*this, e);
                else if (m.left_double)
                    send_event(UI_EVENT_SELECTED_CLICKED, UI_PARAM_ID);
            }
        }
        // A press on the margin, or on no entry at all, still takes the focus.
        ui_set_focus(this);
    }

    // Old letters are dropped before the key is handled, so typing after a pause starts a new
    // search.
    if (timestamp_real_time_since(type_ahead_timer) > UI_LIST_TYPE_AHEAD_MS) {
        type_ahead_length = 0;
        type_ahead[0] = 0;
    }
    // Without the focus neither wheel nor keys move the list.
    if (ui_get_focus() != this) return key;
    if (m.wheel > 0) ui_listbox_line_up(*this);
    if (m.wheel < 0) ui_listbox_line_down(*this);
    switch (key) {
    case KEY_UP:
        previous_entry(*this);
        return 0;
    case KEY_DOWN:
        next_entry(*this);
        return 0;
    case KEY_PAGEUP:
        page_up_key(*this);
        return 0;
    case KEY_PAGEDOWN:
        page_down_key(*this);
        return 0;
    case KEY_LEFT:
        ui_listbox_set_scroll_x(*this, scroll_x - scroll_step);
        return 0;
    case KEY_RIGHT:
        ui_listbox_set_scroll_x(*this, scroll_x + scroll_step);
        return 0;
    default:
        // Type-ahead looks at the key but does not consume it, so the caller gets it too.
        type_ahead_key(*this, key);
        return key;
    }
}

void ui_listbox::render() {
    if (is_hidden()) return;
    layout_marked(*this);
    enable_bars(*this);
    gr_reset_clip();
    const bool off = ui_gadget_is_disabled(*this);
    const int ax = ui_gadget_get_x(*this), ay = ui_gadget_get_y(*this);
    if (!(options & UI_LIST_NO_BACKGROUND)) {
        if (background < 0) {
            ui_gadget_draw_sunken(*this, off ? colors + 3 : colors, 1);
        } else {
            gr_set_color(255, 255, 255, 255);
            gr_bitmap(background, ax, ay, ui_mode_bitmap);
        }
    }
    const entry *pointed = nullptr;
    if (options & UI_LIST_MOUSEOVER) {
        const int px = scroll_x + ui_state.mouse_x - ax;
        // Beyond the content's width nothing counts as pointed at.
        if (px >= 0 && px < content_width)
            pointed = entry_at(*this, scroll_y + ui_state.mouse_y - ay, false);
    }
    const int view_w = vw(*this), view_h = vh(*this);
    if (view_w > 0 && view_h > 0) {
        gr_set_clip(ax + margin, ay + vertical_margin, view_w, view_h);
        const int wrap = wrap_of(*this);
        const bool pixels = options & UI_LIST_SCROLL_BY_PIXELS;
        for (entry *e = first(*this); e; e = after(*this, e)) {
            if (!partly_visible(*this, *e)) continue;
            // Disabled wins over selected, and selected over pointed at. The disabled colours come
            // from the box, the others from each entry.
            const gr_color *group = off             ? colors + 6
                                    : e == selected ? e->colors + UI_ENTRY_SELECTED
                                    : e == pointed  ? e->colors + UI_ENTRY_POINTER_OVER
                                                    : e->colors + UI_ENTRY_NORMAL;
            const int top = e->y - scroll_y;
            // Lines are broken again at each drawing, because a caller's width function depends on
            // where the entry stands in the view. layout_entry clears the mark, so it is saved and
            // put back.
            const bool marked = e->relayout;
            layout_entry(*e, wrap, line_width, top);
            e->relayout = marked;
            const int lh = line_height(*e), fh = font_height(*e);
            for (int i = 0; i < e->lines; ++i) {
                const int ly = top + i * lh;
                // Outside pixel mode a line cut by the view's edge is left out whole: in a view of
                // 50, a line at 45 with font height 10 would end at 55 and is skipped.
                if (!pixels && (ly < 0 || ly + fh > view_h)) continue;
                const int lx = (i ? e->other_indent : e->first_indent) - scroll_x;
                draw_line(*e, i, lx, ly, group);
            }
        }
        gr_reset_clip();
    }
    ui_gadget::render();
}
