/*
 * Keeps a fixed table of named slots for key-framed motion files and samples bone weights,
 * rotations, positions and morph vertices straight from the raw file bytes. A slot is reserved by
 * name first and gets its data later, from disk on demand or from bytes the caller hands over. The
 * header is checked when the data arrives, the tracks only when motion_fits_bones is asked about a
 * skeleton. The samplers do not test key bounds themselves, so they depend on those two checks. A
 * bone that has not been checked samples as zero weight, identity rotation and zero position.
 */
#include "ysdk/ca/motion.h"

#include "ysdk/console/console.h"
#include "ysdk/net/net_wire.h"
#include "ysdk/os/error.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/yfile/yfile.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// A slot is free exactly when its name is empty. Callers hold pointers into this array, so after a
// release the same address may come to stand for another motion.
motion_slot slots[MOTION_CACHE_SIZE];

// Words and fields are read byte by byte: the data may sit at any address.
int32_t word(const uint8_t *d, int i) {
    return (int32_t)wire_get_u32(d + 4 * i);
}
int32_t get_i32(const uint8_t *p) {
    return (int32_t)wire_get_u32(p);
}
// The cast gives signed values, so 0xFFFF reads as -1; the track check relies on this to refuse
// negative key counts.
int16_t get_i16(const uint8_t *p) {
    return (int16_t)wire_get_u16(p);
}
float get_float(const uint8_t *p) {
    return std::bit_cast<float>(wire_get_u32(p));
}
vector get_vector(const uint8_t *p) {
    return {get_float(p), get_float(p + 4), get_float(p + 8)};
}

// The lengths are tested first because the stripped names go into buffers of MOTION_NAME_LEN
// bytes. A name of 64 characters or more therefore matches nothing.
bool same_base(const char *a, const char *b) {
    char x[MOTION_NAME_LEN], y[MOTION_NAME_LEN];
    if (std::strlen(a) >= sizeof x || std::strlen(b) >= sizeof y) return false;
    yfile_strip_ext(x, a);
    yfile_strip_ext(y, b);
    return str_icmp(x, y) == 0;
}

// Printed through "%s" so that a percent sign in a motion's name is not read as a format.
void refuse(const motion_slot *slot, const char *why) {
    std::snprintf(message_text, sizeof message_text, "Motion %s refused: %s\n", slot->name, why);
    console_printf("%s", message_text);
}

// Name, references, events and load_refused stay, so a slot whose file was refused is still
// registered. The bone counters go because they describe the bytes being dropped. A buffer that is
// not owned is only forgotten here, and its provider still has to free it.
void free_data(motion_slot &s) {
    if (s.owned) delete[] s.data;
    s.data = nullptr;
    s.size = 0;
    s.owned = 0;
    s.bones_checked = 0;
    s.bones_refused = 0;
}

// free_data has to come first: assigning an empty slot overwrites the pointer and would leak an
// owned buffer.
void reset_slot(motion_slot &s) {
    free_data(s);
    s = motion_slot{};
}

// Whether [offset, offset + bytes) lies inside the data.
bool span_fits(const motion_slot *s, int64_t offset, int64_t bytes) {
    // The sum is done in 64 bits, so an offset near the 32-bit limit plus a track header compares
    // as too large instead of wrapping to a negative number.
    return offset >= 0 && bytes >= 0 && offset + bytes <= s->size;
}

// The parts of a file that do not depend on the skeleton: the header and
// the morph keys.
const char *check_header(const motion_slot *s) {
    // The reads below go up to word 19, so the size is tested before them: 20 words of 4 bytes are
    // 80 bytes.
    if (s->size < MOTION_HEADER_WORDS * 4) return "the file ends inside its header";
    const uint8_t *d = s->data;
    const int vertices = word(d, MOTION_WORD_MORPH_VERTICES);
    const int keys = word(d, MOTION_WORD_MORPH_KEYS);
    if (vertices < 0) return "the morph vertex count is negative";
    // Without morph vertices the other morph words are never used and may hold anything.
    if (vertices == 0) return nullptr;
    if (keys <= 0) return "morph vertices without morph keys";
    if (!span_fits(s, word(d, MOTION_WORD_MORPH_TABLE), 2LL * vertices))
        return "the morph vertex table runs past the end of the file";
    const int64_t at = word(d, MOTION_WORD_MORPH_DATA);
    // Newer files hold a tick per key, a minimum and a maximum vector, then 3 bytes per vertex and
    // key; older ones hold 12 bytes per vertex and key. For 10 keys and 100 vertices that is 40 +
    // 24 + 3000 = 3064 bytes against 12000.
    const int64_t need = word(d, MOTION_WORD_VERSION) > MOTION_MORPH_BYTES_AFTER_VERSION
                             ? 4LL * keys + 24 + 3LL * keys * vertices
                             : 12LL * keys * vertices;
    if (!span_fits(s, at, need)) return "the morph keys run past the end of the file";
    return nullptr;
}

// The gate of the bone samplers: null for a bone that motion_fits_bones has not passed, while the
// offset of a passed bone is used without another test.
const uint8_t *track(const motion_slot *s, int bone) {
    if (!s || !s->data || bone < 0 || bone >= s->bones_checked) return nullptr;
    return s->data + word(s->data, MOTION_WORD_TRACKS + bone);
}

// Index of the first key whose tick is above t (count when none is).
// A scan rather than a search keeps the rule exact for keys out of order.
template <int Stride> int first_after(const uint8_t *keys, int count, int t) {
    // A key exactly at t counts as passed: for ticks 0, 160, 320 and t = 160 the result is 2.
    for (int i = 0; i < count; i++)
        if (get_i32(keys + i * Stride) > t) return i;
    return count;
}

// Ticks are subtracted as doubles, which hold every 32-bit integer exactly. The two ticks must
// differ; callers pass neighbours with t0 <= t < t1. Tick 200 between 160 and 320 gives 0.25.
float fraction(int t, int t0, int t1) {
    return (float)((double)t - t0) / (float)((double)t1 - t0);
}

// A rotation key holds its tick in bytes 0 to 3, the four parts from byte 4, and in bytes 12 and
// 13 the ease values that motion_sample_rotation reads.
quat key_quat(const uint8_t *key) {
    return {get_i16(key + 4) * cquat_unit, get_i16(key + 6) * cquat_unit,
            get_i16(key + 8) * cquat_unit, get_i16(key + 10) * cquat_unit};
}

} // namespace

void motion_cache_init() {
    for (motion_slot &s : slots)
        reset_slot(s);
}

motion_slot *motion_cache_find(const char *name) {
    if (!name || !*name) return nullptr;
    // The whole table is searched before a free slot is taken, because releases leave holes and
    // the match may lie behind one.
    for (motion_slot &s : slots)
        if (s.name[0] && same_base(s.name, name)) return &s;
    if (std::strlen(name) >= MOTION_NAME_LEN) {
        console_printf("Motion name %s is longer than %d characters\n", name, MOTION_NAME_LEN - 1);
        return nullptr;
    }
    // Reserving takes no reference; only motion_cache_ref counts one.
    for (motion_slot &s : slots)
        if (!s.name[0]) {
            reset_slot(s);
            std::strcpy(s.name, name);
            return &s;
        }
    return nullptr;
}

motion_slot *motion_cache_ref(const char *name) {
    motion_slot *s = motion_cache_find(name);
    if (s) s->references++;
    return s;
}

// With two references the first release leaves 1 and keeps the slot, the second leaves 0 and frees
// it. A forced release frees it at any count, so pointers held elsewhere then point to a free
// slot.
void motion_release(motion_slot *slot, bool force) {
    if (!slot || !slot->name[0]) return;
    slot->references--;
    if (!force && slot->references > 0) return;
    reset_slot(*slot);
}

// A result of 0 does not mean that there is no data: a slot that is already filled gives 0 too. A
// damaged file is not read again because load_refused is set, while a missing one is tried again
// at the next call.
int motion_load(const char *name, uint8_t *buffer, int capacity) {
    motion_slot *s = motion_cache_find(name);
    if (!s || s->data || s->load_refused) return 0;
    // The longest stored name has 63 characters; with ".zqa" and the terminator that makes 68 of
    // the 72 bytes.
    char file[MOTION_NAME_LEN + 8];
    yfile_change_ext(file, s->name, ".zqa");
    yfile f;
    if (yfile_open(f, file, YFILE_READ, YFILE_ANY_PATH_TYPE) != YFILE_OK) return 0;
    const int size = yfile_get_slot(f)->size;
    uint8_t *data = buffer;
    if (size <= 0 || (buffer && size > capacity)) {
        yfile_close(f);
        if (buffer) refuse(s, "the file does not fit the buffer given");
        return 0;
    }
    if (!buffer) data = new uint8_t[(size_t)size];
    // A short read counts as a failure. The file is closed before the result is looked at, so both
    // outcomes leave it closed.
    const bool read = yfile_read(f, data, size, 0) == size;
    yfile_close(f);
    if (!read) {
        if (!buffer) delete[] data;
        return 0;
    }
    // A new allocation passes to the slot here. If the header is refused, motion_attach has
    // already freed it, so it must not be deleted again.
    return motion_attach(s, data, size, !buffer) ? size : 0;
}

// When this returns false because the slot is null or already filled, the buffer stays with the
// caller; after a refused header an owned buffer has been freed.
bool motion_attach(motion_slot *s, uint8_t *data, int size, bool owned) {
    if (!s || s->data) return false;
    // Filled in before the check because check_header reads size and data from the slot; free_data
    // undoes it on refusal.
    s->data = data;
    s->size = size;
    s->owned = owned ? 1 : 0;
    if (const char *why = check_header(s)) {
        refuse(s, why);
        free_data(*s);
        // A damaged file stays refused until the slot is freed.
        s->load_refused = true;
        return false;
    }
    return true;
}

const uint8_t *anim_get_data(motion_slot *slot) {
    if (!slot || !slot->name[0]) return nullptr;
    if (!slot->data) motion_load(slot->name);
    return slot->data;
}

void anim_free_all() {
    // Goes by ownership and ignores references. Slots with a caller's buffer or without data keep
    // their name and count.
    for (motion_slot &s : slots)
        if (s.owned) reset_slot(s);
}

int motion_cache_used() {
    return (int)std::count_if(std::begin(slots), std::end(slots),
                              [](const motion_slot &s) { return s.name[0] != 0; });
}

bool motion_fits_bones(motion_slot *slot, int bones, const char *who) {
    if (!anim_get_data(slot)) return false;
    // Passing for some number of bones covers every smaller number, and a refusal covers every
    // larger one, so both are answered without reading tracks. A motion checked for 20 bones and
    // asked about 30 tests only bones 20 to 29.
    if (bones <= slot->bones_checked) return true;
    if (slot->bones_refused && bones >= slot->bones_refused) return false;
    const char *why = nullptr;
    int b = slot->bones_checked;
    // The offset table must lie in the data before an entry is read: 50 bones need 4 * (20 + 50) =
    // 280 bytes.
    if (!span_fits(slot, 0, 4LL * (MOTION_WORD_TRACKS + bones))) {
        why = "it has fewer track offsets than the skeleton has bones";
    } else {
        for (; b < bones && !why; b++) {
            const int64_t at = word(slot->data, MOTION_WORD_TRACKS + b);
            if (!span_fits(slot, at, MOTION_TRACK_HEADER)) {
                why = "a bone's track lies outside the file";
                break;
            }
            // Bytes 0 to 3 of the track header are the weight, then come the two key counts.
            // Rotation keys precede position keys, so 3 and 2 of them need 3 * 16 + 2 * 40 = 128
            // bytes after the header.
            const int r = get_i16(slot->data + at + 4), p = get_i16(slot->data + at + 6);
            if (r < 0 || p < 0 ||
                !span_fits(slot, at + MOTION_TRACK_HEADER,
                           (int64_t)r * MOTION_ROT_KEY_SIZE + (int64_t)p * MOTION_POS_KEY_SIZE)) {
                why = "a bone's keys run past the end of the file";
                break;
            }
            const uint8_t *keys = slot->data + at + MOTION_TRACK_HEADER;
            for (int k = 0; k < r; k++) {
                const uint8_t *key = keys + k * MOTION_ROT_KEY_SIZE;
                if (!get_i16(key + 4) && !get_i16(key + 6) && !get_i16(key + 8) &&
                    !get_i16(key + 10)) {
                    why = "a rotation key has zero length";
                    break;
                }
            }
            // Leaves before b is advanced, so that the message names the bone at fault.
            if (why) break;
        }
    }
    if (why) {
        // bones_checked keeps its old value, so bones that passed for a smaller skeleton can still
        // be sampled.
        slot->bones_refused = bones;
        std::snprintf(message_text, sizeof message_text,
                      "Motion %s refused for %s (%d bones): bone %d: %s\n", slot->name,
                      who ? who : "a skeleton", bones, b, why);
        console_printf("%s", message_text);
        return false;
    }
    slot->bones_checked = bones;
    return true;
}

// Like the accessors below, this never loads the file: a slot without data reads as 0.
int motion_version(const motion_slot *slot) {
    return slot && slot->data ? word(slot->data, MOTION_WORD_VERSION) : 0;
}
int motion_start_tick(const motion_slot *slot) {
    return slot && slot->data ? word(slot->data, MOTION_WORD_START) : 0;
}
int motion_end_tick(const motion_slot *slot) {
    return slot && slot->data ? word(slot->data, MOTION_WORD_END) : 0;
}
int motion_ramp_in(const motion_slot *slot) {
    return slot && slot->data ? word(slot->data, MOTION_WORD_RAMP_IN) : 0;
}
int motion_ramp_out(const motion_slot *slot) {
    return slot && slot->data ? word(slot->data, MOTION_WORD_RAMP_OUT) : 0;
}
int motion_morph_vertex_count(const motion_slot *slot) {
    return slot && slot->data ? word(slot->data, MOTION_WORD_MORPH_VERTICES) : 0;
}
bool motion_has_morph(const motion_slot *slot) {
    return motion_morph_vertex_count(slot) > 0;
}

// The three pieces meet at a and at 1 - b. With a = b = 0.25, h is 2/3: t = 0.125 gives about
// 0.042, t = 0.25 gives 1/6 and t = 0.5 gives 0.5.
float motion_ease(float t, float a, float b) {
    if (t == 0.0f || t == 1.0f) return t;
    const float sum = a + b;
    // Ramps that overlap are shrunk in proportion to fill the interval: 0.8 and 0.8 become 0.5 and
    // 0.5.
    if (sum > 1.0f) {
        a /= sum;
        b /= sum;
    } else if (sum == 0.0f) {
        return t;
    }
    const float h = 1.0f / (2.0f - a - b);
    if (t < a) return t * t * h / a;
    if (t <= 1.0f - b) return h * (2.0f * t - a);
    return 1.0f - (1.0f - t) * (1.0f - t) * h / b;
}

float motion_bone_weight(const motion_slot *slot, int bone, int tick, bool is_state) {
    const uint8_t *tr = track(slot, bone);
    if (!tr) return 0.0f;
    const float w = get_float(tr);
    // Written as a negated test so that a NaN weight in the file also counts as none.
    if (!(w >= 0.00001f)) return 0.0f;
    if (is_state) return w;
    const int64_t start = motion_start_tick(slot), end = motion_end_tick(slot);
    // With start 0, end 1600, both ramps 160 and weight 1, tick 80 gives 0.5, tick 1440 still 1
    // and tick 1520 again 0.5. A ramp of length 0 is never divided by, because its branch cannot
    // be reached.
    const int64_t e = tick - start, ramp_in = motion_ramp_in(slot),
                  ramp_out = motion_ramp_out(slot);
    float r;
    if (e < 0)
        r = 0.0f;
    else if (e < ramp_in)
        r = w * (float)e / (float)ramp_in;
    else if (e > end - start)
        r = 0.0f;
    else if (e <= end - start - ramp_out)
        r = w;
    else
        r = w * (float)(end - tick) / (float)ramp_out;
    return std::min(r, w);
}

quat &motion_sample_rotation(const motion_slot *slot, int bone, int tick, quat &out) {
    const uint8_t *tr = track(slot, bone);
    const int count = tr ? get_i16(tr + 4) : 0;
    if (count <= 0) {
        out = identity_quat;
        return out;
    }
    const uint8_t *keys = tr + MOTION_TRACK_HEADER;
    if (count == 1) {
        out = key_quat(keys);
        return out;
    }
    const uint8_t *k0, *k1;
    float f;
    const uint8_t *last = keys + (count - 1) * MOTION_ROT_KEY_SIZE;
    // Outside the keys a neighbouring pair is still chosen, with f at 0 or 1, which motion_ease
    // returns unchanged, so the end key holds. This needs two keys, hence the separate case for
    // one.
    if (tick <= get_i32(keys)) {
        k0 = keys;
        k1 = keys + MOTION_ROT_KEY_SIZE;
        f = 0.0f;
    } else if (tick < get_i32(last)) {
        const int i = first_after<MOTION_ROT_KEY_SIZE>(keys, count, tick);
        k0 = keys + (i - 1) * MOTION_ROT_KEY_SIZE;
        k1 = keys + i * MOTION_ROT_KEY_SIZE;
        f = fraction(tick, get_i32(k0), get_i32(k1));
    } else {
        k0 = last - MOTION_ROT_KEY_SIZE;
        k1 = last;
        f = 1.0f;
    }
    // Ease-out of the earlier key, ease-in of the later one.
    f = motion_ease(f, (int8_t)k0[13] / 127.0f, (int8_t)k1[12] / 127.0f);
    return quat_slerp(out, key_quat(k0), key_quat(k1), f);
}

vector &motion_sample_position(const motion_slot *slot, int bone, int tick, vector &out) {
    const uint8_t *tr = track(slot, bone);
    const int count = tr ? get_i16(tr + 6) : 0;
    if (count <= 0) {
        out = zero_vector;
        return out;
    }
    // Position keys follow the rotation keys: after 3 of those they start 8 + 48 = 56 bytes into
    // the track.
    const uint8_t *keys = tr + MOTION_TRACK_HEADER + get_i16(tr + 4) * MOTION_ROT_KEY_SIZE;
    const uint8_t *last = keys + (count - 1) * MOTION_POS_KEY_SIZE;
    if (tick <= get_i32(keys)) {
        out = get_vector(keys + 4);
        return out;
    }
    if (tick >= get_i32(last)) {
        out = get_vector(last + 4);
        return out;
    }
    const int i = first_after<MOTION_POS_KEY_SIZE>(keys, count, tick);
    const uint8_t *k0 = keys + (i - 1) * MOTION_POS_KEY_SIZE, *k1 = keys + i * MOTION_POS_KEY_SIZE;
    // A cubic Bezier curve: at f = 0.5 the four points weigh 1/8, 3/8, 3/8 and 1/8.
    const float f = fraction(tick, get_i32(k0), get_i32(k1)), h = 1.0f - f;
    // Value, outgoing control of the earlier key; incoming control, value of
    // the later one.
    out = get_vector(k0 + 4) * (h * h * h) + get_vector(k0 + 28) * (3.0f * f * h * h) +
          get_vector(k1 + 16) * (3.0f * f * f * h) + get_vector(k1 + 4) * (f * f * f);
    return out;
}

void motion_sample_morph(const motion_slot *slot, vector *out, int out_count, int tick,
                         const int16_t *map, int map_count) {
    const int vertices = motion_morph_vertex_count(slot);
    if (vertices <= 0 || !out) return;
    const uint8_t *d = slot->data;
    const uint8_t *table = d + word(d, MOTION_WORD_MORPH_TABLE);
    const uint8_t *keys = d + word(d, MOTION_WORD_MORPH_DATA);
    const int count = word(d, MOTION_WORD_MORPH_KEYS);
    // Table indices are unsigned, so only a map entry can be negative.
    auto put = [&](int v, const vector &p) {
        int at = wire_get_u16(table + 2 * v);
        if (map) {
            if (at >= map_count) return;
            at = map[at];
        }
        if (at >= 0 && at < out_count) out[at] = p;
    };
    if (motion_version(slot) > MOTION_MORPH_BYTES_AFTER_VERSION) {
        const vector lo = get_vector(keys + 4 * count), hi = get_vector(keys + 4 * count + 12);
        // Byte 0 gives the minimum and 255 the maximum: on an axis from 0 to 51, byte 10 becomes
        // 2.
        const vector scale = (hi - lo) * (1.0f / 255.0f);
        const uint8_t *bytes = keys + 4 * count + 24;
        int k0 = 0, k1 = 0;
        float f = 0.0f;
        if (tick <= get_i32(keys)) {
            k0 = k1 = 0;
        } else if (tick >= get_i32(keys + 4 * (count - 1))) {
            k0 = k1 = count - 1;
        } else {
            // The ends were handled above, so the scan returns 1 to count - 1 and k0 cannot be
            // negative.
            k1 = first_after<4>(keys, count, tick);
            k0 = k1 - 1;
            f = fraction(tick, get_i32(keys + 4 * k0), get_i32(keys + 4 * k1));
        }
        const uint8_t *a = bytes + 3 * k0 * vertices, *b = bytes + 3 * k1 * vertices;
        for (int v = 0; v < vertices; v++) {
            vector p;
            for (int c = 0; c < 3; c++) {
                const float q =
                    k0 == k1 ? (float)a[3 * v + c] : a[3 * v + c] * (1.0f - f) + b[3 * v + c] * f;
                p[c] = lo[c] + q * scale[c];
            }
            put(v, p);
        }
        return;
    }
    // Older keys carry no ticks, so l runs from 0 to count over the clip. With 4 keys, 5/8 of the
    // clip gives l = 2.5, half of key 2 and half of key 3; from l = 3 on, m and n are both 3 and
    // the last key holds.
    const int start = motion_start_tick(slot), end = motion_end_tick(slot);
    float l = end != start ? (float)(((double)tick - start) / ((double)end - start) * count) : 0.0f;
    if (!(l > 0.0f)) l = 0.0f;
    if (l > (float)count) l = (float)count;
    const int m = std::min((int)l, count - 1);
    const int n = std::min(m + 1, count - 1);
    const float f = std::clamp(l - (float)m, 0.0f, 1.0f);
    for (int v = 0; v < vertices; v++)
        put(v, get_vector(keys + 12 * (m * vertices + v)) * (1.0f - f) +
                   get_vector(keys + 12 * (n * vertices + v)) * f);
}

// Event names are compared with case, unlike motion names.
int motion_event_find(const motion_slot *slot, const char *name) {
    if (!slot || !name) return -1;
    for (int i = 0; i < MOTION_EVENTS; i++)
        if (slot->events[i].name[0] && std::strcmp(slot->events[i].name, name) == 0) return i;
    return -1;
}

// A name that is already there keeps its first tick, and the new one is ignored. The result is -1
// when the slot's event places are all taken.
int motion_event_add(motion_slot *slot, const char *name, int tick) {
    if (!slot || !name || !*name) return -1;
    if (std::strlen(name) >= MOTION_EVENT_NAME_LEN) {
        console_printf("Motion event %s of %s is longer than %d characters\n", name, slot->name,
                       MOTION_EVENT_NAME_LEN - 1);
        return -1;
    }
    int i = motion_event_find(slot, name);
    if (i >= 0) return i;
    for (i = 0; i < MOTION_EVENTS; i++)
        if (!slot->events[i].name[0]) {
            std::strcpy(slot->events[i].name, name);
            slot->events[i].tick = tick;
            return i;
        }
    return -1;
}
