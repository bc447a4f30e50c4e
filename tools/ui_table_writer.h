#pragma once

// UI table files: a dialog and its gadget sections as the toolkit's reader
// takes them. Each gadget gets its section keyword and its required keys in
// order from its fields; the optional keys follow as given, one per line.

#include <string>
#include <vector>

struct ui_table_gadget {
    // "Button", "Checkbox", "Radio button", "Container", "Inputbox",
    // "Listbox", "Slider", "Static".
    std::string kind;
    std::string name; // empty: none
    int id = 0;
    int x = 0, y = 0;       // on the screen
    int w = 0, h = 0;       // a check box's box
    std::string label;      // check boxes and radio buttons
    int wrap = 0, most = 0; // a list box's "$Content size:"
    bool horizontal = true; // sliders
    int marker = 10;        // sliders
    // A body read after a key ("+Left button", "+Vertical scrollbar"):
    // the key stands in place of the section keyword.
    std::string lead;
    // Optional keys: for a container those before "$Inventory start", for a
    // slider those before its arrow buttons.
    std::vector<std::string> keys;
    // A container's inventory, a list box's scroll bars, a slider's arrow
    // buttons (each with its lead).
    std::vector<ui_table_gadget> children;
};

// A gadget of the kind at (x, y), w x h, with its optional keys.
ui_table_gadget ui_table_make(const char *kind, const char *name, int id, int x, int y, int w,
                              int h, std::vector<std::string> keys = {});

struct ui_table_dialog {
    int x = 0, y = 0, w = 0, h = 0;
    std::vector<std::string> keys; // "+Name:" to the mask's tooltips
    std::vector<ui_table_gadget> gadgets;
};

// The file's text with CR LF line ends.
std::string ui_table_text(const ui_table_dialog &d);
bool ui_table_write(const std::string &path, const ui_table_dialog &d,
                    std::string *error = nullptr);
