/*
 * Builds the text of a dialog table in one string. ui_table_text writes the dialog's position,
 * size and keys, then hands the string to gadget for each top-level gadget, which appends a
 * section and calls itself for the children, so nested gadgets come out depth first. The lines are
 * joined with plain LF, and table_text is applied once, to the finished text.
 */
#include "tools/ui_table_writer.h"

#include "tools/table_writer.h"

namespace {

std::string pair(int a, int b) {
    return std::to_string(a) + ", " + std::to_string(b);
}

void gadget(std::string &out, const ui_table_gadget &g) {
    // A lead stands for the whole heading line, so a name on such a gadget is not written. The
    // kind still chooses the keys below.
    if (!g.lead.empty()) {
        out += g.lead + "\n";
    } else {
        out += "#" + g.kind;
        if (!g.name.empty()) out += ": \"" + g.name + "\"";
        out += "\n";
    }
    out += "$Id: " + std::to_string(g.id) + "\n";
    out += "$Position: " + pair(g.x, g.y) + "\n";
    const bool check = g.kind == "Checkbox" || g.kind == "Radio button";
    out += (check ? "$Box size: " : "$Size: ") + pair(g.w, g.h) + "\n";
    if (check) out += "$Label: \"" + g.label + "\"\n";
    if (g.kind == "Listbox") out += "$Content size: " + pair(g.wrap, g.most) + "\n";
    if (g.kind == "Slider") {
        out += g.horizontal ? "$Horizontal\n" : "$Vertical\n";
        out += "$Marker size: " + std::to_string(g.marker) + "\n";
    }
    for (const std::string &k : g.keys)
        out += k + "\n";
    const bool container = g.kind == "Container";
    // The two inventory lines enclose just a container's children; a list box's or slider's
    // children follow its keys with nothing around them.
    if (container) out += "$Inventory start\n";
    for (const ui_table_gadget &c : g.children)
        gadget(out, c);
    if (container) out += "$Inventory end\n";
}

} // namespace

ui_table_gadget ui_table_make(const char *kind, const char *name, int id, int x, int y, int w,
                              int h, std::vector<std::string> keys) {
    ui_table_gadget g;
    g.kind = kind;
    g.name = name;
    g.id = id;
    g.x = x;
    g.y = y;
    g.w = w;
    g.h = h;
    g.keys = std::move(keys);
    return g;
}

std::string ui_table_text(const ui_table_dialog &d) {
    std::string out = "$Position: " + pair(d.x, d.y) + "\n$Size: " + pair(d.w, d.h) + "\n";
    for (const std::string &k : d.keys)
        out += k + "\n";
    for (const ui_table_gadget &g : d.gadgets)
        gadget(out, g);
    out += "#End\n";
    return table_text(out);
}

bool ui_table_write(const std::string &path, const ui_table_dialog &d, std::string *error) {
    std::string bytes = ui_table_text(d);
    return table_write(path, bytes, error);
}
