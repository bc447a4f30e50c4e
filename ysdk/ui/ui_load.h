#pragma once

// Dialogs described by UI table files: the dialog's keys, then one section
// per gadget ("#Button", "#Checkbox", "#Container", "#Inputbox",
// "#Listbox", "#Slider", "#Static"; "#Radio button" inside containers),
// nested through containers, to "#End". Keys stand in a fixed order per
// section; a key out of order is not recognised.

#include "ysdk/ui/ui_window.h"

struct parse_ctx;

// Builds the dialog (constructed, not created) and its gadgets, each owned
// by the dialog. A file that cannot be opened is told on the console and
// builds nothing (false). A malformed file ends the program with the
// parser's error, which names the file and the line.
bool ui_window_load(ui_window &dialog, const char *file, int path_type);

// A hotkey value: any of "Ctrl+", "Shift+", "Alt+", then a key name (the
// rest of the line); the key's code with the modifier bits, 256 for a name
// no key has.
int ui_parse_hotkey(parse_ctx &ctx);

// One reader per section, from the line after its keyword; parent is the
// dialog's root (null), a container, a list box (its scroll bars) or a
// slider (its arrow buttons).
ui_gadget *ui_load_button(ui_window &dialog, parse_ctx &ctx, ui_gadget *parent);
ui_gadget *ui_load_checkbox(ui_window &dialog, parse_ctx &ctx, ui_gadget *parent);
ui_gadget *ui_load_radio_button(ui_window &dialog, parse_ctx &ctx, ui_gadget *parent);
ui_gadget *ui_load_container(ui_window &dialog, parse_ctx &ctx, ui_gadget *parent);
ui_gadget *ui_load_inputbox(ui_window &dialog, parse_ctx &ctx, ui_gadget *parent);
ui_gadget *ui_load_listbox(ui_window &dialog, parse_ctx &ctx, ui_gadget *parent);
ui_gadget *ui_load_slider(ui_window &dialog, parse_ctx &ctx, ui_gadget *parent);
ui_gadget *ui_load_static(ui_window &dialog, parse_ctx &ctx, ui_gadget *parent);
