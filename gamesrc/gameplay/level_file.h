#pragma once

// The level file reader: a .zql file is read whole into memory and parsed
// from there, header and info block first, then its chunks in two passes:
// resources and the level geometry, then what is placed in the level.
//
// Every read is bounded by the file and by its chunk: a chunk that runs past
// the end, a reader that does not consume exactly its chunk, a count that
// cannot fit or a record naming something outside its lists fails the load
// with a message naming the file, the chunk and what was wrong
// (gameplay_level_load_error). Chunks whose readers are not part of the game yet are
// skipped by their sizes.

#include <cstddef>
#include <cstdint>

struct yfile_stream;

constexpr uint32_t LEVEL_FILE_MAGIC = 0xD4BADA55;
constexpr int LEVEL_FILE_MIN_VERSION = 40;
constexpr int LEVEL_FILE_MAX_VERSION = 180;

// Where a player's level must lie: a loose file in the root is not searched.
constexpr const char *LEVEL_WHERE =
    "levels are read from the level packs levels1.ypp to levels3.ypp";

// What level_load_file and level_load answer when the level was read but
// the save file asked for was refused: what the save had begun to restore
// is in it, and the level is to be loaded again without it.
constexpr int LEVEL_LOAD_SAVE_REFUSED = 1;

// 0 on success, -1 on failure, LEVEL_LOAD_SAVE_REFUSED; what was built so
// far is left for the caller (level_load) to close.
int level_load_file(const char *file, const char *restore);
// The same over a file's bytes already in memory.
int gameplay_level_load_file_bytes(const char *file, const uint8_t *data, size_t size,
                                   const char *restore);
// The level geometry chunk: the level solid is read into the level record.
bool level_read_static_geometry(yfile_stream &s);
// The player start chunk: where the level record says the player begins.
bool level_read_player_start(yfile_stream &s);

// Loads a level: closes the old one, loads the level text and reads the
// file. 0 on success, -1 on failure (the level is closed again, so nothing
// half-read stays behind), or LEVEL_LOAD_SAVE_REFUSED (closed again, to be
// loaded without the save).
int level_load(const char *file, const char *restore);
// Frees everything the level owns.
void level_close();
// Why the last level_load failed ("" after a success).
const char *gameplay_level_load_error();
// The loading-progress callback the game flow installs while a level loads.
void level_load_busy_callback(int count, int, int);
