/*
 * Mounts pack archives and serves the files inside them by name. Mounting reads a pack's directory
 * into one shared array of entries, copies the names into a pool and puts the entries into an
 * open-addressed hash table. Lookups go through that table, while listings and searches of a
 * single pack walk the pack's own run of entries. Reading goes through an entry: open its stream,
 * seek or read, close it. Packs can be added without packfile_init, but packfile_shutdown
 * invalidates entries and names handed out before.
 */
#include "ysdk/yfile/packfile.h"

#include "platform/fs/plat_fs.h"
#include "ysdk/os/error.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/strings/string_pool.h"
#include "ysdk/yfile/yfile.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A hash of -1 marks a free slot. The value cannot clash with a name: packfile_hash_name turns
// negative results positive, so as an int it never gives -1.
struct hash_slot {
    int hash;
    packfile_entry *entry;
};

packfile packs[PACKFILE_MAX_PACKS];
int num_packs;
packfile_entry entries[PACKFILE_MAX_ENTRIES];
int num_entries;
hash_slot table[PACKFILE_HASH_SIZE];
string_pool names;
bool ready;

// Empty mount list and table with the name pool made; packs may be added.
void make_ready() {
    if (ready) return;
    for (hash_slot &s : table) {
        s.hash = -1;
        s.entry = nullptr;
    }
    string_pool_init_alloc(names, PACKFILE_NAME_POOL_SIZE);
    ready = true;
}

// The order matters: when two packs hold the same name, the one mounted later wins the lookup.
const char *const mount_order[] = {"audio.ypp",   "maps.ypp",   "levels1.ypp", "levels2.ypp",
                                   "levels3.ypp", "meshes.ypp", "motions.ypp", "music.ypp",
                                   "tables.ypp",  "ui.ypp"};

uint32_t get_u32(const uint8_t *p) {
    // Least significant byte first: 00 08 00 00 is 2048. The top byte is widened before its shift,
    // as a value of 128 or more would not fit in a signed int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

int lower(int c) {
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

bool pack_path(const packfile &p, char *buf, int size) {
    const char *root = (p.flags & 1) ? yfile_alt_root() : yfile_root();
    size_t need = std::strlen(root) + std::strlen(p.name);
    if (need >= static_cast<size_t>(size)) return false;
    std::strcpy(buf, root);
    std::strcat(buf, p.name);
    return true;
}

std::FILE *open_pack(const packfile &p) {
    char path[YFILE_ROOT_SIZE + 16];
    return pack_path(p, path, sizeof path) ? plat_fopen(path, "rb") : nullptr;
}

packfile *find_pack(const char *name) {
    for (int i = 0; i < num_packs; ++i)
        if (str_icmp(packs[i].name, name) == 0) return &packs[i];
    return nullptr;
}

void hash_insert(packfile_entry *e) {
    uint32_t home = static_cast<uint32_t>(e->name_hash) % PACKFILE_HASH_SIZE;
    // Linear probing from the home slot. An equal name already there is replaced, so later packs
    // override earlier ones. The free test must come first because a free slot has no entry to
    // compare.
    for (int n = 0; n < PACKFILE_HASH_SIZE; ++n) {
        hash_slot &s = table[(home + n) % PACKFILE_HASH_SIZE];
        if (s.hash == -1 || str_icmp(s.entry->name, e->name) == 0) {
            s.hash = e->name_hash;
            s.entry = e;
            return;
        }
    }
}

void report_damaged(const packfile &p, const char *why) {
    error_report("Pack %s is damaged (%s): none of its files are used.\n", p.name, why);
}

// Reads the directory of a pack whose header said count files. The whole
// directory is checked before any entry is used, so a damaged pack adds
// nothing; an entry whose data runs past the end of the file is cut there.
bool load_directory(packfile &p, std::FILE *fp, uint32_t count) {
    if (std::fseek(fp, 0, SEEK_END) != 0) return false;
    const int64_t length = std::ftell(fp);
    // The directory takes whole blocks, rounded up: if 64 entries filled a block, 65 files would
    // need 2. The data starts after these and the header block.
    const int64_t dir_blocks =
        (static_cast<int64_t>(count) + PACKFILE_ENTRIES_PER_BLOCK - 1) / PACKFILE_ENTRIES_PER_BLOCK;
    // A count the file cannot hold is damage, not a reason to stop the game.
    if (length < 0 ||
        PACKFILE_BLOCK_SIZE + static_cast<int64_t>(count) * PACKFILE_ENTRY_SIZE > length) {
        report_damaged(p, "its directory runs past the end of the file");
        return false;
    }
    if (static_cast<uint64_t>(num_entries) + count > PACKFILE_MAX_ENTRIES)
        error_fatal(__FILE__, __LINE__, "Out of packfile space!\n");
    // Allocated only after the count has been held against the file's length, so a wild count
    // cannot ask for a huge buffer.
    std::vector<uint8_t> dir(static_cast<size_t>(count) * PACKFILE_ENTRY_SIZE);
    if (std::fseek(fp, PACKFILE_BLOCK_SIZE, SEEK_SET) != 0 ||
        std::fread(dir.data(), 1, dir.size(), fp) != dir.size()) {
        report_damaged(p, "its directory cannot be read");
        return false;
    }
    int64_t name_bytes = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const char *name = reinterpret_cast<const char *>(&dir[i * PACKFILE_ENTRY_SIZE]);
        const void *end = std::memchr(name, 0, PACKFILE_NAME_FIELD);
        if (!end) {
            report_damaged(p, "a name has no end");
            return false;
        }
        name_bytes += static_cast<const char *>(end) - name + 1;
    }
    // Names are kept for the whole run: a pack whose names do not all fit
    // is left out whole.
    if (name_bytes > names.capacity - names.used) {
        error_report("Pack %s names more files than there is room for: none of its files are "
                     "used.\n",
                     p.name);
        return false;
    }

    packfile_entry *first = &entries[num_entries];
    int64_t block = 1 + dir_blocks;
    bool cut = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t *raw = &dir[i * PACKFILE_ENTRY_SIZE];
        int64_t size = get_u32(raw + PACKFILE_NAME_FIELD);
        int64_t start = block * PACKFILE_BLOCK_SIZE;
        // In a file of 10000 bytes, an entry starting at 8192 with 5000 bytes is cut to 1808; one
        // starting past the end gets 0.
        if (start + size > length) {
            size = start < length ? length - start : 0;
            cut = true;
        }
        packfile_entry &e = first[i];
        e.name = string_pool_add(names, reinterpret_cast<const char *>(raw));
        e.name_hash = static_cast<int>(packfile_hash_name(e.name));
        e.size = static_cast<int>(std::min<int64_t>(size, INT32_MAX));
        // Starts past what an int offset can reach are pinned at the end.
        e.start_block = static_cast<int>(std::min<int64_t>(block, INT32_MAX / PACKFILE_BLOCK_SIZE));
        e.owner = &p;
        e.stream = nullptr;
        hash_insert(&e);
        // Advances by the size the directory states, not the cut one, and rounds up to whole
        // blocks. The 64-bit sum keeps sizes near the 32-bit limit from wrapping.
        block += (get_u32(raw + PACKFILE_NAME_FIELD) + int64_t{PACKFILE_BLOCK_SIZE} - 1) /
                 PACKFILE_BLOCK_SIZE;
    }
    if (cut)
        error_report("Pack %s is damaged: files running past its end are cut short.\n", p.name);
    num_entries += static_cast<int>(count);
    p.entries = first;
    p.file_count = static_cast<int>(count);
    return true;
}

} // namespace

uint32_t packfile_hash_name(const char *name) {
    uint32_t h = 0;
    for (const char *p = name; *p; ++p) {
        // Letter case is folded to agree with the str_icmp comparisons, and bytes of 128 and up
        // are sign-extended whether or not plain char is signed. For "Ab", 97 rotated by 5 is
        // 3104, and 3104 xor 98 gives 3138.
        int32_t c = static_cast<int8_t>(lower(static_cast<unsigned char>(*p)));
        h = ((h << 5) | (h >> 27)) ^ static_cast<uint32_t>(c);
    }
    int32_t s = static_cast<int32_t>(h);
    return s < 0 ? 0u - h : h;
}

void packfile_init() {
    packfile_shutdown();
    make_ready();
    for (const char *name : mount_order)
        packfile_add(name);
}

void packfile_shutdown() {
    // Streams are closed while the entries are still counted. The hash table keeps its old
    // pointers, but with ready false packfile_find refuses to look and make_ready wipes the table
    // before its next use.
    for (int i = 0; i < num_entries; ++i)
        packfile_stream_close(&entries[i]);
    std::memset(packs, 0, sizeof packs);
    num_packs = 0;
    num_entries = 0;
    string_pool_free(names);
    ready = false;
}

bool packfile_add(const char *name) {
    if (!name || !plat_name_is_contained(name)) return false;
    if (find_pack(name)) return true;
    make_ready();

    int flags = 0;
    char path[YFILE_ROOT_SIZE + 64];
    std::snprintf(path, sizeof path, "%s%s", yfile_root(), name);
    std::FILE *fp = plat_fopen(path, "rb");
    if (!fp) {
        std::snprintf(path, sizeof path, "%s%s", yfile_alt_root(), name);
        fp = plat_fopen(path, "rb");
        // Remembered so that open_pack later builds the path from the same root.
        flags = 1;
    }
    if (!fp) return false;
    if (num_packs >= PACKFILE_MAX_PACKS || std::strlen(name) > PACKFILE_MAX_NAME) {
        std::fclose(fp);
        return false;
    }
    packfile &p = packs[num_packs++];
    std::memset(&p, 0, sizeof p);
    std::strcpy(p.name, name);
    p.flags = flags;

    uint8_t header[16];
    bool ok = std::fread(header, 1, sizeof header, fp) == sizeof header &&
              get_u32(header) == PACKFILE_MAGIC && get_u32(header + 4) != 0;
    // A valid pack of no files stays mounted with none; a damaged one gives
    // its mount slot back.
    bool empty = false;
    if (ok) {
        uint32_t count = get_u32(header + 8);
        // The top bit is dropped so that the size stays non-negative as an int.
        p.pack_size = static_cast<int>(get_u32(header + 12) & 0x7FFFFFFF);
        empty = count == 0;
        // An empty pack leaves ok false as well; only the empty flag keeps its slot from being
        // given back below.
        ok = !empty && load_directory(p, fp, count);
    }
    std::fclose(fp);
    // No entry points at this slot, as load_directory adds none when it fails.
    if (!ok && !empty) std::memset(&packs[--num_packs], 0, sizeof p);
    return ok;
}

packfile_entry *packfile_find(const char *name) {
    if (!name || !ready) return nullptr;
    // Packs hold bare names; data names may use either separator.
    for (const char *p = name; *p; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
    uint32_t h = packfile_hash_name(name);
    uint32_t home = h % PACKFILE_HASH_SIZE;
    for (int n = 0; n < PACKFILE_HASH_SIZE; ++n) {
        const hash_slot &s = table[(home + n) % PACKFILE_HASH_SIZE];
        // A free slot ends the search: slots are never freed one by one, so an inserted name would
        // have been met by now.
        if (s.hash == -1) return nullptr;
        if (s.hash == static_cast<int>(h) && str_icmp(s.entry->name, name) == 0) return s.entry;
    }
    return nullptr;
}

int packfile_num_packs() {
    return num_packs;
}

const packfile *packfile_get(int index) {
    return index >= 0 && index < num_packs ? &packs[index] : nullptr;
}

bool packfile_stream_open(packfile_entry *e) {
    // An entry has one stream and one read position, so a second open fails until the first is
    // closed.
    if (!e || !e->owner || e->stream) return false;
    e->stream = open_pack(*e->owner);
    if (!e->stream) return false;
    if (std::fseek(e->stream, packfile_entry_offset(e), SEEK_SET) != 0) {
        packfile_stream_close(e);
        return false;
    }
    return true;
}

void packfile_stream_close(packfile_entry *e) {
    if (e && e->stream) {
        std::fclose(e->stream);
        e->stream = nullptr;
    }
}

bool packfile_stream_seek(packfile_entry *e, int offset, int whence) {
    if (!e || !e->stream) return false;
    long off = offset;
    // A SEEK_SET offset counts from the entry's first byte, not the pack's: offset 10 in an entry
    // that begins at 4096 goes to 4106.
    if (whence == SEEK_SET) off += packfile_entry_offset(e);
    return std::fseek(e->stream, off, whence) == 0;
}

int packfile_stream_read(void *buffer, int size, int count, packfile_entry *e) {
    if (!e || !e->stream || size <= 0 || count <= 0) return 0;
    return static_cast<int>(
        std::fread(buffer, static_cast<size_t>(size), static_cast<size_t>(count), e->stream));
}

bool packfile_read_whole(void *buffer, int buffer_size, const char *pack_name) {
    packfile *p = pack_name ? find_pack(pack_name) : nullptr;
    // The buffer must hold the size given in the pack's header, and a file shorter than that makes
    // the call fail.
    if (!p || !buffer || buffer_size < p->pack_size) return false;
    std::FILE *fp = open_pack(*p);
    if (!fp) return false;
    size_t want = static_cast<size_t>(p->pack_size);
    bool ok = std::fread(buffer, 1, want, fp) == want;
    std::fclose(fp);
    return ok;
}

bool packfile_find_in_pack(const char *pack_name, const char *file_name, int *out_size,
                           int *out_offset) {
    packfile *p = pack_name && file_name ? find_pack(pack_name) : nullptr;
    if (!p) return false;
    // Scans the pack's own run rather than the hash table, so it also finds a file that a later
    // pack overrides. The name has to be bare, as no path is stripped.
    for (int i = 0; i < p->file_count; ++i) {
        const packfile_entry &e = p->entries[i];
        if (str_icmp(e.name, file_name) == 0) {
            if (out_size) *out_size = e.size;
            if (out_offset) *out_offset = packfile_entry_offset(&e);
            return true;
        }
    }
    return false;
}

int packfile_list_files(const char *extensions, char **out_list, int *out_count,
                        const char *pack_name) {
    // Room for 12 extensions of 3 characters; the zero fill supplies the terminating NULs. A null
    // or empty list leaves none, and then nothing matches.
    char exts[12][4] = {};
    int num_exts = 0;
    for (const char *p = extensions ? extensions : ""; *p && num_exts < 12;) {
        const char *end = std::strchr(p, ',');
        size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
        std::memcpy(exts[num_exts++], p, len < 3 ? len : 3);
        p += len;
        if (*p == ',') ++p;
    }

    // The caller receives this block and has to free it. The names lie in it one after another,
    // each ended by a NUL, with one more NUL to close the list: a.tbl, NUL, b.tbl, NUL, NUL.
    char *list = static_cast<char *>(std::malloc(PACKFILE_LIST_SIZE));
    if (!list) std::abort();
    int used = 0, count = 0;
    for (int i = 0; i < num_packs; ++i) {
        const packfile &p = packs[i];
        if (pack_name && str_icmp(p.name, pack_name) != 0) continue;
        for (int j = 0; j < p.file_count; ++j) {
            const char *name = p.entries[j].name;
            const char *dot = std::strrchr(name, '.');
            if (!dot) continue;
            bool match = false;
            for (int k = 0; k < num_exts && !match; ++k)
                match = str_icmp(dot + 1, exts[k]) == 0;
            if (!match) continue;
            // The list stops at its fixed size; the final NUL always fits.
            int len = static_cast<int>(std::strlen(name)) + 1;
            // Skips only this name; a shorter one later may still fit.
            if (used + len + 1 > PACKFILE_LIST_SIZE) continue;
            std::memcpy(list + used, name, static_cast<size_t>(len));
            used += len;
            ++count;
        }
    }
    list[used] = 0;
    *out_list = list;
    *out_count = count;
    return 1;
}
