/*
 * Moves bytes between callers and the slot of an open yfile, for disk files and packed ones alike.
 * Typed reads end in yfile_read, which serves them from the slot's buffer and refills it as
 * needed; writes go through yfile_write to stdio. A typed field newer than the file's version
 * takes its default and consumes no bytes. Errors stay in the slot and stop later reads and
 * writes, so a caller may check once after a run of calls. The serialize functions choose reading
 * or writing by the slot's mode.
 */
#include "ysdk/strings/string.h"
#include "ysdk/yfile/packfile.h"
#include "ysdk/yfile/yfile.h"

#include <cstring>

extern yfile_slot yfile_slots[YFILE_NUM_SLOTS];

namespace {

yfile_slot *slot_of(const yfile &f) {
    return f.slot >= 0 ? &yfile_slots[f.slot] : nullptr;
}

int stream_read(yfile &f, yfile_slot &s, void *dst, int n) {
    if (n <= 0) return 0;
    if (f.pack_entry) return packfile_stream_read(dst, 1, n, f.pack_entry);
    if (!s.stream) return 0;
    return static_cast<int>(std::fread(dst, 1, static_cast<size_t>(n), s.stream));
}

void drop_buffer(yfile_slot &s) {
    s.buffer_pos = 0;
    s.buffer_count = 0;
    s.window_start = -1;
}

// Builds a number from its bytes, low byte first: 34 12 in the file gives 0x1234. T may have at
// most four bytes, the size of v, and a shorter T is copied from the first bytes of v, which are
// the low ones on a little-endian machine. out is not written on failure.
template <class T> bool read_le(yfile &f, int min_version, T &out) {
    uint8_t b[sizeof(T)];
    if (!yfile_version_at_least(f, min_version) || yfile_read(f, b, sizeof b, 0) != sizeof b)
        return false;
    uint32_t v = 0;
    for (size_t i = 0; i < sizeof b; ++i)
        v |= static_cast<uint32_t>(b[i]) << (8 * i);
    std::memcpy(&out, &v, sizeof out);
    return true;
}

template <class T> T read_number(yfile &f, int min_version, T def) {
    T v;
    return read_le(f, min_version, v) ? v : def;
}

template <class T> int write_le(yfile &f, T value) {
    uint32_t v = 0;
    std::memcpy(&v, &value, sizeof value);
    uint8_t b[sizeof(T)];
    for (size_t i = 0; i < sizeof b; ++i)
        b[i] = static_cast<uint8_t>(v >> (8 * i));
    return yfile_write(f, b, sizeof b);
}

// Copies a default text into a buffer of length bytes, always terminated.
void copy_default(char *buf, int length, const char *def) {
    if (!def || length <= 0) return;
    size_t n = std::strlen(def);
    if (n > static_cast<size_t>(length - 1)) n = static_cast<size_t>(length - 1);
    std::memcpy(buf, def, n);
    buf[n] = 0;
}

// Reads and discards instead of seeking, so running out of file is recorded as an error. 600 bytes
// go as 256, 256 and 88.
void skip_bytes(yfile &f, int n) {
    uint8_t sink[256];
    while (n > 0) {
        int chunk = n < 256 ? n : 256;
        if (yfile_read(f, sink, chunk, 0) != chunk) return;
        n -= chunk;
    }
}

} // namespace

// Takes what the buffer still holds, then the rest from the stream, and returns the bytes
// delivered. In a 100-byte file a first read of 4 buffers all 100; a read of 200 then gets the 96
// left and sets YFILE_ERR_SHORT_READ. A file older than min_version gives 0 without an error.
int yfile_read(yfile &f, void *dst, int count, int min_version) {
    yfile_slot *sp = slot_of(f);
    if (!sp || sp->version < min_version || sp->error || count <= 0) return 0;
    yfile_slot &s = *sp;
    uint8_t *out = static_cast<uint8_t *>(dst);

    int k = s.buffer_count - s.buffer_pos;
    if (k < 0) k = 0;
    if (k > count) k = count;
    std::memcpy(out, s.buffer + s.buffer_pos, static_cast<size_t>(k));
    s.buffer_pos += k;
    int total = k;

    int want = count - k;
    if (want > 0) {
        // The buffer is used up at this point, so the stream stands at position + k. After a seek
        // past the end of the file the difference is negative.
        int remain = s.size - (s.position + k);
        if (remain < 0) remain = 0;
        if (want >= YFILE_BUFFER_SIZE) {
            // The stream now moves on without the buffer. If the old window stayed, a seek back
            // into it and a read beyond its end would go on from the wrong place.
            drop_buffer(s);
            total += stream_read(f, s, out + k, want < remain ? want : remain);
        } else {
            int fill = remain < YFILE_BUFFER_SIZE ? remain : YFILE_BUFFER_SIZE;
            int got = stream_read(f, s, s.buffer, fill);
            s.window_start = s.position + k;
            // This code lasts only when the request itself was met; otherwise the short read below
            // replaces it.
            if (!f.pack_entry && got < fill) s.error = YFILE_ERR_OS;
            s.buffer_count = got;
            int give = want < got ? want : got;
            std::memcpy(out + k, s.buffer, static_cast<size_t>(give));
            s.buffer_pos = give;
            total += give;
        }
    }
    s.position += total;
    s.transferred += total;
    if (total != count) s.error = YFILE_ERR_SHORT_READ;
    return total;
}

// Returns the bytes transferred since opening, not count: two writes of 4 return 4 and then 8, so
// callers test for a negative result. fwrite gets one item of count bytes, which makes a partial
// write a failure.
int yfile_write(yfile &f, const void *src, int count) {
    yfile_slot *sp = slot_of(f);
    if (!sp) return YFILE_ERR_WRITE;
    yfile_slot &s = *sp;
    if (s.error || count == 0) return s.error;
    if (count < 0 || !s.stream || std::fwrite(src, static_cast<size_t>(count), 1, s.stream) != 1) {
        // Report the failure at once, not as a count of 0.
        s.error = YFILE_ERR_WRITE;
        return s.error;
    }
    s.position += count;
    s.transferred += count;
    return s.transferred;
}

int file_write_line(yfile &f, const char *text, int length) {
    yfile_slot *sp = slot_of(f);
    if (!sp || sp->error) return 0;
    if (!text) text = "";
    if (length < 0) length = static_cast<int>(std::strlen(text));
    if (length > 0 && yfile_write(f, text, length) < 0) return 0;
    return yfile_write(f, "\n", 1) < 0 ? 0 : 1;
}

// A target inside the buffered window only moves the indexes: with 100 bytes buffered from offset
// 0 and position 40, going back 30 sets position and buffer_pos to 10. An error already in the
// slot is not cleared.
int yfile_seek(yfile &f, int offset, int whence) {
    yfile_slot *sp = slot_of(f);
    if (!sp) return YFILE_ERR_OS;
    yfile_slot &s = *sp;
    long long target = offset;
    if (whence == SEEK_CUR)
        target += s.position;
    else if (whence == SEEK_END)
        target += s.size;
    if ((s.mode & YFILE_READ) && s.window_start >= 0 && target >= s.window_start &&
        target < static_cast<long long>(s.window_start) + s.buffer_count) {
        s.position = static_cast<int>(target);
        s.buffer_pos = static_cast<int>(target - s.window_start);
        return YFILE_OK;
    }
    // Before the start would reach into whatever precedes a packed file.
    if (target < 0 || target > 0x7FFFFFFF) return YFILE_ERR_OS;
    s.position = static_cast<int>(target);
    drop_buffer(s);
    bool ok = f.pack_entry ? packfile_stream_seek(f.pack_entry, s.position, SEEK_SET)
                           : s.stream && std::fseek(s.stream, s.position, SEEK_SET) == 0;
    return ok ? YFILE_OK : YFILE_ERR_OS;
}

int yfile_tell(const yfile &f) {
    const yfile_slot *s = slot_of(f);
    return s ? s->position : 0;
}

bool yfile_eof(const yfile &f) {
    const yfile_slot *s = slot_of(f);
    return !s || s->position >= s->size;
}

int yfile_error(const yfile &f) {
    const yfile_slot *s = slot_of(f);
    return s ? s->error : 0;
}

int yfile_flush(yfile &f) {
    yfile_slot *s = slot_of(f);
    if (!s) return 0;
    if (s->stream && std::fflush(s->stream) != 0 && s->error == 0) s->error = YFILE_ERR_OS;
    return s->error;
}

int yfile_get_version(const yfile &f) {
    const yfile_slot *s = slot_of(f);
    return s ? s->version : 0;
}

void yfile_set_version(yfile &f, int version) {
    if (yfile_slot *s = slot_of(f)) s->version = version;
}

bool yfile_version_at_least(const yfile &f, int version) {
    return yfile_get_version(f) >= version;
}

int yfile_mode_test(const yfile &f, int mask) {
    const yfile_slot *s = slot_of(f);
    return s ? (s->mode & mask) : 0;
}

bool yfile_read_bool(yfile &f, int min_version, bool def) {
    uint8_t b;
    return read_le(f, min_version, b) ? b != 0 : def;
}

uint8_t yfile_read_u8(yfile &f, int min_version, uint8_t def) {
    return read_number(f, min_version, def);
}

char yfile_read_char(yfile &f, int min_version, char def) {
    return read_number(f, min_version, def);
}

int16_t yfile_read_short(yfile &f, int min_version, int16_t def) {
    return read_number(f, min_version, def);
}

uint16_t yfile_read_u16(yfile &f, int min_version, uint16_t def) {
    return read_number(f, min_version, def);
}

int32_t yfile_read_int(yfile &f, int min_version, int32_t def) {
    return read_number(f, min_version, def);
}

uint32_t yfile_read_uint(yfile &f, int min_version, uint32_t def) {
    return read_number(f, min_version, def);
}

float yfile_read_float(yfile &f, int min_version, float def) {
    return read_number(f, min_version, def);
}

// In the file a string is a 16-bit length followed by its characters. The default serves only
// files that are too old; a length that is 0 or cannot be read gives an empty string. out must
// already be constructed, since its old contents are released first.
void yfile_read_string(yfile &f, string &out, int min_version, const char *def) {
    if (!yfile_version_at_least(f, min_version)) {
        string_assign_cstr(out, def ? def : "");
        return;
    }
    uint16_t n;
    if (!read_le(f, 0, n) || n == 0) {
        string_assign_cstr(out, "");
        return;
    }
    string_dtor(out);
    string_ctor_capacity(out, n);
    yfile_read(f, out.text, n, 0);
}

// length is the size of buf including the NUL: with a text of 10 and a length of 8, 7 characters
// are kept and 3 skipped, so that the next field lines up. With no room at all the text is still
// skipped.
void yfile_read_string_buf(yfile &f, char *buf, int length, int min_version, const char *def) {
    if (!yfile_version_at_least(f, min_version)) {
        copy_default(buf, length, def);
        return;
    }
    uint16_t n;
    if (!read_le(f, 0, n)) {
        if (length > 0) buf[0] = 0;
        return;
    }
    if (length <= 0) {
        skip_bytes(f, n);
        return;
    }
    int keep = n < length ? n : length - 1;
    int got = yfile_read(f, buf, keep, 0);
    buf[got > 0 ? got : 0] = 0;
    if (got == keep) skip_bytes(f, n - keep);
}

void yfile_read_cstring_buf(yfile &f, char *buf, int length, int min_version, const char *def) {
    // length counts characters, not bytes: the NUL goes after them.
    if (length == -1) length = 65535;
    if (length < 0) length = 0;
    if (!yfile_version_at_least(f, min_version)) {
        copy_default(buf, length + 1, def);
        return;
    }
    int kept = 0;
    // Runs on to the NUL even when buf is full, which leaves the file at the next field. A length
    // of 3 turns "hello" into "hel".
    for (;;) {
        char c;
        if (yfile_read(f, &c, 1, 0) != 1 || c == 0) break;
        if (kept < length) buf[kept++] = c;
    }
    buf[kept] = 0;
}

vector yfile_default_vector(0.0f, 0.0f, 0.0f);
quat yfile_default_quat = {0.0f, 0.0f, 0.0f, 1.0f};
matrix yfile_default_matrix(vector(1, 0, 0), vector(0, 1, 0), vector(0, 0, 1));

void yfile_read_vector(yfile &f, vector &out, int min_version, const vector &def) {
    if (!yfile_version_at_least(f, min_version)) {
        out = def;
        return;
    }
    // Loaded with the old values first: if only 8 of the 12 bytes arrive, x and y are new and z
    // stays.
    float v[3] = {out.x, out.y, out.z};
    yfile_read(f, v, sizeof v, 0); // what arrived stays, the rest is unchanged
    out = vector(v[0], v[1], v[2]);
}

// def is used only for a file that is too old; a component that cannot be read becomes 0.
void yfile_read_quat(yfile &f, quat &out, int min_version, const quat &def) {
    if (!yfile_version_at_least(f, min_version)) {
        out = def;
        return;
    }
    out.x = yfile_read_float(f, 0, 0);
    out.y = yfile_read_float(f, 0, 0);
    out.z = yfile_read_float(f, 0, 0);
    out.w = yfile_read_float(f, 0, 0);
}

void yfile_read_matrix(yfile &f, matrix &out, int min_version, const matrix &def) {
    if (!yfile_version_at_least(f, min_version)) {
        out = def;
        return;
    }
    yfile_read_vector(f, out.fvec, 0, zero_vector);
    yfile_read_vector(f, out.rvec, 0, zero_vector);
    yfile_read_vector(f, out.uvec, 0, zero_vector);
}

void yfile_read_color_bytes(yfile &f, uint8_t out[4], int min_version, const uint8_t def[4]) {
    if (!yfile_version_at_least(f, min_version)) {
        std::memcpy(out, def, 4);
        return;
    }
    for (int i = 0; i < 4; ++i)
        out[i] = yfile_read_u8(f, 0, 255);
}

int yfile_read_short_array(yfile &f, int16_t *dst, int count) {
    for (int i = 0; i < count; ++i) {
        if (!read_le(f, 0, dst[i])) return yfile_error(f);
    }
    return 0;
}

int yfile_write_bool(yfile &f, bool v) {
    // Without the explicit type, the int result of the conditional would be written as four bytes.
    return write_le<uint8_t>(f, v ? 1 : 0);
}
int yfile_write_u8(yfile &f, uint8_t v) {
    return write_le(f, v);
}
int yfile_write_short(yfile &f, int16_t v) {
    return write_le(f, v);
}
int yfile_write_u16(yfile &f, uint16_t v) {
    return write_le(f, v);
}
int yfile_write_int(yfile &f, int32_t v) {
    return write_le(f, v);
}
int yfile_write_uint(yfile &f, uint32_t v) {
    return write_le(f, v);
}
int yfile_write_float(yfile &f, float v) {
    return write_le(f, v);
}

// A null text is stored as length 0, and a negative length means up to the NUL. The NUL itself is
// not written.
int yfile_write_string(yfile &f, const char *text, int length) {
    if (!text)
        length = 0;
    else if (length < 0)
        length = static_cast<int>(std::strlen(text));
    // The length field has 16 bits; longer texts are cut to match it.
    if (length > 0xFFFF) length = 0xFFFF;
    int r = yfile_write_u16(f, static_cast<uint16_t>(length));
    if (length != 0) r = yfile_write(f, text, length);
    return r;
}

// The last result is enough, because an error in the slot makes every later write return it again.
int yfile_write_vector(yfile &f, const vector &v) {
    yfile_write_float(f, v.x);
    yfile_write_float(f, v.y);
    return yfile_write_float(f, v.z);
}

int yfile_write_quat(yfile &f, const quat &q) {
    yfile_write_float(f, q.x);
    yfile_write_float(f, q.y);
    yfile_write_float(f, q.z);
    return yfile_write_float(f, q.w);
}

int yfile_write_matrix(yfile &f, const matrix &m) {
    yfile_write_vector(f, m.fvec);
    yfile_write_vector(f, m.rvec);
    return yfile_write_vector(f, m.uvec);
}

// min_version and def matter only for reading. A closed file has no mode bits and takes the write
// branch, where yfile_write fails and v stays as it was.
void yfile_serialize_vector(yfile &f, vector &v, int min_version, const vector &def) {
    if (yfile_mode_test(f, YFILE_READ))
        yfile_read_vector(f, v, min_version, def);
    else
        yfile_write_vector(f, v);
}

void yfile_serialize_matrix(yfile &f, matrix &m, int min_version, const matrix &def) {
    if (yfile_mode_test(f, YFILE_READ))
        yfile_read_matrix(f, m, min_version, def);
    else
        yfile_write_matrix(f, m);
}

void yfile_serialize_bool(yfile &f, bool &v, int min_version, bool def) {
    if (yfile_mode_test(f, YFILE_READ))
        v = yfile_read_bool(f, min_version, def);
    else
        yfile_write_bool(f, v);
}

void yfile_serialize_char(yfile &f, char &v, int min_version, char def) {
    if (yfile_mode_test(f, YFILE_READ))
        v = yfile_read_char(f, min_version, def);
    else
        yfile_write_u8(f, static_cast<uint8_t>(v));
}

void yfile_serialize_int(yfile &f, int32_t &v, int min_version, int32_t def) {
    if (yfile_mode_test(f, YFILE_READ))
        v = yfile_read_int(f, min_version, def);
    else
        yfile_write_int(f, v);
}

void yfile_serialize_float(yfile &f, float &v, int min_version, float def) {
    if (yfile_mode_test(f, YFILE_READ))
        v = yfile_read_float(f, min_version, def);
    else
        yfile_write_float(f, v);
}

void yfile_serialize_string(yfile &f, string &v, int min_version, const char *def) {
    if (yfile_mode_test(f, YFILE_READ))
        yfile_read_string(f, v, min_version, def);
    else
        yfile_write_string(f, v.text, -1);
}

// There is no default here: when the file is older than min_version, buf keeps its contents and no
// error is set.
void yfile_serialize_bytes(yfile &f, void *buf, int count, int min_version) {
    if (yfile_mode_test(f, YFILE_READ))
        yfile_read(f, buf, count, min_version);
    else
        yfile_write(f, buf, count);
}
