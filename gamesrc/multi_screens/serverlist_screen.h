#pragma once

// Game state 29, the server list (multi_game/serverlist.h holds the list
// it shows).

void serverlist_enter(int previous);
void serverlist_leave(int next, bool immediate);
bool serverlist_leave_done();
void serverlist_do_frame(int arg);
