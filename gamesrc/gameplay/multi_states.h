#pragma once

// The frames of the game states that run the game beside the netgame's
// and the split screen's own work: the client waiting for the game's state
// (32), the round's end (33) and the split-screen game (17). Their enter
// and leave handlers and the bookkeeping stay with multi.

void gameplay_multi_wait_state_frame(int arg);
void gameplay_multi_level_end_frame(int arg);
void splitscreen_game_frame(int skip_world);
