#pragma once

// Game state 20: three full-screen pictures in turn, then the main menu.

constexpr int UPSELL_PICTURES = 3;

void upsell_enter(int previous);
void upsell_do_frame(int arg);
int upsell_key_handler(int key);
