#pragma once

// The toolkit's objects: every dialog and gadget is a ui_object, every gadget
// a ui_gadget. Gadgets form a tree inside their dialog (positions relative to
// the parent) and a ring in creation order; events climb from a gadget through
// its parents to the dialog until a callback takes them. Main thread only.

#include "ysdk/gr/gr.h"

#include <cstdint>

class ui_window;
class ui_object;

// Event codes, shared by dialogs and gadgets.
enum : int32_t {
    UI_EVENT_DIALOG_BACKGROUND_DRAWN = 0,
    UI_EVENT_DIALOG_GADGETS_DRAWN = 1,
    UI_EVENT_DRAWN = 2,
    UI_EVENT_FOCUS_GAINED = 3,
    UI_EVENT_FOCUS_LOST = 4,
    UI_EVENT_POINTER_LEFT = 5,
    UI_EVENT_BECAME_CURRENT = 7,
    UI_EVENT_LOST_CURRENT = 8,
    UI_EVENT_HIDDEN = 9,
    UI_EVENT_SHOWN = 10,
    UI_EVENT_CLICKED = 12,
    UI_EVENT_RIGHT_CLICKED = 13,
    UI_EVENT_DOUBLE_CLICKED = 14,
    UI_EVENT_RIGHT_DOUBLE_CLICKED = 15,
    UI_EVENT_DRAG_LEFT = 16,
    UI_EVENT_DROP_RECEIVED = 17,
    UI_EVENT_STATIC_CLICKED = 18,
    UI_EVENT_TOGGLED = 19,
    UI_EVENT_INPUT_KEY = 20,
    UI_EVENT_INPUT_CHANGED = 21,
    UI_EVENT_INPUT_REFUSED = 22,
    UI_EVENT_SELECTION_CHANGED = 24,
    UI_EVENT_SELECTED_CLICKED = 25,
};

// Parameters: UI_PARAM_ID becomes the receiver's id on the way; the dialog's
// drawing events carry UI_PARAM_DIALOG_DRAW unchanged.
constexpr int32_t UI_PARAM_ID = -99999;
constexpr int32_t UI_PARAM_DIALOG_DRAW = -99998;

enum : int32_t { UI_KIND_GADGET = 0, UI_KIND_DIALOG = 1 };

// Gadget type codes.
enum : int32_t {
    UI_TYPE_NONE = 0,
    UI_TYPE_CONTAINER = 1,
    UI_TYPE_BUTTON = 2,
    UI_TYPE_STATIC = 3,
    UI_TYPE_CHECKBOX = 4,
    UI_TYPE_RADIO_BUTTON = 5,
    UI_TYPE_INPUTBOX = 6,
    UI_TYPE_SLIDER = 7,
    UI_TYPE_LISTBOX = 8,
};

// Text placement, across and down.
enum : int32_t {
    UI_JUSTIFY_LEFT = 0,
    UI_JUSTIFY_TOP = 0,
    UI_JUSTIFY_CENTER = 1,
    UI_JUSTIFY_RIGHT = 2,
    UI_JUSTIFY_BOTTOM = 2,
};

constexpr int UI_NAME_SIZE = 258;
constexpr int UI_TOOLTIP_TEXT_SIZE = 256;

// (event, parameter) -> whether the callback handled the event.
using ui_callback = bool (*)(int32_t event, int32_t param);

struct ui_tooltip {
    ui_tooltip *next = nullptr, *prev = nullptr;
    ui_object *owner = nullptr;
    char text[UI_TOOLTIP_TEXT_SIZE] = {};
    int32_t extra = -1;
    const gr_color *colors = nullptr; // background, text, shadow
    int32_t x_offset = 0, y_offset = 0;
    int32_t mask_id = -1; // -1: a gadget's own tooltip
};

class ui_object {
  public:
    bool valid = false;
    int32_t kind = UI_KIND_GADGET;
    int32_t x = 0, y = 0; // a gadget's are relative to its parent, or its dialog
    int32_t w = 0, h = 0;
    bool disabled = false;
    bool hidden = false;
    char name[UI_NAME_SIZE] = {};
    int32_t id = 0;
    ui_tooltip *tooltips = nullptr; // first record of a ring
    ui_callback callback = nullptr;

    ui_object() = default;
    ui_object(const ui_object &) = delete;
    ui_object &operator=(const ui_object &) = delete;
    virtual ~ui_object();

    // The slots, in order.
    virtual void destroy();
    virtual bool send_event(int32_t event, int32_t param) = 0;
    virtual void set_hidden(bool hide);
    virtual void set_shown(bool show);
    virtual bool is_hidden() const;
};

// A negative id takes the next automatic one: -1, -2, -3, ...
void ui_object_create(ui_object &o, int32_t kind, int x, int y, int w, int h, int32_t id);
void ui_object_set_disabled(ui_object &o, bool disabled);
void ui_object_set_enabled(ui_object &o, bool enabled);
// Appends a record to the object's tooltips (text cut at 255 characters).
ui_tooltip *ui_object_add_tooltip(ui_object &o, const char *text, int32_t mask_id, int x_offset,
                                  int y_offset, int32_t extra, const gr_color *colors);
void ui_object_clear_tooltips(ui_object &o);
// The tooltip record tied to a mask value, or null.
const ui_tooltip *ui_object_find_tooltip(const ui_object &o, int32_t mask_id);
void ui_object_set_name(ui_object &o, const char *name);

class ui_gadget : public ui_object {
  public:
    bool owned = false; // the dialog deletes it when the dialog goes
    int32_t hotkeys[2] = {-1, -1};
    int32_t type = UI_TYPE_NONE;
    int32_t hotspot = 0;
    ui_window *window = nullptr;
    ui_gadget *ring_prev = nullptr, *ring_next = nullptr;
    ui_gadget *parent = nullptr;
    ui_gadget *first_child = nullptr, *next_sibling = nullptr;

    ui_gadget() = default;
    // A gadget that goes while its dialog lives leaves the dialog first.
    ~ui_gadget() override;

    void destroy() override;
    bool send_event(int32_t event, int32_t param) override;
    void set_hidden(bool hide) override;
    void set_shown(bool show) override;
    bool is_hidden() const override;
    // Returns the key left over, 0 when consumed.
    virtual int process_input(int key);
    // The mask value at an absolute point, -1 for none.
    virtual int32_t mask_id_at(int px, int py);
    virtual void render();
    virtual bool accepts_focus();
    // The tooltip shown while the pointer rests at an absolute point: the
    // first record. A container answers by its mask.
    virtual const ui_tooltip *tooltip_at(int px, int py);
};

// Each gadget class's create calls this first with its type code.
void ui_gadget_create(ui_gadget &g, ui_window *dialog, int32_t type, int x, int y, int w, int h,
                      int32_t id, bool owned);
// To the front of the parent's children, or of the dialog's roots for null.
void ui_gadget_attach(ui_gadget &g, ui_gadget *parent);
void ui_gadget_detach(ui_gadget &g);
// Absolute screen position plus the offset.
int ui_gadget_get_x(const ui_gadget &g, int offset = 0);
int ui_gadget_get_y(const ui_gadget &g, int offset = 0);
// Counting the dialog (none, blocked or disabled) and the parents.
bool ui_gadget_is_disabled(const ui_gadget &g);
bool ui_gadget_is_enabled(const ui_gadget &g);
void ui_gadget_set_hotkey(ui_gadget &g, int slot, int32_t key);
bool ui_gadget_has_hotkey(const ui_gadget &g, int key);
void ui_gadget_set_hotspot(ui_gadget &g, int32_t value);
bool ui_gadget_is_current(const ui_gadget &g);
bool ui_gadget_is_hover(const ui_gadget &g);
// The deepest gadget at an absolute point, searching g and its children.
ui_gadget *ui_gadget_hit_test(ui_gadget &g, int px, int py);
// Text cut at 255 characters; replaces every tooltip of the gadget.
void ui_gadget_set_tooltip(ui_gadget &g, const char *text, int x_offset, int y_offset,
                           int32_t extra);

// The keyboard focus: one gadget for the whole toolkit, or none.
ui_gadget *ui_get_focus();
void ui_set_focus(ui_gadget *g);
void ui_drop_focus(ui_gadget *g);
