/*
 * Reads numbers, vectors, colors and counted strings from a block of memory or through an open
 * yfile, chosen on each call by is_memory. The file branch hands the version gate and default to
 * yfile; the memory branch applies them here, and a field gated out takes no bytes. A failed
 * memory read sets error to -1 without moving to the end, so a later, smaller read can still
 * succeed: callers must look at error, not at the values. An init function must run before the
 * typed reads, since their file branch needs a non-null file.
 */
#include "ysdk/yfile/yfile_stream.h"

#include <cstring>

namespace {

bool gate(const yfile_stream &s, int min_version) {
    return s.version >= min_version;
}

// Bytes [position, position + n) must lie inside the block.
bool fits(const yfile_stream &s, int n) {
    // Summed as long long so that position + n cannot overflow an int. With size 10 and position
    // 8, n = 2 fits and n = 3 does not.
    return n >= 0 && static_cast<long long>(s.position) + n <= s.size;
}

// T may be at most 4 bytes wide, since the value is gathered in a uint32_t, lowest byte first:
// bytes 0x34 0x12 give 0x1234. Copying the bits with memcpy lets float and the signed types share
// this code.
template <class T> bool mem_read(yfile_stream &s, T &out) {
    if (!fits(s, sizeof(T))) {
        s.error = -1;
        return false;
    }
    uint32_t v = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        v |= static_cast<uint32_t>(s.data[s.position + i]) << (8 * i);
    std::memcpy(&out, &v, sizeof out);
    s.position += sizeof(T);
    return true;
}

template <class T> T mem_number(yfile_stream &s, int min_version, T def) {
    if (!gate(s, min_version)) return def;
    T v;
    // Past the end the result is 0, not def; def stands only for a field the version does not
    // have.
    return mem_read(s, v) ? v : T(0);
}

} // namespace

void yfile_stream_ctor(yfile_stream &s) {
    s = yfile_stream{};
}

void yfile_stream_init_memory(yfile_stream &s, const void *data, int size, const char *name) {
    // The reset also clears version, so yfile_stream_set_version must come after this call, or
    // fields with a min_version above 0 give their defaults.
    s = yfile_stream{};
    s.is_memory = 1;
    s.data = static_cast<const uint8_t *>(data);
    s.size = size < 0 ? 0 : size;
    if (name) {
        std::strncpy(s.name, name, sizeof s.name - 1);
        s.name[sizeof s.name - 1] = 0;
    }
}

void yfile_stream_init_file(yfile_stream &s, yfile *file) {
    s = yfile_stream{};
    s.file = file;
    s.size = -1;
    if (!file) {
        // Without a file every read fails like one past the end of a block.
        s.is_memory = 1;
        s.size = 0;
    }
}

void yfile_stream_set_version(yfile_stream &s, int version) {
    if (s.is_memory)
        s.version = version;
    else if (s.file)
        yfile_set_version(*s.file, version);
}

const char *yfile_stream_get_name(const yfile_stream &s) {
    if (!s.is_memory && s.file) return yfile_get_filename(*s.file);
    return s.name;
}

// Reaching exactly the end of the block is allowed: the last bytes of a
// chunk are readable and skippable like any other.
int yfile_stream_skip(yfile_stream &s, int count) {
    if (!s.is_memory) {
        if (!s.file || count <= 0) return -1;
        return yfile_seek(*s.file, count, SEEK_CUR) == YFILE_OK ? 0 : -1;
    }
    // A count of 0 fails too, so a caller whose run may be empty must test for that first.
    if (count <= 0 || !fits(s, count)) {
        s.error = -1;
        return -1;
    }
    s.position += count;
    return 0;
}

bool yfile_stream_read(yfile_stream &s, void *dst, int count) {
    if (!s.is_memory) return s.file && yfile_read(*s.file, dst, count, 0) == count;
    if (!fits(s, count)) {
        s.error = -1;
        return false;
    }
    // An empty block may have null data, and memcpy must not be given a null pointer even for 0
    // bytes.
    if (count > 0) std::memcpy(dst, s.data + s.position, static_cast<size_t>(count));
    s.position += count;
    return true;
}

int32_t yfile_stream_read_int(yfile_stream &s) {
    return s.is_memory ? mem_number<int32_t>(s, 0, 0) : yfile_read_int(*s.file, 0, 0);
}

int16_t yfile_stream_read_short(yfile_stream &s) {
    return s.is_memory ? mem_number<int16_t>(s, 0, 0) : yfile_read_short(*s.file, 0, 0);
}

uint16_t yfile_stream_read_u16(yfile_stream &s) {
    return s.is_memory ? mem_number<uint16_t>(s, 0, 0) : yfile_read_u16(*s.file, 0, 0);
}

uint8_t yfile_stream_read_u8(yfile_stream &s) {
    return s.is_memory ? mem_number<uint8_t>(s, 0, 0) : yfile_read_u8(*s.file, 0, 0);
}

char yfile_stream_read_char(yfile_stream &s, int min_version, char def) {
    return s.is_memory ? mem_number<char>(s, min_version, def)
                       : yfile_read_char(*s.file, min_version, def);
}

bool yfile_stream_read_bool(yfile_stream &s, int min_version, bool def) {
    if (!s.is_memory) return yfile_read_bool(*s.file, min_version, def);
    if (!gate(s, min_version)) return def;
    uint8_t b;
    // Unlike the number reads, a read past the end gives def here, not zero.
    return yfile_stream_read(s, &b, 1) ? b != 0 : def;
}

int32_t yfile_stream_read_int_versioned(yfile_stream &s, int min_version, int32_t def) {
    return s.is_memory ? mem_number<int32_t>(s, min_version, def)
                       : yfile_read_int(*s.file, min_version, def);
}

uint32_t yfile_stream_read_uint(yfile_stream &s, int min_version, uint32_t def) {
    return s.is_memory ? mem_number<uint32_t>(s, min_version, def)
                       : yfile_read_uint(*s.file, min_version, def);
}

float yfile_stream_read_float(yfile_stream &s, int min_version, float def) {
    return s.is_memory ? mem_number<float>(s, min_version, def)
                       : yfile_read_float(*s.file, min_version, def);
}

namespace {

// Gated and failed are kept apart because the callers write def for the first and leave their
// output as it was for the second.
enum { FLOATS_FAILED, FLOATS_GATED, FLOATS_READ };

// n floats from the block; the size is checked before the version gate.
int mem_floats(yfile_stream &s, float *v, int n, int min_version) {
    int bytes = n * 4;
    if (!fits(s, bytes)) {
        s.error = -1;
        return FLOATS_FAILED;
    }
    if (!gate(s, min_version)) return FLOATS_GATED;
    std::memcpy(v, s.data + s.position, static_cast<size_t>(bytes));
    s.position += bytes;
    return FLOATS_READ;
}

} // namespace

void yfile_stream_read_vector(yfile_stream &s, vector &out, int min_version, const vector &def) {
    if (!s.is_memory) {
        yfile_read_vector(*s.file, out, min_version, def);
        return;
    }
    float v[3];
    int r = mem_floats(s, v, 3, min_version);
    if (r == FLOATS_GATED)
        out = def;
    else if (r == FLOATS_READ)
        out = vector(v[0], v[1], v[2]);
}

void yfile_stream_read_quat(yfile_stream &s, quat &out, int min_version, const quat &def) {
    if (!s.is_memory) {
        yfile_read_quat(*s.file, out, min_version, def);
        return;
    }
    float v[4];
    int r = mem_floats(s, v, 4, min_version);
    if (r == FLOATS_GATED)
        out = def;
    else if (r == FLOATS_READ)
        out = quat{v[0], v[1], v[2], v[3]};
}

void yfile_stream_read_matrix(yfile_stream &s, matrix &out, int min_version, const matrix &def) {
    if (!s.is_memory) {
        yfile_read_matrix(*s.file, out, min_version, def);
        return;
    }
    // Gated before the first row, because the vector read tests the size first: an old block with
    // fewer than 12 bytes left would set error instead of giving def.
    if (!gate(s, min_version)) {
        out = def;
        return;
    }
    yfile_stream_read_vector(s, out.fvec, 0, zero_vector);
    yfile_stream_read_vector(s, out.rvec, 0, zero_vector);
    yfile_stream_read_vector(s, out.uvec, 0, zero_vector);
}

void yfile_stream_read_color_bytes(yfile_stream &s, uint8_t out[4], int min_version,
                                   const uint8_t def[4]) {
    if (!s.is_memory) {
        yfile_read_color_bytes(*s.file, out, min_version, def);
        return;
    }
    if (!gate(s, min_version)) {
        std::memcpy(out, def, 4);
        return;
    }
    // Each byte is checked by itself: with two bytes left, out gets those two, then 0 and 0, and
    // error is set.
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(yfile_stream_read_char(s, 0, 0));
}

void yfile_stream_read_string_buf(yfile_stream &s, char *buf, int length, int min_version,
                                  const char *def) {
    if (!s.is_memory) {
        yfile_read_string_buf(*s.file, buf, length, min_version, def);
        return;
    }
    if (!gate(s, min_version)) {
        if (def && length > 0) {
            size_t n = std::strlen(def);
            if (n > static_cast<size_t>(length - 1)) n = static_cast<size_t>(length - 1);
            std::memcpy(buf, def, n);
            buf[n] = 0;
        } else if (length > 0) {
            buf[0] = 0;
        }
        return;
    }
    uint16_t n;
    if (!mem_read(s, n)) {
        if (length > 0) buf[0] = 0;
        return;
    }
    // With no room in buf the string is still consumed, so the next field is read from the right
    // place.
    if (length <= 0) {
        if (n) yfile_stream_skip(s, n);
        return;
    }
    // One byte of buf is kept for the terminator. With n = 10 and length = 8, 7 characters are
    // kept and 3 skipped; with n = 7 all are kept and the skip below is not called.
    int keep = n < length ? n : length - 1;
    if (!fits(s, keep)) {
        s.error = -1;
        buf[0] = 0;
        return;
    }
    std::memcpy(buf, s.data + s.position, static_cast<size_t>(keep));
    buf[keep] = 0;
    s.position += keep;
    // If this tail runs past the block, error is set but buf still holds the characters kept.
    if (n > keep) yfile_stream_skip(s, n - keep);
}
