#pragma once

// The netgame's chat input line as the controls see it: whether it is open
// and whom it speaks to. The controls open it; the netgame types into it,
// sends it and closes it.

enum chat_mode : int {
    CHAT_TO_ALL = 0,
    CHAT_TO_TEAM = 1,
};

struct chat_line_state {
    bool open = false;
    bool started = false; // the line was emptied on its first drawing
    int mode = CHAT_TO_ALL;
};
inline chat_line_state chat_line;

// Mode 1 only outside deathmatch; only in a netgame.
void chat_input_open(int mode);
bool chat_input_is_open();
