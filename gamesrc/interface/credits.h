#pragma once

// Game state 22: the lines of "credits.tbl" for the current language scroll
// up over a dimmed picture, fading in and out.

constexpr int CREDITS_TEXT_MAX = 5696;

// Start-up: reads and word-wraps the current language's section.
void credits_read_table();
void credits_enter(int previous);
void credits_leave(int next, bool unwinding);
void credits_do_frame(int arg);
int credits_key_handler(int key);
