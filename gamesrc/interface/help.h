#pragma once

// Game state 15: two pages of key lists.

void help_do_frame(int arg);
int help_key_handler(int key);
// 0 game keys, 1 debug keys.
int help_get_page();
