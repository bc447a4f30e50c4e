// UI table files: the toolkit's reader builds the dialog, every gadget it
// made takes a few keys with the focus, and the dialog goes. A file may name
// the mask picture "m.pcx" kept in the root.
#include "fuzz/fuzz_common.h"

#include "tools/images/image_writers.h"
#include "tools/ui_table_writer.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/input/key.h"
#include "ysdk/ui/ui.h"
#include "ysdk/ui/ui_load.h"
#include "ysdk/yfile/yfile.h"

namespace {

// Does its work on the first call only. The picture stays in the root for all later inputs, so any
// of them can name it.
void start() {
    static bool started = false;
    if (started) return;
    started = true;
    bm_init();
    pcx_fixture mask;
    mask.width = 16;
    mask.height = 8;
    // Pixel values cycle through 0, 1 and 2. As 16 is not a multiple of 3, each row starts one
    // value further on: row 0 with 0, row 1 with 1.
    for (int i = 0; i < 16 * 8; ++i)
        mask.pixels.push_back(uint8_t(i % 3));
    // 256 entries of three bytes, all black: the pixels differ by index and not by colour.
    mask.palette.assign(768, 0);
    fixture_write_file(fuzz_root() + "/m.pcx", pcx_fixture_bytes(mask));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    start();
    fuzz_put_file("fuzz.tbl", data, size);
    // A local, so the dialog is destroyed on both ways out, after a failed load as well as after
    // the keys.
    ui_window dialog;
    if (!ui_window_load(dialog, "fuzz.tbl", YFILE_ANY_PATH_TYPE)) return 0;
    static const int keys[] = {KEY_DOWN, KEY_PAGEDOWN, KEY_BACKSP, KEY_ENTER, 0x1E, KEY_HOME};
    // The next gadget is looked up from the current one after its keys were handled, so g must
    // still belong to the dialog then.
    for (ui_gadget *g = ui_window_first_gadget(dialog); g; g = ui_window_next_gadget(dialog, g)) {
        ui_set_focus(g);
        for (int key : keys)
            ui_process_all(key, false);
    }
    // Drops the focus while the dialog still exists. Otherwise it would stay on a gadget that is
    // destroyed at the return, and the next input would start with it.
    ui_set_focus(nullptr);
    return 0;
}

std::vector<std::vector<uint8_t>> fuzz_seeds() {
    // Fills in what the seed gadgets share: the kind is passed for both of the first two
    // arguments, and all get the same label. A caller that needs another lead sets it on the
    // result.
    auto g = [](const char *kind, int id, int x, int y, int w, int h,
                std::vector<std::string> keys) {
        ui_table_gadget out = ui_table_make(kind, kind, id, x, y, w, h, std::move(keys));
        out.label = "Label";
        return out;
    };
    ui_table_dialog d;
    d.x = 10;
    d.y = 10;
    d.w = 300;
    d.h = 200;
    d.keys = {"+Name: \"fuzz\"", "+Modal dialog", "+Allow arrows", "+Mask bitmap: \"m.pcx\"",
              "+Tooltip: \"tip\", 1, 2, 3, 4"};
    d.gadgets.push_back(
        g("Button", 1, 20, 20, 60, 20,
          {"+Drag and drop", "+Repeats", "+Text: \"OK\"", "+Hotkey: Ctrl+Enter", "+Hotkey: O",
           "+Hotspot: 1", "+State bitmap: \"m.pcx\", Normal,Drag", "+Tooltip: \"t\", 1, 2"}));
    d.gadgets.push_back(g("Checkbox", 2, 20, 50, 8, 8,
                          {"+Initially checked", "+Font: 0", "+Label offset: 2, 0",
                           "+State bitmap: \"m.pcx\", Checked"}));
    // The children's corners, from 105, 25 to 180, 72, fall within the container's own 100 to 250
    // by 20 to 100.
    ui_table_gadget box =
        g("Container", 3, 100, 20, 150, 80,
          {"$Label: \"Group\"", "+Mask bitmap: \"m.pcx\"", "+Tooltip: \"one\", 1, 0, 0"});
    box.children.push_back(g("Radio button", 31, 105, 25, 8, 8, {"+Hotkey: Shift+R"}));
    box.children.push_back(g("Radio button", 32, 105, 40, 8, 8, {}));
    box.children.push_back(g("Static", 33, 120, 60, 60, 12,
                             {"+Horizontal justification: Right", "+Text: \"static\"",
                              "+Text y position: 2", "+State anim: \"m.pcx\", Normal"}));
    // This stores a copy, so the children have to be in place before it; one added to box later
    // would not reach the dialog.
    d.gadgets.push_back(box);
    d.gadgets.push_back(g("Inputbox", 4, 20, 80, 80, 12,
                          {"+No scroll", "+Password: \"#\"", "+Valid chars: \"a-zA-Z0-9_\"",
                           "+Invalid chars: \"+-*\"", "+Max text length: 12", "+Text: \"abc\"",
                           "+Vertical justification: Bottom", "+Cursor size: 2, 8"}));
    ui_table_gadget list = g("Listbox", 5, 20, 100, 100, 60,
                             {"+Allow wrap", "+Sort entries", "+Align view with bottom",
                              "+Add vertical scrollbar", "+Entry spacing: 1"});
    // Together with the list's "+Add vertical scrollbar" key, this gives the seed a scrollbar
    // asked for by a key and one described as a gadget of its own.
    ui_table_gadget bar = g("Slider", 51, 0, 0, 11, 60, {"+Scrollbar"});
    bar.lead = "+Horizontal scrollbar";
    bar.wrap = 0;
    list.children.push_back(bar);
    d.gadgets.push_back(list);
    // The slider spans x from 150 to 250. Its left button ends at 140 and its right one starts at
    // 260, a gap of 10 on each side.
    ui_table_gadget slider = g("Slider", 6, 150, 120, 100, 10,
                               {"+Positions: 5", "+Marker position: 2", "+Tooltip: \"s\", 0, 0"});
    ui_table_gadget left = g("Button", 61, 130, 120, 10, 10, {});
    left.lead = "+Left button";
    ui_table_gadget right = g("Button", 62, 260, 120, 10, 10, {});
    right.lead = "+Right button";
    slider.children = {left, right};
    d.gadgets.push_back(slider);
    // The text is taken before the gadgets are cut down, so the first seed holds all six top-level
    // gadgets.
    const std::string text = ui_table_text(d);
    std::vector<std::vector<uint8_t>> seeds{std::vector<uint8_t>(text.begin(), text.end())};
    // Leaves the button alone under the same dialog keys, a short seed that is cheaper to mutate.
    d.gadgets.resize(1);
    const std::string small = ui_table_text(d);
    seeds.emplace_back(small.begin(), small.end());
    return seeds;
}
