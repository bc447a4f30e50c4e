#pragma once

// The toolkit's dialog: a screen rectangle with an optional background
// picture and hot-spot mask, holding a tree of gadgets. It draws them, runs
// their input step each frame (hover, current gadget, arrow moves), blocks
// the dialogs below it when modal, and hands every event its gadgets leave to
// its callback.

#include "ysdk/bmpman/bmpman.h"
#include "ysdk/ui/ui_object.h"

#include <cstdint>

enum : int32_t {
    UI_WINDOW_STYLE_MASK = 0x03, // without a background bitmap:
    UI_WINDOW_PLAIN = 0x00,      //   nothing drawn
    UI_WINDOW_FLAT = 0x01,       //   face colour
    UI_WINDOW_RAISED = 0x02,     //   raised frame
    UI_WINDOW_DOUBLE = 0x03,     //   double frame
    UI_WINDOW_ALLOW_ARROWS = 0x04,
    UI_WINDOW_ALLOW_WRAP = 0x08, // implies arrows
    UI_WINDOW_ALWAYS_SELECTION = 0x10,
    UI_WINDOW_MODAL = 0x20,
    UI_WINDOW_MODELESS = 0x40,
    UI_WINDOW_DESTROY_PENDING = INT32_MIN,
};

class ui_window : public ui_object {
  public:
    int32_t flags = 0;
    int32_t layer = 0;
    ui_gadget root; // sentinel of the ring of all gadgets
    ui_gadget *first_root = nullptr;
    ui_gadget *hover = nullptr;
    ui_gadget *current = nullptr;
    bm_handle mask_bitmap = -1;
    bm_handle background_bitmap = -1;
    const uint8_t *mask_pixels = nullptr;
    int32_t mask_size = 0; // bytes readable at mask_pixels
    const gr_color *colors = nullptr;
    ui_window *next = nullptr, *prev = nullptr;

    ui_window();
    ~ui_window() override;

    void destroy() override;
    bool send_event(int32_t event, int32_t param) override;
    bool is_hidden() const override;
};

void ui_window_create(ui_window &w, int x, int y, int width, int height, int32_t id, int32_t flags);
bool ui_window_is_blocked(const ui_window &w);
bool ui_window_is_active(const ui_window &w);
bool ui_window_contains(const ui_window &w, int px, int py);
ui_gadget *ui_window_gadget_at(ui_window &w, int px, int py);
int32_t ui_window_mask_id_at(const ui_window &w, int px, int py);
// A picture that cannot be loaded ends the program.
void ui_window_set_mask_bitmap(ui_window &w, const char *file);
void ui_window_set_background_bitmap(ui_window &w, const char *file);
void ui_window_clear_bitmaps(ui_window &w);
ui_tooltip *ui_window_add_tooltip(ui_window &w, const char *text, int32_t mask_id, int x_offset,
                                  int y_offset, int32_t extra);
// Pictures a dialog or container cannot do without: one that cannot be
// loaded ends the program, told as coming from source.
bm_handle ui_load_bitmap_or_die(const char *file, const char *source);
// A mask picture loaded (or the end of the program) and locked: its handle,
// its pixels and how many bytes of them are readable; none when it cannot be
// locked. The release gives the pixels back.
void ui_set_mask(bm_handle &bitmap, const uint8_t *&pixels, int32_t &size, const char *file,
                 const char *source);
void ui_release_mask(bm_handle &bitmap, const uint8_t *&pixels, int32_t &size);
// The mask byte under an absolute point of a rectangle whose rows are w
// long; -1 outside it or beyond the mask.
int32_t ui_mask_value(const uint8_t *pixels, int32_t size, int x, int y, int w, int h, int px,
                      int py);
ui_gadget *ui_window_find_gadget_by_name(ui_window &w, const char *name);
ui_gadget *ui_window_find_gadget_by_id(ui_window &w, int32_t id);
void ui_window_render(ui_window &w);
// Returns the key left over, 0 when consumed.
int ui_window_process(ui_window &w, int key);

// The ring in creation order: for (g = ui_window_first_gadget(w); g; g =
// ui_window_next_gadget(w, g)).
ui_gadget *ui_window_first_gadget(ui_window &w);
ui_gadget *ui_window_next_gadget(ui_window &w, ui_gadget *g);
