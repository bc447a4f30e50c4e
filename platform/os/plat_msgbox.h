#pragma once

// Shows a modal message. The text always goes to stderr as well; a box is
// shown only when a display is there, so without one nothing blocks.
void plat_message_box(const char *title, const char *text);

// Whether a real display is reachable (not the offscreen or dummy driver).
bool plat_display_available();
