#pragma once

// The toolkit's list box: a vertical list of text entries in a scrollable
// view. Entries may wrap over several lines and be kept sorted; they are
// selected with the mouse, the arrow and page keys or by typing their first
// letters; the view scrolls by pixels, lines or whole entries, aligned to
// its top or to its bottom (a log that keeps its newest line in view), with
// optional scroll bars kept in step.

#include "ysdk/timer/timestamp.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/ui/ui_object.h"

#include <cstdint>

class ui_scrollbar;

constexpr int UI_LIST_ENTRY_MAX_LINES = 20;
constexpr int UI_LIST_TEXT_SIZE = 256;
constexpr int UI_LIST_TYPE_AHEAD_SIZE = 32;
constexpr int UI_LIST_TYPE_AHEAD_MS = 1500;

// Entry colour groups in ui_list_entry_colors: text, shadow each.
enum : int { UI_ENTRY_NORMAL = 0, UI_ENTRY_SELECTED = 2, UI_ENTRY_POINTER_OVER = 4 };

class ui_list_entry {
  public:
    bool relayout = false; // laid out again at every input step and render
    ui_list_entry *next = nullptr, *prev = nullptr;
    int32_t y = 0;      // top, in content coordinates
    int32_t width = 0;  // widest line, first indent included
    int32_t height = 0; // lines x (font height + spacing) - spacing
    int32_t first_indent = 0, other_indent = 0;
    int32_t line_spacing = 0;
    int32_t font = -1;
    int32_t lines = 0;
    const char *text = "";
    int32_t key = -1; // the caller's
    const gr_color *colors = nullptr;
    // Each laid-out line: offset into text and length.
    int32_t line_start[UI_LIST_ENTRY_MAX_LINES] = {};
    int32_t line_length[UI_LIST_ENTRY_MAX_LINES] = {};

    ui_list_entry() = default;
    ui_list_entry(const ui_list_entry &) = delete;
    ui_list_entry &operator=(const ui_list_entry &) = delete;
    virtual ~ui_list_entry() = default;
    // Keeps the caller's pointer: the caller keeps the text alive.
    virtual void set_text(const char *t);
};

// An entry that holds its own copy of the text.
class ui_list_text_entry : public ui_list_entry {
  public:
    char own[UI_LIST_TEXT_SIZE] = {};
    void set_text(const char *t) override;
};

enum : int32_t {
    UI_LIST_WRAP = 0x001,
    UI_LIST_VERTICAL_BAR = 0x002,
    UI_LIST_HORIZONTAL_BAR = 0x004,
    UI_LIST_NO_SELECT = 0x008,
    UI_LIST_SCROLL_BY_ENTRY = 0x010,
    UI_LIST_SCROLL_BY_PIXELS = 0x020,
    UI_LIST_SORTED = 0x040,
    UI_LIST_ALIGN_BOTTOM = 0x080,
    UI_LIST_NO_BACKGROUND = 0x100,
    UI_LIST_MOUSEOVER = 0x200,
    UI_LIST_PREALLOCATED = 0x400,
};

constexpr int UI_LIST_BAR_THICKNESS = 11;

// (view y of the line, line height) -> the wrap width for that line, 0 for
// the normal one.
using ui_list_line_width = int (*)(int y, int line_height);

class ui_listbox : public ui_gadget {
  public:
    int32_t options = 0;
    char type_ahead[UI_LIST_TYPE_AHEAD_SIZE] = {};
    int32_t type_ahead_length = 0;
    timestamp_real type_ahead_timer;
    int32_t wrap_width = 0;     // 0: the view width
    int32_t maximum_height = 0; // 0: none
    int32_t content_width = 0, content_height = 0;
    ui_list_entry *selected = nullptr;
    bm_handle background = -1;
    int32_t margin = 2, vertical_margin = 2;
    int32_t scroll_x = 0, scroll_y = 0;
    int32_t entry_spacing = 2;
    int32_t scroll_step = 10;
    ui_list_entry entries; // sentinel of the ring
    ui_scrollbar *vbar = nullptr, *hbar = nullptr;
    const gr_color *colors = nullptr;
    ui_list_line_width line_width = nullptr;

    ui_listbox();
    ~ui_listbox() override;

    void destroy() override;
    int process_input(int key) override;
    void render() override;
};

void ui_listbox_create(ui_listbox &l, ui_window *dialog, int x, int y, int w, int h, int wrap_width,
                       int maximum_height, int32_t id, int32_t options, bool owned);
ui_list_entry *ui_listbox_add(ui_listbox &l, const char *text, int font = -1, int first_indent = 0,
                              int other_indent = 0, int line_spacing = 0);
void ui_listbox_clear(ui_listbox &l);
void ui_listbox_remove(ui_listbox &l, ui_list_entry *e);
bool ui_listbox_remove_text(ui_listbox &l, const char *text);
ui_list_entry *ui_listbox_find_text(ui_listbox &l, const char *text);
// Selecting by these calls sends no event.
void ui_listbox_select(ui_listbox &l, ui_list_entry *e, bool scroll);
bool ui_listbox_select_text(ui_listbox &l, const char *text, bool scroll);
bool ui_listbox_select_key(ui_listbox &l, int32_t key, bool scroll);
ui_list_entry *ui_listbox_get_selected(const ui_listbox &l);
void ui_listbox_clear_selection(ui_listbox &l);
ui_list_entry *ui_listbox_first(const ui_listbox &l);

void ui_listbox_set_scroll_x(ui_listbox &l, int x);
void ui_listbox_set_scroll_y(ui_listbox &l, int y, bool force_snap);
void ui_listbox_set_scroll_fraction_x(ui_listbox &l, float f);
void ui_listbox_set_scroll_fraction_y(ui_listbox &l, float f);
float ui_listbox_get_scroll_fraction_x(ui_listbox &l);
float ui_listbox_get_scroll_fraction_y(ui_listbox &l);
void ui_listbox_page_left(ui_listbox &l);
void ui_listbox_page_right(ui_listbox &l);
void ui_listbox_line_up(ui_listbox &l);
void ui_listbox_line_down(ui_listbox &l);
void ui_listbox_page_up(ui_listbox &l);
void ui_listbox_page_down(ui_listbox &l);

void ui_listbox_set_sorted(ui_listbox &l, bool sorted);
void ui_listbox_set_tooltip(ui_listbox &l, const char *text, int x_offset, int y_offset,
                            int32_t extra);
int ui_listbox_view_width(const ui_listbox &l);
int ui_listbox_view_height(const ui_listbox &l);
// Lays the entries out again (after a change of a public field).
void ui_listbox_layout(ui_listbox &l);
