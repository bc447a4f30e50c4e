#pragma once

// The create-game screen's second panel: the round limits (time, kills,
// captures) and five rules of a hosted game. Its choices last for the run
// and are written to the netgame when the server starts.

// Builds the panel the first time.
void advanced_options_prepare();
void advanced_options_draw(int panel_x);
void advanced_options_key(int key);
void advanced_options_mouse();
// Clears the panel's focus light (the screen's frame, while not shown).
void advanced_options_unhighlight();
// The limits and rules into the netgame settings.
void advanced_options_apply();

// Back to the defaults at the next prepare (tests).
void advanced_options_forget();
