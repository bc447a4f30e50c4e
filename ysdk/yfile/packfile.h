/*
 * Interface to archives whose entries are looked up by name and then read like files of their own.
 * packfile_find returns an entry, and that entry is the handle for the stream calls: open it, seek
 * or read, then close it. Each entry points to the pack that owns it and carries its own stream.
 */
#pragma once

#include <cstdint>
#include <cstdio>

constexpr uint32_t PACKFILE_MAGIC = 0x51890ACE;
constexpr int PACKFILE_BLOCK_SIZE = 2048;
// A 60-byte name field and 4 further bytes make up the 64 bytes, and 32 such entries fill one
// block: 32 * 64 = 2048.
constexpr int PACKFILE_ENTRY_SIZE = 64;
constexpr int PACKFILE_ENTRIES_PER_BLOCK = 32;
constexpr int PACKFILE_NAME_FIELD = 60;
constexpr int PACKFILE_MAX_PACKS = 16;
constexpr int PACKFILE_MAX_NAME = 12;
constexpr int PACKFILE_MAX_ENTRIES = 13500;
constexpr int PACKFILE_HASH_SIZE = 20713;
constexpr int PACKFILE_NAME_POOL_SIZE = 262144;
constexpr int PACKFILE_LIST_SIZE = 131072;

struct packfile_entry;

struct packfile {
    char name[16];
    int flags; // bit 0: found under the alternate root
    int file_count;
    packfile_entry *entries;
    int pack_size;
};

struct packfile_entry {
    int name_hash;
    const char *name;
    int start_block;
    int size;
    packfile *owner;
    std::FILE *stream;
};

void packfile_init();
void packfile_shutdown();
bool packfile_add(const char *name);
packfile_entry *packfile_find(const char *name);
int packfile_num_packs();
const packfile *packfile_get(int index);
uint32_t packfile_hash_name(const char *name);

bool packfile_stream_open(packfile_entry *e);
void packfile_stream_close(packfile_entry *e);
bool packfile_stream_seek(packfile_entry *e, int offset, int whence);
int packfile_stream_read(void *buffer, int size, int count, packfile_entry *e);

bool packfile_read_whole(void *buffer, int buffer_size, const char *pack_name);
bool packfile_find_in_pack(const char *pack_name, const char *file_name, int *out_size,
                           int *out_offset);
// The list is NUL-separated names ending in an empty name; free it with free().
int packfile_list_files(const char *extensions, char **out_list, int *out_count,
                        const char *pack_name);

// Byte offset of an entry's first byte inside its pack.
inline int packfile_entry_offset(const packfile_entry *e) {
    // Block 3 starts at 3 * 2048 = 6144. The product is an int, which holds blocks up to 1048575.
    return e->start_block * PACKFILE_BLOCK_SIZE;
}
