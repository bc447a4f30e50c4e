#pragma once

// Shows a modal message. The text always goes to stderr as well; without a
// display nothing blocks.
void plat_message_box(const char *title, const char *text);
