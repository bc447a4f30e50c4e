#pragma once

// The local player's preferences from one run to the next: "players.cfg" in
// the root, read once at the end of start-up and written once at shutdown.
// It holds a 33-byte header (version 26 and the name of who saved last) and
// one 1056-byte settings record: name, volumes, difficulty, blood, gamma,
// the performance and option switches, the weapon preference order and the
// whole control configuration. Reading takes the record whole or not at
// all; writing goes through a temporary file and a rename.

#include <cstddef>
#include <cstdint>

struct player;

constexpr int PLAYERS_CFG_VERSION = 26;
constexpr int PLAYERS_CFG_HEADER_SIZE = 33;
constexpr int PLAYER_SETTINGS_SIZE = 1056;
constexpr int PLAYERS_CFG_SIZE = PLAYERS_CFG_HEADER_SIZE + PLAYER_SETTINGS_SIZE;
constexpr const char *PLAYERS_CFG_NAME = "players.cfg";

// The defaults a new record gets: the built-in bindings and axes, the
// option switches, the unit setting, the default multiplayer character and
// the weapon preference order.
void player_settings_defaults(player *p);
// The player (and the module settings it stores) into a record, and back;
// unpacking applies the volumes, difficulty, blood and gamma at once.
void player_settings_pack(const player *p, uint8_t record[PLAYER_SETTINGS_SIZE]);
void player_settings_unpack(player *p, const uint8_t record[PLAYER_SETTINGS_SIZE]);

// The file under the root; false when the path does not fit.
bool players_cfg_path(char *out, size_t size);
// True when a whole record of this version was read and applied. A short
// file keeps the defaults; a file of another version is set aside as
// "players.cfg.old" so that the next write makes a fresh one. Both say so
// on the console.
bool players_cfg_read(player *p);
// True when the file was written whole; a failure says so on the console
// and leaves the old file as it was.
bool players_cfg_write(const player *p);
// The multiplayer menu changed the name or character: the file keeps them.
void player_settings_changed();
