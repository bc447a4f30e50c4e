#pragma once

// Game state 15: two pages of key lists.

void help_do_frame(int arg);
int help_key_handler(int key);
