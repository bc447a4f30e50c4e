#pragma once

#include "ysdk/math/matrix.h"
#include "ysdk/math/quat.h"
#include "ysdk/math/vector.h"

#include <cstdint>
#include <cstdio>
#include <vector>

struct packfile_entry;
struct string;

// Result codes of file operations.
enum {
    YFILE_OK = 0,
    YFILE_ERR_SHORT_READ = -1,
    YFILE_ERR_WRITE = -2,
    YFILE_ERR_PACKED = -3,
    YFILE_ERR_NOT_FOUND = -4,
    YFILE_ERR_NO_SLOT = -6,
    YFILE_ERR_OS = -99999,
};

// Open modes (bit masks).
enum : int {
    YFILE_READ = 1,
    YFILE_WRITE = 2,
    YFILE_APPEND = static_cast<int>(0x80000002u),
};

constexpr int YFILE_ANY_PATH_TYPE = 9999999;
constexpr int YFILE_MAX_PATH_TYPES = 512;
constexpr int YFILE_NUM_SLOTS = 4;
constexpr int YFILE_BUFFER_SIZE = 32768;
constexpr int YFILE_ROOT_SIZE = 256;
constexpr int YFILE_PATH_SIZE = 259;

struct path_type {
    const char *dir;  // interned, lower-case, '\' separators; null when unused
    const char *exts; // blank-separated, lower-case, ends in a blank
    bool search_alt;
};

struct yfile {
    int path_type = 0;
    bool located = false;
    char path[YFILE_PATH_SIZE] = {};
    packfile_entry *pack_entry = nullptr;
    int slot = -1;

    yfile();
    ~yfile();
    yfile(const yfile &) = delete;
    yfile &operator=(const yfile &) = delete;
};

struct yfile_slot {
    int mode;
    int flags;
    int version;
    int error;
    int position;
    int transferred;
    int size;
    int window_start;
    int buffer_pos;
    int buffer_count;
    uint8_t buffer[YFILE_BUFFER_SIZE];
    std::FILE *stream;
    yfile *owner;
};

// System.
void yfile_init(const char *root, bool mount_packs);
void yfile_shutdown();
bool yfile_is_initialised();
const char *yfile_root();
const char *yfile_alt_root();
int yfile_add_path_type(const char *dir, const char *exts, bool search_alt);
bool yfile_path_type_valid(int index);
const path_type *yfile_get_path_type(int index);
bool yfile_path_type_dir(int index, char *buf, int size);
bool yfile_build_path(int index, const char *name, char *buf, int size);
// Creates a host folder and the folders above it that are missing.
void yfile_make_dirs(const char *dir);

// Names.
const char *yfile_get_ext(const char *name);
void yfile_strip_ext(char *dst, const char *name);
void yfile_change_ext(char *dst, const char *name, const char *ext);
void yfile_strip_path(char *dst, const char *name);

// Objects and the search.
void yfile_ctor(yfile &f);
void yfile_dtor(yfile &f);
bool yfile_is_open(const yfile &f);
const char *yfile_get_path(const yfile &f);
const char *yfile_get_filename(const yfile &f);
bool yfile_locate(yfile &f, const char *name, int path_type);
int yfile_open(yfile &f, const char *name, int mode, int path_type);
int yfile_close(yfile &f);
int yfile_size(yfile &f, const char *name, int path_type);
int yfile_delete(yfile &f, const char *name, int path_type);
int yfile_rename(yfile &f, const char *new_name, const char *name, int path_type);
int yfile_crc32(yfile &f, uint32_t *out_crc, const char *name, int path_type);
bool yfile_get_packed_location(yfile &f, char *buf, int *out_offset, int buf_size);
const yfile_slot *yfile_get_slot(const yfile &f);
// The whole file, opened by name; false when it cannot be opened or read.
bool yfile_read_all(const char *name, int path_type, std::vector<uint8_t> &out);

// Byte transfer on an open file.
int yfile_read(yfile &f, void *dst, int count, int min_version);
int yfile_write(yfile &f, const void *src, int count);
int file_write_line(yfile &f, const char *text, int length);
int yfile_seek(yfile &f, int offset, int whence);
int yfile_tell(const yfile &f);
bool yfile_eof(const yfile &f);
int yfile_error(const yfile &f);
int yfile_flush(yfile &f);
int yfile_get_version(const yfile &f);
void yfile_set_version(yfile &f, int version);
bool yfile_version_at_least(const yfile &f, int version);
int yfile_mode_test(const yfile &f, int mask);

// Typed reads: a field present since min_version, else def.
bool yfile_read_bool(yfile &f, int min_version, bool def);
uint8_t yfile_read_u8(yfile &f, int min_version, uint8_t def);
char yfile_read_char(yfile &f, int min_version, char def);
int16_t yfile_read_short(yfile &f, int min_version, int16_t def);
uint16_t yfile_read_u16(yfile &f, int min_version, uint16_t def);
int32_t yfile_read_int(yfile &f, int min_version, int32_t def);
uint32_t yfile_read_uint(yfile &f, int min_version, uint32_t def);
float yfile_read_float(yfile &f, int min_version, float def);
void yfile_read_string(yfile &f, string &out, int min_version, const char *def);
void yfile_read_string_buf(yfile &f, char *buf, int length, int min_version, const char *def);
// Keeps at most length characters (-1: 65535) and a NUL after them, so buf
// holds length + 1 bytes; the rest of the text up to its NUL is dropped.
void yfile_read_cstring_buf(yfile &f, char *buf, int length, int min_version, const char *def);
int yfile_read_short_array(yfile &f, int16_t *dst, int count);

// Fallbacks of the typed reads, built by yfile_init: zero vector, identity
// quaternion and matrix.
extern vector yfile_default_vector;
extern quat yfile_default_quat;
extern matrix yfile_default_matrix;

void yfile_read_vector(yfile &f, vector &out, int min_version,
                       const vector &def = yfile_default_vector);
void yfile_read_quat(yfile &f, quat &out, int min_version, const quat &def = yfile_default_quat);
// On disk the rows come as fvec, rvec, uvec.
void yfile_read_matrix(yfile &f, matrix &out, int min_version,
                       const matrix &def = yfile_default_matrix);
// Colours are four bytes r, g, b, a; a byte that cannot be read is 255.
void yfile_read_color_bytes(yfile &f, uint8_t out[4], int min_version, const uint8_t def[4]);
template <class C> void yfile_read_color(yfile &f, C &out, int min_version, const C &def) {
    uint8_t v[4] = {out.r, out.g, out.b, out.a};
    const uint8_t d[4] = {def.r, def.g, def.b, def.a};
    yfile_read_color_bytes(f, v, min_version, d);
    out.r = v[0], out.g = v[1], out.b = v[2], out.a = v[3];
}

// Typed writes.
int yfile_write_bool(yfile &f, bool v);
int yfile_write_u8(yfile &f, uint8_t v);
int yfile_write_short(yfile &f, int16_t v);
int yfile_write_u16(yfile &f, uint16_t v);
int yfile_write_int(yfile &f, int32_t v);
int yfile_write_uint(yfile &f, uint32_t v);
int yfile_write_float(yfile &f, float v);
int yfile_write_string(yfile &f, const char *text, int length);
int yfile_write_vector(yfile &f, const vector &v);
int yfile_write_quat(yfile &f, const quat &q);
int yfile_write_matrix(yfile &f, const matrix &m);
template <class C> int yfile_write_color(yfile &f, const C &c) {
    const uint8_t b[4] = {c.r, c.g, c.b, c.a};
    return yfile_write(f, b, 4);
}

// Read when the file is open for reading, else write.
void yfile_serialize_bool(yfile &f, bool &v, int min_version, bool def);
void yfile_serialize_char(yfile &f, char &v, int min_version, char def);
void yfile_serialize_int(yfile &f, int32_t &v, int min_version, int32_t def);
void yfile_serialize_float(yfile &f, float &v, int min_version, float def);
void yfile_serialize_vector(yfile &f, vector &v, int min_version,
                            const vector &def = yfile_default_vector);
void yfile_serialize_matrix(yfile &f, matrix &m, int min_version,
                            const matrix &def = yfile_default_matrix);
void yfile_serialize_string(yfile &f, string &v, int min_version, const char *def);
void yfile_serialize_bytes(yfile &f, void *buf, int count, int min_version);
