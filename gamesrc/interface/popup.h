#pragma once

// The one modal dialog box of the front end and the game: a title, up to
// three lines of text or a one-line input, and one to four buttons. While it
// is open the state beneath runs frozen; a button runs its callback, then
// the box closes. A request while it is open is ignored.

using popup_callback = void (*)();

constexpr int POPUP_MAX_BUTTONS = 4;

// Start-up: loads the bitmaps and places the gadgets.
void popup_init();

void popup_message(const char *title, const char *text, popup_callback callback, bool input);
// Right after an input popup is opened: show one '*' per typed character.
void popup_set_input_masked(bool on);
// Yes is button 1 (the upper), No button 0; selection 0 or 1.
void popup_question(const char *title, const char *text, popup_callback yes, popup_callback no,
                    int selection);
// n buttons (1..4) from the bottom up; callbacks and hotkeys may be null.
void popup_choice(const char *title, const char *text, int n, const char *const *captions,
                  const popup_callback *callbacks, int selection, const int *hotkeys);

bool popup_is_open();
// Copies the typed text (cut to size - 1) and returns its length.
int popup_get_input(char *buffer, int size);
void popup_close();
void popup_dismiss();
// After the top state's frame while open: keys, mouse, drawing.
void popup_do_frame();
int popup_key_handler(int key);
