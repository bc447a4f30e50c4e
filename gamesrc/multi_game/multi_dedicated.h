#pragma once

// The dedicated server: "-dedicated [config]" runs without window or local
// player, takes its netgame settings and level list from a block of
// "dedicated_server.txt", and prints everything to standard output. The
// console command "info" prints the state of the netgame.

struct parse_ctx;

constexpr const char *MULTI_DEDICATED_CONFIG = "dedicated_server.txt";

// Reads the chosen block of the configuration into the netgame settings;
// a missing file, a block name that is not there, an unknown game type or a
// level of the wrong type end the program with exit code 1 after their
// message.
void multi_read_dedicated_server_config();
// The same from an open table: block is the name asked for (null: the
// first). 0 when read, 1 after a message that ends a dedicated server,
// MULTI_DEDICATED_NO_BLOCK when no block has that name (the settings are
// left as they were, the names there are printed).
constexpr int MULTI_DEDICATED_NO_BLOCK = 2;
int multi_read_dedicated_config_from(parse_ctx &ctx, const char *block);
// At the end of the game-start init of a dedicated server: the netgame
// starts and its first level is requested.
void multi_dedicated_start();
// Prints what "info" prints.
void multi_print_info(bool with_stats);
// Every player's body: place, life, weapon and its clip ("info players").
void multi_print_bodies();
