#pragma once

// The game's own look for the UI toolkit: overwrites some of its default
// colours once at start-up, after ui_init.
void ui_init_colors();
