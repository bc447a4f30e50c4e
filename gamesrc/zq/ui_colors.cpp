#include "gamesrc/zq/ui_colors.h"

#include "ysdk/ui/ui.h"

void ui_init_colors() {
    ui_init();
    ui_button_colors[UI_BUTTON_HIGHLIGHTED + UI_COLOR_FACE] = {255, 176, 0, 48};
    ui_window_colors[UI_WINDOW_LIGHT] = {128, 128, 128, 176};
    ui_window_colors[UI_WINDOW_DARK] = {48, 48, 48, 176};
    ui_window_colors[UI_WINDOW_FACE] = {96, 92, 88, 176};
    ui_window_colors[UI_WINDOW_FRAME] = {96, 92, 88, 176};
    // List entries: normal text and shadow, then the selected ones.
    ui_list_entry_colors[0] = {160, 160, 160, 255};
    ui_list_entry_colors[1] = {32, 32, 32, 255};
    ui_list_entry_colors[2] = {160, 160, 0, 255};
    ui_list_entry_colors[3] = {32, 32, 32, 255};
    ui_listbox_colors[2] = {80, 80, 80, 224}; // face
    // Slider: light, dark, marker face, track before and after the marker.
    ui_slider_colors[0] = {128, 135, 150, 255};
    ui_slider_colors[1] = {40, 45, 50, 255};
    ui_slider_colors[2] = {85, 90, 100, 255};
    ui_slider_colors[3] = {90, 100, 90, 255};
    ui_slider_colors[4] = {90, 100, 90, 255};
    // Input box, normal group: face, text, shadow, caret.
    ui_inputbox_colors[2] = {80, 80, 80, 224};
    ui_inputbox_colors[3] = {160, 160, 0, 255};
    ui_inputbox_colors[4] = {32, 32, 32, 255};
    ui_inputbox_colors[5] = {160, 160, 0, 255};
}
