/*
 * Finds files by name on disk or in a pack and opens them through four shared slots. yfile_init
 * comes first, since it sets the root that paths are built on; path types are registered next, and
 * each new one has its folder listed into a hash table of known names. yfile_locate turns a name
 * into a path or a pack entry, and yfile_open ties the yfile to a slot holding its mode, size,
 * error and read buffer. yfile_close frees the slot, and yfile_shutdown closes what is still open
 * before it drops the tables.
 */
#include "ysdk/yfile/yfile.h"

#include "platform/fs/plat_fs.h"
#include "platform/os/plat_sysinfo.h"
#include "ysdk/os/error.h"
#include "ysdk/strings/crc32.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/strings/string_pool.h"
#include "ysdk/yfile/packfile.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

yfile_slot yfile_slots[YFILE_NUM_SLOTS];

namespace {

// Must match the mask in known_hash: 0x7FFF + 1 = 32768.
constexpr int HASH_BUCKETS = 32768;
constexpr int PATH_POOL_SIZE = 8192;

struct known_file {
    int path_type;
    char *name;
    known_file *next;
};

bool initialised;
bool exit_registered;
char root[YFILE_ROOT_SIZE];
char alt_root[YFILE_ROOT_SIZE];
path_type path_types[YFILE_MAX_PATH_TYPES];
char path_pool_buf[PATH_POOL_SIZE];
string_pool path_pool;
known_file *known[HASH_BUCKETS];

// Bounded concatenation of up to four pieces; false when it does not fit.
bool join(char *buf, int size, const char *a, const char *b = "", const char *c = "",
          const char *d = "") {
    size_t la = std::strlen(a), lb = std::strlen(b), lc = std::strlen(c), ld = std::strlen(d);
    if (la + lb + lc + ld >= static_cast<size_t>(size) || la + lb + lc + ld >= 1024) {
        if (size > 0) buf[0] = 0;
        return false;
    }
    // The pieces are gathered here first because one of them may be buf itself, as when a yfile is
    // located again by its own path.
    char tmp[1024];
    char *p = tmp;
    for (const char *s : {a, b, c, d}) {
        size_t n = std::strlen(s);
        std::memcpy(p, s, n);
        p += n;
    }
    *p = 0;
    std::memcpy(buf, tmp, static_cast<size_t>(p - tmp) + 1);
    return true;
}

// Folds a name into a bucket number from 0 to 32767. For "ab", 'a' gives 97 * 127 = 12319, then
// (12319 + 98) * 127 = 1576959, which the mask cuts to 4095.
int known_hash(const char *lower_name) {
    unsigned h = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(lower_name); *p; ++p)
        h = ((h + *p) * 127) & 0x7FFF;
    return static_cast<int>(h);
}

known_file *known_find(const char *lower_name) {
    for (known_file *k = known[known_hash(lower_name)]; k; k = k->next)
        if (std::strcmp(k->name, lower_name) == 0) return k;
    return nullptr;
}

void known_clear() {
    for (known_file *&head : known) {
        while (head) {
            known_file *next = head->next;
            std::free(head->name);
            delete head;
            head = next;
        }
    }
}

struct scan_ctx {
    int index;
    const char *exts;
};

// Called by plat_list_dir for each item of a folder. The extension runs from the first dot here,
// so "a.b.tbl" is looked up as ".b.tbl". A name that is already known is skipped, so the path type
// scanned first keeps it.
void scan_entry(const char *name, bool is_dir, void *user) {
    const scan_ctx *ctx = static_cast<const scan_ctx *>(user);
    if (name[0] == '.' || is_dir) return;
    char lower[256];
    if (std::strlen(name) >= sizeof lower) return;
    std::strcpy(lower, name);
    str_lower(lower);
    const char *dot = std::strchr(lower, '.');
    if (!dot || !std::strstr(ctx->exts, dot) || known_find(lower)) return;
    int h = known_hash(lower);
    size_t n = std::strlen(lower) + 1;
    char *copy = static_cast<char *>(std::malloc(n));
    if (!copy) std::abort();
    std::memcpy(copy, lower, n);
    known[h] = new known_file{ctx->index, copy, known[h]};
}

void scan_dir(int index) {
    char dir[YFILE_PATH_SIZE];
    if (index == 0)
        std::strcpy(dir, root);
    else if (!join(dir, sizeof dir, root, path_types[index].dir, "\\"))
        return;
    scan_ctx ctx{index, path_types[index].exts ? path_types[index].exts : ""};
    plat_list_dir(dir, scan_entry, &ctx);
}

bool is_absolute(const char *name) {
    return name[0] == '/' || name[0] == '\\' || (name[0] && name[1] == ':');
}

// A name from data may not leave the root: relative names have no ".."
// component and absolute ones must lie inside the root.
bool name_allowed(const char *name) {
    if (!is_absolute(name)) return plat_name_is_contained(name);
    // The root ends in a backslash, so with root "C:\game\" a name under "C:\game2\" fails at the
    // eighth character. Slash and backslash compare as equal, but letters must match in case.
    size_t n = std::strlen(root);
    if (n == 0 || std::strlen(name) < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char a = name[i] == '/' ? '\\' : name[i];
        char b = root[i] == '/' ? '\\' : root[i];
        if (a != b) return false;
    }
    return plat_name_is_contained(name + n);
}

// Turns "Ships.TBL" into ".tbl ". The blank matches the one that closes each item of an extension
// list, so ".tb " is not found in ".tbl ". A name without a dot gives an empty key, which list_has
// accepts for any list.
void ext_key(const char *name, char *key, int size) {
    const char *ext = yfile_get_ext(name);
    if (!*ext) {
        key[0] = 0;
        return;
    }
    std::snprintf(key, static_cast<size_t>(size), "%s ", ext);
    str_lower(key);
}

bool list_has(const char *list, const char *key) {
    return !*key || (list && str_stristr(list, key));
}

int free_slot() {
    for (int i = 0; i < YFILE_NUM_SLOTS; ++i)
        if (yfile_slots[i].mode == 0) return i;
    return -1;
}

// A window_start of -1 means that nothing is buffered. The version starts at 0, so typed reads
// that ask for a higher one yield their defaults until yfile_set_version is called.
void reset_slot(yfile_slot &s, int mode, yfile *owner, std::FILE *stream) {
    s.mode = mode;
    s.flags = 0;
    s.version = 0;
    s.error = 0;
    s.position = 0;
    s.transferred = 0;
    s.size = 0;
    s.window_start = -1;
    s.buffer_pos = 0;
    s.buffer_count = 0;
    s.stream = stream;
    s.owner = owner;
}

int file_length(std::FILE *fp) {
    if (std::fseek(fp, 0, SEEK_END) != 0) return -1;
    long n = std::ftell(fp);
    if (n < 0 || n > INT_MAX || std::fseek(fp, 0, SEEK_SET) != 0) return -1;
    return static_cast<int>(n);
}

// Works from the top down by cutting the path at each separator: "C:\g\data" tries "C:", "C:\g"
// and then the whole path. Results are ignored, as a folder may already exist.
void make_dirs(const char *dir) {
    char buf[YFILE_PATH_SIZE];
    if (std::strlen(dir) >= sizeof buf) return;
    std::strcpy(buf, dir);
    for (char *p = buf + 1; *p; ++p) {
        if (*p == '\\' || *p == '/') {
            char c = *p;
            *p = 0;
            plat_make_dir(buf);
            *p = c;
        }
    }
    plat_make_dir(buf);
}

} // namespace

void yfile_make_dirs(const char *dir) {
    make_dirs(dir);
}

// Does nothing when already initialised, so a new root takes effect only after yfile_shutdown. The
// root is stored with a backslash at its end, because the path builders append to it directly.
void yfile_init(const char *root_dir, bool mount_packs) {
    if (initialised) return;
    char host[YFILE_ROOT_SIZE];
    if (root_dir) {
        // Leaves two bytes free, for the backslash that may be added and for the NUL: 254 + 1 + 1
        // = 256.
        if (std::strlen(root_dir) >= sizeof host - 1)
            error_fatal(__FILE__, __LINE__, "Root directory name is too long");
        std::strcpy(host, root_dir);
    } else if (!plat_root_dir(host, sizeof host - 1)) {
        error_fatal(__FILE__, __LINE__, "Unable to find the program's directory");
    }
    for (char *p = host; *p; ++p)
        if (*p == '/') *p = '\\';
    size_t n = std::strlen(host);
    if (n == 0 || host[n - 1] != '\\') std::strcat(host, "\\");
    std::strcpy(root, host);
    alt_root[0] = 0;

    yfile_default_vector = vector(0.0f, 0.0f, 0.0f);
    yfile_default_quat = quat{0.0f, 0.0f, 0.0f, 1.0f};
    yfile_default_matrix = matrix(vector(1, 0, 0), vector(0, 1, 0), vector(0, 0, 1));
    // Cleared before the pool restarts, since the old entries point into its buffer.
    std::memset(path_types, 0, sizeof path_types);
    string_pool_init(path_pool, path_pool_buf, PATH_POOL_SIZE, false);
    known_clear();
    initialised = true;
    if (mount_packs) packfile_init();
    if (!exit_registered) {
        exit_registered = true;
        std::atexit(yfile_shutdown);
    }
}

void yfile_shutdown() {
    if (!initialised) return;
    // Files are closed before packfile_shutdown because yfile_close still uses the pack entries.
    // Each owner must be a live object here, which yfile_dtor ensures by closing the file first.
    for (yfile_slot &s : yfile_slots)
        if (s.mode && s.owner) yfile_close(*s.owner);
    std::memset(path_types, 0, sizeof path_types);
    packfile_shutdown();
    known_clear();
    root[0] = alt_root[0] = 0;
    initialised = false;
}

bool yfile_is_initialised() {
    return initialised;
}
const char *yfile_root() {
    return root;
}
const char *yfile_alt_root() {
    return alt_root;
}

// Registers a folder under the root and scans it; returns its index, 0 for the root itself or -1
// on failure. A folder that is already registered returns its old index, and the new list and flag
// are ignored. For the root they replace the old ones.
int yfile_add_path_type(const char *dir, const char *exts, bool search_alt) {
    char d[YFILE_ROOT_SIZE], e[512];
    if (!dir) dir = "";
    if (!exts) exts = "";
    if (std::strlen(dir) >= sizeof d || std::strlen(exts) + 2 > sizeof e ||
        !plat_name_is_contained(dir))
        return -1;
    std::strcpy(d, dir);
    str_lower(d);
    for (char *p = d; *p; ++p)
        if (*p == '/') *p = '\\';
    std::strcpy(e, exts);
    str_lower(e);
    // Without this blank the last extension in the list would not match the keys from ext_key.
    if (e[0]) std::strcat(e, " ");

    if (!d[0]) {
        const char *list = string_pool_add(path_pool, e);
        if (!list) return -1;
        path_types[0].exts = list;
        path_types[0].search_alt = search_alt;
        scan_dir(0);
        return 0;
    }
    for (int i = 1; i < YFILE_MAX_PATH_TYPES; ++i)
        if (path_types[i].dir && str_icmp(path_types[i].dir, d) == 0) return i;
    for (int i = 1; i < YFILE_MAX_PATH_TYPES; ++i) {
        if (path_types[i].dir) continue;
        const char *di = string_pool_intern(path_pool, d);
        const char *li = di ? string_pool_intern(path_pool, e) : nullptr;
        if (!li) return -1;
        path_types[i] = path_type{di, li, search_alt};
        scan_dir(i);
        return i;
    }
    return -1;
}

// Accepts YFILE_ANY_PATH_TYPE although it lies outside the array, so a true result alone does not
// permit path_types[index].
bool yfile_path_type_valid(int index) {
    if (index == 0 || index == YFILE_ANY_PATH_TYPE) return true;
    if (index < 0 || index >= YFILE_MAX_PATH_TYPES) return false;
    return path_types[index].dir != nullptr;
}

const path_type *yfile_get_path_type(int index) {
    return index >= 0 && index < YFILE_MAX_PATH_TYPES ? &path_types[index] : nullptr;
}

bool yfile_path_type_dir(int index, char *buf, int size) {
    if (index == 0) {
        if (!join(buf, size, root)) return false;
        size_t n = std::strlen(buf);
        if (n) buf[n - 1] = 0;
        return true;
    }
    if (!yfile_path_type_valid(index) || index == YFILE_ANY_PATH_TYPE) return false;
    return join(buf, size, root, path_types[index].dir);
}

bool yfile_build_path(int index, const char *name, char *buf, int size) {
    if (!name) name = "";
    if (index > 0 && index < YFILE_MAX_PATH_TYPES && path_types[index].dir)
        return join(buf, size, root, path_types[index].dir, "\\", name);
    return join(buf, size, root, name);
}

const char *yfile_get_ext(const char *name) {
    const char *dot = std::strrchr(name, '.');
    return dot ? dot : "";
}

void yfile_strip_ext(char *dst, const char *name) {
    const char *dot = std::strrchr(name, '.');
    size_t n = dot ? static_cast<size_t>(dot - name) : std::strlen(name);
    std::memmove(dst, name, n);
    dst[n] = 0;
}

// Takes ext with or without its dot: "ship.pof" with "tbl" gives "ship.tbl". dst needs room for
// the result, and ext must not lie inside it, since dst is written first.
void yfile_change_ext(char *dst, const char *name, const char *ext) {
    yfile_strip_ext(dst, name);
    if (ext[0] != '.') std::strcat(dst, ".");
    std::strcat(dst, ext);
}

void yfile_strip_path(char *dst, const char *name) {
    const char *slash = std::strrchr(name, '\\');
    std::memmove(dst, slash ? slash + 1 : name, std::strlen(slash ? slash + 1 : name) + 1);
}

yfile::yfile() {
    yfile_ctor(*this);
}
yfile::~yfile() {
    yfile_dtor(*this);
}

void yfile_ctor(yfile &f) {
    f.path_type = 0;
    f.located = false;
    f.path[0] = 0;
    f.pack_entry = nullptr;
    f.slot = -1;
}

// The slot points back to its owner, so an open object must be closed before it goes, or
// yfile_shutdown would follow a dangling pointer.
void yfile_dtor(yfile &f) {
    if (yfile_is_open(f)) yfile_close(f);
}

bool yfile_is_open(const yfile &f) {
    return f.slot >= 0;
}
const char *yfile_get_path(const yfile &f) {
    return f.path;
}

const char *yfile_get_filename(const yfile &f) {
    const char *slash = std::strrchr(f.path, '\\');
    return slash ? slash + 1 : f.path;
}

const yfile_slot *yfile_get_slot(const yfile &f) {
    return f.slot >= 0 ? &yfile_slots[f.slot] : nullptr;
}

bool yfile_read_all(const char *name, int path_type, std::vector<uint8_t> &out) {
    if (!name || !*name) return false;
    yfile f;
    if (yfile_open(f, name, YFILE_READ, path_type) != YFILE_OK) return false;
    int size = yfile_get_slot(f)->size;
    bool ok = size >= 0;
    if (ok) {
        out.resize(size_t(size));
        ok = size == 0 || yfile_read(f, out.data(), size, 0) == size;
    }
    yfile_close(f);
    return ok;
}

// Tries loose files, then packs, then the alternate root; an absolute name is only checked on
// disk. When nothing is found it returns false but leaves in f.path the place for a new file,
// which yfile_open uses for writing. It also resets pack_entry, which yfile_close needs to pick
// the right stream, so yfile_open closes f first.
bool yfile_locate(yfile &f, const char *name, int) {
    f.pack_entry = nullptr;
    f.located = false;
    if (!name || !name[0]) return false;
    if (!name_allowed(name)) {
        f.path[0] = 0;
        f.path_type = -1;
        return false;
    }
    if (is_absolute(name)) {
        f.path_type = -1;
        f.located = join(f.path, sizeof f.path, name) && plat_file_exists(f.path);
        return f.located;
    }

    char key[64];
    ext_key(name, key, sizeof key);

    char lower[YFILE_PATH_SIZE];
    if (std::strlen(name) < sizeof lower) {
        std::strcpy(lower, name);
        str_lower(lower);
        // A loose file wins over a packed one of the same name. The disk is not asked again, so a
        // file removed since the scan is noticed only when it is opened.
        if (known_file *k = known_find(lower)) {
            f.path_type = k->path_type;
            f.located = yfile_build_path(k->path_type, name, f.path, sizeof f.path);
            return f.located;
        }
    }

    if (packfile_entry *e = packfile_find(name)) {
        if (join(f.path, sizeof f.path, name)) {
            f.pack_entry = e;
            f.located = true;
            return true;
        }
    }

    for (int i = 0; i < YFILE_MAX_PATH_TYPES; ++i) {
        if (!yfile_path_type_valid(i) || !path_types[i].search_alt ||
            !list_has(path_types[i].exts, key))
            continue;
        char cand[YFILE_PATH_SIZE];
        bool fits = i == 0 ? join(cand, sizeof cand, alt_root, name)
                           : join(cand, sizeof cand, alt_root, path_types[i].dir, "\\", name);
        if (fits && plat_file_exists(cand)) {
            std::strcpy(f.path, cand);
            f.path_type = i;
            f.located = true;
            return true;
        }
    }

    // Picks the home of a file not found anywhere: the first path type that lists the extension,
    // else the root. A name without an extension goes to the root.
    f.path_type = 0;
    for (int i = 0; i < YFILE_MAX_PATH_TYPES; ++i) {
        if (yfile_path_type_valid(i) && list_has(path_types[i].exts, key)) {
            f.path_type = i;
            break;
        }
    }
    yfile_build_path(f.path_type, name, f.path, sizeof f.path);
    return false;
}

int yfile_open(yfile &f, const char *name, int mode, int path_type) {
    if (yfile_is_open(f)) yfile_close(f);
    if (mode == 0) mode = YFILE_READ; // a slot with mode 0 counts as free
    yfile_locate(f, name, path_type);

    if (mode & YFILE_WRITE) {
        // yfile_locate returns false both for a refused name and for a file that is merely new, so
        // the name is tested again here.
        if (!name || !name[0] || !name_allowed(name) || !f.path[0]) return YFILE_ERR_NOT_FOUND;
        // A packed file cannot be written; the disk copy would land beside it
        // while closing treated it as packed.
        if (f.pack_entry) {
            f.pack_entry = nullptr;
            return YFILE_ERR_PACKED;
        }
        // Found before the file is opened, because "wb" would empty an existing file even when no
        // slot is left.
        int slot = free_slot();
        if (slot < 0) return YFILE_ERR_NO_SLOT;
        if (f.path_type > 0) {
            char dir[YFILE_PATH_SIZE];
            if (yfile_path_type_dir(f.path_type, dir, sizeof dir)) make_dirs(dir);
        }
        // YFILE_APPEND is YFILE_WRITE plus the top bit, so that bit tells the two apart.
        bool append = (static_cast<unsigned>(mode) & 0x80000000u) != 0;
        std::FILE *fp = plat_fopen(f.path, append ? "ab" : "wb");
        if (!fp) return YFILE_ERR_OS;
        reset_slot(yfile_slots[slot], mode, &f, fp);
        f.located = true;
        f.slot = slot;
        return YFILE_OK;
    }

    if (!f.located) return YFILE_ERR_NOT_FOUND;
    int slot = free_slot();
    if (slot < 0) return YFILE_ERR_NO_SLOT;
    yfile_slot &s = yfile_slots[slot];
    if (f.pack_entry) {
        if (!packfile_stream_open(f.pack_entry)) return YFILE_ERR_OS;
        reset_slot(s, mode, &f, nullptr);
        s.size = f.pack_entry->size;
    } else {
        std::FILE *fp = plat_fopen(f.path, "rb");
        if (!fp) return YFILE_ERR_OS;
        int size = file_length(fp);
        if (size < 0) {
            std::fclose(fp);
            return YFILE_ERR_OS;
        }
        std::setvbuf(fp, nullptr, _IONBF, 0);
        reset_slot(s, mode, &f, fp);
        s.size = size;
    }
    f.slot = slot;
    return YFILE_OK;
}

// Returns the error kept in the slot, so a short read or failed write from earlier is reported
// here too. The path stays in f for later calls with a null name.
int yfile_close(yfile &f) {
    if (!yfile_is_open(f)) return YFILE_OK;
    yfile_slot &s = yfile_slots[f.slot];
    bool failed = false;
    if (f.pack_entry)
        packfile_stream_close(f.pack_entry);
    else if (s.stream)
        failed = std::fclose(s.stream) != 0;
    s.stream = nullptr;
    s.mode = 0;
    s.owner = nullptr;
    f.pack_entry = nullptr;
    f.slot = -1;
    if (failed && s.error == 0) s.error = YFILE_ERR_OS;
    return s.error;
}

// With a null name it answers for the file f already refers to: from the pack entry, else from the
// open slot, else by opening the path briefly.
int yfile_size(yfile &f, const char *name, int path_type) {
    if (name && !yfile_locate(f, name, path_type)) return YFILE_ERR_NOT_FOUND;
    if (f.pack_entry) return f.pack_entry->size;
    if (yfile_is_open(f)) return yfile_slots[f.slot].size;
    std::FILE *fp = f.path[0] ? plat_fopen(f.path, "rb") : nullptr;
    if (!fp) return YFILE_ERR_NOT_FOUND;
    int size = file_length(fp);
    std::fclose(fp);
    return size < 0 ? YFILE_ERR_NOT_FOUND : size;
}

int yfile_delete(yfile &f, const char *name, int path_type) {
    if (name && !yfile_locate(f, name, path_type)) return YFILE_ERR_NOT_FOUND;
    if (f.pack_entry) return YFILE_ERR_PACKED;
    if (!f.path[0] || !plat_remove_file(f.path)) return YFILE_ERR_OS;
    f.located = false;
    return YFILE_OK;
}

// The new name replaces what follows the last backslash: "C:\game\data\a.tbl" with "b.tbl" becomes
// "C:\game\data\b.tbl". f.path is changed only on success.
int yfile_rename(yfile &f, const char *new_name, const char *name, int path_type) {
    if (name && !yfile_locate(f, name, path_type)) return YFILE_ERR_NOT_FOUND;
    if (f.pack_entry) return YFILE_ERR_PACKED;
    if (!new_name || !plat_name_is_contained(new_name)) return YFILE_ERR_NOT_FOUND;
    char dir[YFILE_PATH_SIZE];
    std::strcpy(dir, f.path);
    char *slash = std::strrchr(dir, '\\');
    if (slash)
        slash[1] = 0;
    else
        dir[0] = 0;
    char to[YFILE_PATH_SIZE];
    if (!join(to, sizeof to, dir, new_name) || !f.path[0] || !plat_rename_file(f.path, to))
        return YFILE_ERR_OS;
    std::strcpy(f.path, to);
    return YFILE_OK;
}

// A closed f is opened by name and closed again. An open one must be readable; it is summed from
// its start, not from where it stands, and then put back at its old position.
int yfile_crc32(yfile &f, uint32_t *out_crc, const char *name, int path_type) {
    bool opened_here = !yfile_is_open(f);
    if (opened_here) {
        int r = yfile_open(f, name, YFILE_READ, path_type);
        if (r != YFILE_OK) return r;
    } else if (!(yfile_slots[f.slot].mode & YFILE_READ)) {
        return -1;
    }
    yfile_slot &s = yfile_slots[f.slot];
    int saved = s.position;
    if (!opened_here) yfile_seek(f, 0, SEEK_SET);

    crc32 c;
    uint8_t piece[1024];
    while (s.position < s.size) {
        int want = s.size - s.position < 1024 ? s.size - s.position : 1024;
        int got = yfile_read(f, piece, want, 0);
        crc32_update(c, piece, got);
        if (out_crc) *out_crc = c.value;
        if (s.error || got == 0) break;
    }
    if (out_crc && s.size == 0) *out_crc = 0;
    if (opened_here) return yfile_close(f);
    yfile_seek(f, saved, SEEK_SET);
    return s.error;
}

// Needs the pack entry, so it works after yfile_locate or while the file is open, but not after
// yfile_close. The length is tested before join, which would empty buf on failure.
bool yfile_get_packed_location(yfile &f, char *buf, int *out_offset, int buf_size) {
    const packfile_entry *e = f.pack_entry;
    if (!e || !e->owner) return false;
    const char *r = (e->owner->flags & 1) ? alt_root : root;
    if (std::strlen(r) + std::strlen(e->owner->name) > static_cast<size_t>(buf_size - 1))
        return false;
    join(buf, buf_size, r, e->owner->name);
    if (out_offset) *out_offset = packfile_entry_offset(e);
    return true;
}
