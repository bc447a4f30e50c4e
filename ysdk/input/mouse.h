#pragma once

// Buttons: 0 left, 1 right, 2 middle.
constexpr int MOUSE_NUM_BUTTONS = 3;
constexpr int MOUSE_DOUBLE_CLICK_MS = 400;

void mouse_init(int width, int height);
// Window thread: buttons and wheel.
void mouse_message_handler(unsigned message, unsigned wparam, long lparam);
void mouse_do_frame();
void mouse_flush();
void mouse_clear_events();

// 0, or -1 with zeros before mouse_init. z is the wheel total (120 a notch).
int mouse_get_pos(int *x, int *y, int *z);
void mouse_get_delta(int *dx, int *dy, int *dz);

bool mouse_button_down(int button);
bool mouse_button_double_clicked(int button);
bool mouse_button_went_down(int button);
bool mouse_button_went_up(int button);
int mouse_button_down_count(int button);
int mouse_button_ms_since_press(int button);

void mouse_set_cursor_hidden(bool hidden);
void mouse_show_cursor(bool show);
bool mouse_is_cursor_hidden();
void mouse_capture_on();
void mouse_capture_off();
