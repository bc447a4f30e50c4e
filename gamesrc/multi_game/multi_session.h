#pragma once

// The netgame's session: the multiplayer game this machine takes part in,
// as listen server, dedicated server or client. Starting and stopping, the
// per-frame work of server and client, the end of a round, the server's
// level list, the client's watch on its server and what the in-game view
// draws of the netgame.

#include "gamesrc/multi_net/multi.h"

#include <cstdint>

constexpr int MULTI_NETGAME_UPDATE_MS = 2500;
constexpr int MULTI_UPDATE_INTERVAL_MS = 3500;
constexpr int MULTI_SERVER_UPDATE_MS = 350;
constexpr int MULTI_LAG_POPUP_MS = 20000;
constexpr int MULTI_SHUTDOWN_WAIT_MS = 500;

// ---- life
// Once at game start: the settings, "-servercfg".
void multi_init();
// Starts a netgame; with connect and a server, makes the reliable
// connection to it first.
void multi_start(bool connect, const net_addr *server);
void multi_stop();
// At program end: the netgame stops and its connections close.
void multi_shutdown();
void multi_do_frame();
void multi_level_init();
void multi_frame_enable();
void multi_frame_disable();
void multi_next_map();
uint8_t multi_get_next_net_id();
void multi_reset_server_name();
// A server's game goes on the internet unless "-notracker": the internet
// flag and the tracker's heartbeats. False when the tracker cannot be
// reached: the game then runs on the LAN only.
bool multi_start_internet_game();
// Mark this machine as host or client and start loading the requested level.
void multi_host_start_level();
void multi_client_start_level();
// The level name fits the game type ("dm" or "ctf" in front).
bool multi_level_matches_game_type(const char *name);

// ---- the client's connection watch
// An object update came from the server: the lag watchdog starts over.
void multi_server_update_received();
bool multi_lag();

// ---- what the in-game view draws after the scene
void multi_render_overlay();
void multi_render_lag_icon();

// Fills the hooks that lower modules and the front end call into the
// netgame. Called once from the start-up.
void multi_install();

// Every connection, player and setting back to the state before the first
// netgame (tests).
void multi_forget();
