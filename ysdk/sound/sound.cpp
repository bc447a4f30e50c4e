/*
 * Keeps a table of sounds known by file name and plays them through the ds_ device layer, working
 * out volume, pan and Doppler shift against one stored listener. sound_init comes first: it reads
 * the project file into a sorted entry table, opens a device and sets the flag that playback
 * tests. sound_get_index then turns a name into a row index without loading data. The play calls
 * load the row's buffer on demand through sound_load_data and return a play id, which the channel
 * requests take.
 */
#include "ysdk/sound/sound.h"

#include "ysdk/console/console.h"
#include "ysdk/os/error.h"
#include "ysdk/parse/parse.h"
#include "ysdk/sound/ds.h"
#include "ysdk/sound/sound_emitter.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/yfile/yfile.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// The listener and group volumes are stored even while sound is off, but sound_init sets the
// groups back to 1.
struct module_state {
    bool on = false;
    int mode = 1; // 1: the device layer; 2: native A3D, which never plays
    // Set by the first sound_reset_table and not cleared again, so a second sound_init keeps the
    // table as sound_close left it.
    bool table_cleared = false;
    int row_count = 0;
    vector listener_pos{0, 0, 0};
    vector listener_vel{0, 0, 0};
    matrix listener_orient{vector(1, 0, 0), vector(0, 1, 0), vector(0, 0, 1)};
    float groups[SOUND_MAX_GROUPS] = {1, 1, 1, 1};
};

module_state ms;
sound_info rows[SOUND_MAX_ROWS];

// The parsed project file plus the state of one folder walk. There is a single cursor, so two
// walks cannot be interleaved.
struct project_state {
    sound_project_entry entries[SOUND_PROJECT_ENTRIES];
    char folders[SOUND_PROJECT_FOLDERS][39];
    int folder_count = 0;
    // True while entries follow entry_compare order; sound_project_find picks binary search on the
    // strength of it.
    bool sorted = false;
    // Index into folders; a negative value lets entries of any folder through.
    int filter = -1;
    // Last entry the walk looked at, -1 before the first.
    int cursor = -1;
    char root[220] = {};
    char second_root[220] = {};
    bool flat = false;
};

project_state pr;

// Stands in for names the project file does not list. It has neither the music nor the looping
// bit, so such a sound gets a row with both fields 0.
const sound_project_entry default_entry = {"bad_sound.wav",       "none", 0, 0, 0,
                                           SOUND_B_IN_USE | 1000, 0};

// Mode 2 can be on and still fail this test, which keeps playback and channel requests away from a
// ds layer that was not started.
bool playable() {
    return ms.on && ms.mode == 1;
}

// Checks against the table size, not row_count. An unused row passes, so callers still depend on
// its empty name or its buffer of -1.
bool valid_row(int s) {
    return s >= 0 && s < SOUND_MAX_ROWS;
}

// Buffer must become -1 because 0 counts as a loaded buffer. Nothing is released here, so a row
// that still holds data has to go through sound_release_buffer first.
void clear_row(sound_info &r) {
    r = sound_info{};
    r.buffer = -1;
}

// A sound that cannot be loaded is tried again at each play; the console
// hears why once.
void tell_once(sound_info &r, const char *line) {
    // The flag lasts until clear_row, so a row that fails for a second, different reason stays
    // silent.
    if (r.failure_told) return;
    r.failure_told = 1;
    console_printf("%s", line);
}

// Part of a name after its last backslash.
const char *base_name(const char *name) {
    const char *slash = std::strrchr(name, '\\');
    return slash ? slash + 1 : name;
}

// Orders by file name alone: "a\x.wav" and "b\x.wav" compare equal. Sorting and binary search must
// both use this same order.
int entry_compare(const char *a, const char *b) {
    return str_icmp(base_name(a), base_name(b));
}

// Makes the root end in a backslash so that names can be appended: "data" becomes "data\". The
// buffer is one byte shorter than the 220-byte destination to leave room for it.
void copy_root(parse_ctx &ctx, char *dst) {
    char buf[219];
    parse_string(ctx, buf, sizeof buf, '"', '"');
    const size_t n = std::strlen(buf);
    std::snprintf(dst, 220, "%s%s", buf, n && buf[n - 1] == '\\' ? "" : "\\");
}

// Fails on a full list, a name of 39 characters or more, or a duplicate; sound_project_read gives
// up on any of these.
bool add_folder(const char *name) {
    if (pr.folder_count >= SOUND_PROJECT_FOLDERS || std::strlen(name) >= 39) return false;
    for (int i = 0; i < pr.folder_count; ++i)
        if (str_icmp(pr.folders[i], name) == 0) return false;
    // Length checked above.
    std::memcpy(pr.folders[pr.folder_count++], name, std::strlen(name) + 1);
    return true;
}

// Returns a free slot without marking it; the slot stays free until read_entry_keys sets the
// in-use bit. The sorted flag drops here because filling the slot can break the order.
sound_project_entry *allocate_entry() {
    for (sound_project_entry &e : pr.entries)
        if (!(e.flags_b & SOUND_B_IN_USE)) {
            pr.sorted = false;
            return &e;
        }
    return nullptr;
}

// Expects a cleared entry whose name and folder are already set. Keys are tried in a fixed order,
// so this sequence is also the order they take in the file.
void read_entry_keys(parse_ctx &ctx, sound_project_entry &e) {
    if (parse_optional(ctx, "+Time:"))
        e.time = parse_int(ctx);
    else
        e.time = static_cast<int32_t>(std::time(nullptr));
    // A music track has no envelope or keyoff time; those two keys are required for anything else.
    if (parse_optional(ctx, "+Music Track")) {
        e.flags_b |= SOUND_B_MUSIC;
    } else {
        if (parse_optional(ctx, "+Ambient Sound")) e.flags_a |= SOUND_A_AMBIENT;
        parse_required(ctx, "$Envelope:");
        e.envelope = parse_uint(ctx);
        parse_required(ctx, "$Keyoff Time:");
        // The mask keeps the time in bits 0-27, so a negative or huge number cannot spill into the
        // flags above it.
        e.flags_b =
            (e.flags_b & ~0x0FFFFFFFu) | (static_cast<uint32_t>(parse_int(ctx)) & 0x0FFFFFFFu);
    }
    if (parse_optional(ctx, "+Looping Sound")) {
        e.flags_a |= SOUND_A_LOOPING;
        parse_required(ctx, "+Loop Start:");
        // Loop start gets 27 bits. A value of -1 would be stored as 0x07FFFFFF and leave the
        // looping and ambient bits alone.
        e.flags_a =
            (e.flags_a & ~0x07FFFFFFu) | (static_cast<uint32_t>(parse_int(ctx)) & 0x07FFFFFFu);
    }
    if (parse_optional(ctx, "+Preload"))
        e.flags_b |= SOUND_B_PRELOAD;
    else
        e.flags_b &= ~SOUND_B_PRELOAD;
    e.incidental = parse_optional(ctx, "+Incidental") ? 1 : 0;
    // A three-bit field at bits 27-29: 2 preserves low frequencies, 1 medium, 0 neither. The old
    // value is masked out before the new one goes in.
    constexpr uint32_t preserve = 7u << 27;
    if (parse_optional(ctx, "+Preserve Low Frequencies"))
        e.flags_a = (e.flags_a & ~preserve) | (2u << 27);
    else if (parse_optional(ctx, "+Preserve Medium Frequencies"))
        e.flags_a = (e.flags_a & ~preserve) | (1u << 27);
    e.flags_b |= SOUND_B_IN_USE;
}

// Projects p onto the segment and clamps to its ends. With a = (0,0,0), b = (10,0,0) and p =
// (15,3,0), t is 1.5, clamped to 1, so out is b.
float segment_closest(const vector &a, const vector &b, const vector &p, vector &out) {
    const vector ab = b - a;
    const float len2 = vector_length_squared(ab);
    // A segment of zero length would divide by zero; t = 0 makes the answer its start point.
    float t = len2 > 0.0f ? vector_dot(p - a, ab) / len2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    out = a + ab * t;
    return t;
}

} // namespace

// ---- the project file ----

bool sound_project_read() {
    parse_ctx ctx;
    if (parse_open(ctx, "saltmarsh.bty", YFILE_ANY_PATH_TYPE) != 0) return false;
    std::memset(pr.entries, 0, sizeof pr.entries);
    pr.folder_count = 0;
    pr.filter = pr.cursor = -1;
    // The zeroed table counts as sorted; the first allocate_entry withdraws that until the sort at
    // the end.
    pr.sorted = true;
    pr.flat = false;

    parse_required(ctx, "$Sound Root:");
    copy_root(ctx, pr.root);
    parse_required(ctx, "$PS2 Sound Root:");
    copy_root(ctx, pr.second_root);
    pr.flat = parse_optional(ctx, "+Use Flat Directory Layout for PS2 Sounds");
    char text[256];
    // Folders come before sounds in the file. Returning early from either loop leaves what was
    // read so far in place, and the caller sees false.
    while (parse_optional(ctx, "$Folder:")) {
        parse_string(ctx, text, sizeof text, '"', '"');
        if (!add_folder(text)) return false;
    }
    while (parse_optional(ctx, "$Sound:")) {
        char name[80], folder[40];
        parse_string(ctx, name, sizeof name, '"', '"');
        parse_required(ctx, "$Folder:");
        parse_string(ctx, folder, sizeof folder, '"', '"');
        sound_project_entry *e = allocate_entry();
        if (!e) return false;
        *e = sound_project_entry{};
        std::snprintf(e->name, sizeof e->name, "%s", name);
        std::snprintf(e->folder, sizeof e->folder, "%s", folder);
        read_entry_keys(ctx, *e);
    }
    // Unused entries take part too. Their empty names gather at the front, which lets the binary
    // search run over the whole array.
    std::sort(std::begin(pr.entries), std::end(pr.entries),
              [](const sound_project_entry &a, const sound_project_entry &b) {
                  return entry_compare(a.name, b.name) < 0;
              });
    pr.sorted = true;
    return true;
}

// Gives null for a null or unlisted name. With several entries of the same base name, the binary
// search returns whichever it meets first.
const sound_project_entry *sound_project_find(const char *name) {
    if (!name) return nullptr;
    if (pr.sorted) {
        int lo = 0, hi = SOUND_PROJECT_ENTRIES - 1;
        while (lo <= hi) {
            const int mid = (lo + hi) / 2;
            const int c = entry_compare(name, pr.entries[mid].name);
            if (c == 0)
                return (pr.entries[mid].flags_b & SOUND_B_IN_USE) ? &pr.entries[mid] : nullptr;
            if (c < 0)
                hi = mid - 1;
            else
                lo = mid + 1;
        }
        return nullptr;
    }
    // Reached when the table was filled but not sorted, as after a read that stopped partway.
    for (const sound_project_entry &e : pr.entries)
        if ((e.flags_b & SOUND_B_IN_USE) && str_icmp(e.name, name) == 0) return &e;
    return nullptr;
}

// Advances the shared cursor before looking, so a call after a hit resumes with the following
// entry. Null means the end, and it stays null until sound_project_first_in_folder rewinds.
const sound_project_entry *sound_project_next_in_folder() {
    while (pr.cursor < SOUND_PROJECT_ENTRIES - 1) {
        const sound_project_entry &e = pr.entries[++pr.cursor];
        if (!(e.flags_b & SOUND_B_IN_USE)) continue;
        if (pr.filter < 0 || str_icmp(e.folder, pr.folders[pr.filter]) == 0) return &e;
    }
    return nullptr;
}

const sound_project_entry *sound_project_first_in_folder() {
    pr.cursor = -1;
    return sound_project_next_in_folder();
}

const char *sound_project_root() {
    return pr.root;
}

// ---- start and stop ----

int sound_init(void *window, int rate, int bits, int channels, bool hw3d, bool a3d, bool native_a3d,
               bool eax) {
    // A second call while running reports success and ignores its arguments.
    if (ms.on) return 0;
    if (!sound_project_read())
        ERROR_FATAL("Unable to read project sound information.  Is saltmarsh.bty missing?");
    // Native A3D is tried first when asked for; if it fails to start, the device layer takes over.
    if (native_a3d && a3d_init(window) == 0) {
        ms.mode = 2;
    } else {
        ms.mode = 1;
        // Leaves ms.on false, so playback keeps refusing and sound_init may be called again.
        if (ds_init(window, rate, bits, channels, hw3d, a3d, eax) != 0) return -1;
    }
    sound_reset_group_volumes();
    sound_emitter_init();
    sound_reset_table();
    // Set after the device, emitters and table are ready, because this flag opens the operations
    // to callers.
    ms.on = true;
    static bool registered = false;
    if (!registered) {
        registered = true;
        // Registered once per process, however often sound is restarted. An exit after an explicit
        // sound_close does nothing, since that function returns early when off.
        std::atexit(sound_close);
    }
    return 0;
}

void sound_close() {
    if (!ms.on) return;
    // Buffers go back to the device layer, so this has to run before ds_close.
    sound_unload_all();
    if (ms.mode == 1)
        ds_close();
    else
        a3d_close();
    for (sound_info &r : rows)
        r.name[0] = 0;
    ms.on = false;
}

// Works once per process. Zeroed static rows hold buffer 0, which reads as loaded, so this pass
// must run before rows are used.
void sound_reset_table() {
    if (ms.table_cleared) return;
    ms.table_cleared = true;
    for (sound_info &r : rows)
        clear_row(r);
    ms.row_count = 0;
}

void sound_reset_group_volumes() {
    for (float &g : ms.groups)
        g = 1.0f;
}

// ---- the table ----

float sound_max_distance(float min_distance, float rolloff, float volume) {
    // Without rolloff nothing fades with distance: never out of reach.
    if (!(rolloff > 0.0f)) return FLT_MAX;
    // The distance at which sound_calc_volume_3d has faded the row volume to 0.05. With
    // min_distance 10, rolloff 1 and volume 1 this is 200 + 0 = 200; there the divisor is (20 - 1)
    // * 1 + 1 = 20, and 1 / 20 is 0.05.
    return min_distance * volume / (rolloff * 0.05f) + min_distance * (1.0f - 1.0f / rolloff);
}

// Finds or adds a row and returns its index, or -1. The file must exist, but its data is not read
// until sound_load_data.
int sound_get_index(const char *name, float min_distance, float volume, float rolloff, int group) {
    if (!ms.on || !name || !name[0]) return -1;
    const sound_project_entry *entry = sound_project_find(name);
    if (!entry) entry = &default_entry;
    // A name already in the table returns its row unchanged; the distance, volume, rolloff and
    // group passed now are ignored.
    for (int i = 0; i < ms.row_count; ++i)
        if (str_icmp(rows[i].name, name) == 0) return i;
    // A longer name would not fit the row and could pass for another sound.
    if (ms.row_count >= SOUND_MAX_ROWS || std::strlen(name) >= sizeof rows[0].name ||
        !sound_file_exists(name))
        return -1;
    sound_info &r = rows[ms.row_count];
    clear_row(r);
    std::snprintf(r.name, sizeof r.name, "%s", name);
    r.volume = volume;
    // The distance rule divides by min_distance, so zero and negative values become 1.
    r.min_distance = min_distance > 0.0f ? min_distance : 1.0f;
    r.rolloff = rolloff;
    r.group = group;
    r.max_distance = sound_max_distance(r.min_distance, rolloff, volume);
    r.music = (entry->flags_b & SOUND_B_MUSIC) ? 1 : 0;
    r.looping = (entry->flags_a & SOUND_A_LOOPING) ? 1 : 0;
    return ms.row_count++;
}

// Returns the row's device buffer, creating it on first use, or -1. Playback and the format and
// length queries come through here, so any of them may read from disk.
int sound_load_data(int index, bool stream) {
    if (!ms.on || !valid_row(index) || !rows[index].name[0]) return -1;
    sound_info &r = rows[index];
    // Once a buffer exists the stream argument no longer matters; the call that creates it
    // decides.
    if (r.buffer >= 0) return r.buffer;
    yfile f;
    if (!yfile_locate(f, r.name, YFILE_ANY_PATH_TYPE)) {
        std::snprintf(message_text, sizeof message_text, "Sound file not found: %s\n", r.name);
        tell_once(r, message_text);
        return -1;
    }
    char path[128];
    int offset = 0, size = -1;
    // A file inside a pack is passed on as the pack's path with an offset and size. A loose file
    // gets its own path, offset 0 and size -1.
    if (yfile_get_packed_location(f, path, &offset, sizeof path)) {
        size = yfile_size(f, nullptr, YFILE_ANY_PATH_TYPE);
    } else {
        if (f.pack_entry) return -1; // inside a pack whose path does not fit
        std::snprintf(path, sizeof path, "%s", yfile_get_path(f));
        offset = 0;
    }
    if (ms.mode != 1) return -1;
    r.buffer = ds_create_buffer(r.name, path, offset, size, r.group, stream);
    if (r.buffer < 0) {
        std::snprintf(message_text, sizeof message_text, "Error loading sound: %s\n", r.name);
        // Larger than message_text because it also carries the path, offset and device error. The
        // shared message_text keeps the shorter form.
        char line[sizeof message_text + 256];
        std::snprintf(line, sizeof line, "Error loading sound: %s (%s at %d): %s\n", r.name, path,
                      offset, ds_create_error());
        tell_once(r, line);
    }
    return r.buffer;
}

// The name and parameters stay, so the next play loads the data again. Repeated calls do no harm,
// as the buffer is -1 after the first.
void sound_release_buffer(int index) {
    if (!valid_row(index)) return;
    if (rows[index].buffer >= 0) ds_sound_release(rows[index].buffer);
    rows[index].buffer = -1;
}

// Blanks the name so lookups miss the row and sound_load_data refuses it. The slot is not reused
// until sound_unload_all resets the count.
void sound_unload(int index) {
    if (!valid_row(index)) return;
    sound_release_buffer(index);
    rows[index].name[0] = 0;
}

// Resetting the count makes indices handed out earlier stale: the next sound_get_index fills row 0
// again.
void sound_unload_all() {
    for (int i = 0; i < ms.row_count; ++i)
        sound_unload(i);
    ms.row_count = 0;
}

// Frees the sample data but keeps the rows, so indices held by callers stay good.
void sound_release_all_buffers() {
    for (int i = 0; i < SOUND_MAX_ROWS; ++i)
        sound_release_buffer(i);
}

int sound_row_count() {
    return ms.row_count;
}

// Points into the table itself, so writes take effect at once.
sound_info *sound_row(int index) {
    return valid_row(index) ? &rows[index] : nullptr;
}

// The position is kept even while sound is off, because the volume, pan and Doppler rules read it
// from here and not from the device.
void sound_set_listener(const vector &position, const vector &velocity, const matrix &orientation) {
    ms.listener_pos = position;
    ms.listener_vel = velocity;
    ms.listener_orient = orientation;
    if (ms.on && ms.mode == 1) ds_set_listener(position, velocity, orientation);
}

const char *sound_get_name(int index) {
    return ms.on && valid_row(index) ? rows[index].name : nullptr;
}

bool sound_file_exists(const char *name) {
    yfile f;
    return yfile_locate(f, name, YFILE_ANY_PATH_TYPE);
}

int sound_get_info(int index, sound_info *out) {
    if (!valid_row(index) || !out) return -1;
    *out = rows[index];
    return 0;
}

float sound_get_max_distance(int index) {
    return valid_row(index) ? rows[index].max_distance : 0.0f;
}

// Compares floats exactly. The stored min_distance is the adjusted one, which is 1 where
// sound_get_index was given zero or less.
bool sound_params_equal(const sound_info &row, float volume, float rolloff, float min_distance) {
    return row.volume == volume && row.rolloff == rolloff && row.min_distance == min_distance;
}

// Changes the row for later volume calculations; no channel already playing is touched here.
void sound_set_group(int index, int group) {
    if (valid_row(index) && group >= 0 && group < SOUND_MAX_GROUPS) rows[index].group = group;
}

// Clamps to 0-1, so 1.5 is stored as 1. The device hears of it only in mode 1.
void sound_set_group_volume(int group, float volume) {
    if (group < 0 || group >= SOUND_MAX_GROUPS) return;
    volume = std::clamp(volume, 0.0f, 1.0f);
    ms.groups[group] = volume;
    if (playable()) ds_set_group_volume(group, volume);
}

float sound_get_group_volume(int group) {
    if (!ms.on || group < 0 || group >= SOUND_MAX_GROUPS) return 0.0f;
    return ms.groups[group];
}

// ---- playback ----

float sound_scale_volume(int sound, float volume) {
    if (!valid_row(sound)) return 0.0f;
    const sound_info &r = rows[sound];
    // sound_get_index stores the group unchecked, so it is clamped here before indexing.
    const int g = std::clamp(r.group, 0, SOUND_MAX_GROUPS - 1);
    // For example, a volume of 0.8 on a row of 0.5 in a group at 0.5 gives 0.2.
    return volume * r.volume * ms.groups[g];
}

namespace {

// Shared by the plain and looping calls. With final set, volume already includes the row and group
// factors and goes to the device as it is; scaling it again would apply them twice.
int play(int sound, float volume, float pan, int hint, bool final, bool looping) {
    if (!playable() || !valid_row(sound)) return -1;
    const int buffer = sound_load_data(sound, false);
    if (buffer < 0) return -1;
    if (!final) volume = sound_scale_volume(sound, volume);
    return ds_play(buffer, volume, pan, looping, hint);
}

int play_stream(int sound, float volume, float pan, bool looping) {
    if (!playable() || !valid_row(sound)) return -1;
    const int buffer = sound_load_data(sound, true);
    if (buffer < 0) return -1;
    volume = sound_scale_volume(sound, volume);
    // Streams quieter than 0.05 after scaling are not started. The buffer has been loaded by then
    // and stays with the row.
    if (volume < 0.05f) return -1;
    return ds_play_stream(buffer, volume, pan, looping, 0);
}

} // namespace

int sound_play(int sound, float volume, float pan, int hint, bool final) {
    return play(sound, volume, pan, hint, final, false);
}

int sound_play_looping(int sound, float volume, float pan, int hint, bool final) {
    return play(sound, volume, pan, hint, final, true);
}

int sound_play_stream(int sound, float volume, float pan) {
    return play_stream(sound, volume, pan, false);
}

int sound_play_stream_looping(int sound, float volume, float pan) {
    return play_stream(sound, volume, pan, true);
}

// Starts a sound at a point in the world, or returns -1 if it would be inaudible there. Data is
// loaded before the audibility test.
int sound_play_3d(int sound, const vector &position, bool looping, int hint) {
    if (!playable() || !valid_row(sound)) return -1;
    const int buffer = sound_load_data(sound, false);
    if (buffer < 0) return -1;
    const float v = sound_calc_volume_3d(sound, position, 1.0f);
    if (v < 0.05f) return -1;
    const sound_info &r = rows[sound];
    // With device 3D on, the position and distance limits are handed over along with the row
    // volume before any fading. Otherwise volume and pan are worked out once, for this moment.
    if (ds_get_3d_enabled())
        return ds_play_3d(buffer, position, vector(0, 0, 0), r.min_distance, r.max_distance,
                          r.volume, looping, hint);
    const float pan = sound_calc_pan_3d(position);
    // v already holds the row, group and distance factors, hence final is true.
    return looping ? sound_play_looping(sound, v, pan, hint, true)
                   : sound_play(sound, v, pan, hint, true);
}

// Full volume up to min_distance, then divided by a factor that grows with distance, then cut to 0
// beyond max_distance. The group volume comes in last.
float sound_calc_volume_3d(int sound, const vector &p, float scale) {
    if (!ms.on || !valid_row(sound)) return 0.0f;
    const sound_info &r = rows[sound];
    const float group = ms.groups[std::clamp(r.group, 0, SOUND_MAX_GROUPS - 1)];
    if (vec3_equal(p, ms.listener_pos)) return scale * group * r.volume;
    const float d = vector_distance(p, ms.listener_pos);
    float v = r.volume;
    if (scale < 1.0f) v *= scale;
    if (d > r.max_distance) return 0.0f;
    if (d > r.min_distance) {
        // With min_distance 10, rolloff 1 and d = 30 this is (3 - 1) * 1 + 1 = 3, so a volume of
        // 0.9 becomes 0.3. A negative rolloff can bring it to 0, which the next line guards.
        const float a = (d / r.min_distance - 1.0f) * r.rolloff + 1.0f;
        v = a != 0.0f ? v / a : 0.0f;
    }
    return std::min(v * group, 1.0f);
}

// Treats a line-shaped source as a point source at the spot on it nearest the listener.
float sound_calc_volume_3d_line(int sound, const vector &start, const vector &end, float scale) {
    vector p;
    segment_closest(start, end, ms.listener_pos, p);
    return sound_calc_volume_3d(sound, p, scale);
}

// The cosine between the direction to the sound and the listener's rvec: 1 along it, -1 opposite,
// 0 straight ahead or behind.
float sound_calc_pan_3d(const vector &p) {
    if (!ms.on || vec3_equal(p, ms.listener_pos)) return 0.0f;
    vector d = p - ms.listener_pos;
    const float len = vector_length(d);
    // Within half a unit the direction would swing wildly with tiny movements, so the sound stays
    // centred.
    if (len <= 0.5f) return 0.0f;
    return vector_dot(d * (1.0f / len), ms.listener_orient.rvec);
}

float sound_calc_pan_3d_line(const vector &start, const vector &end) {
    vector p;
    segment_closest(start, end, ms.listener_pos, p);
    return sound_calc_pan_3d(p);
}

// Raises the frequency as source and listener close in. At 22050 Hz, a source approaching at 100
// units per second gives 22050 * 600 / 500 = 26460.
int sound_calc_doppler(int frequency, const vector &p, const vector &velocity) {
    // While sound is off the answer is 11025, whatever frequency came in.
    if (!ms.on) return 11025;
    if (vec3_equal(p, ms.listener_pos)) return frequency;
    vector u = p - ms.listener_pos;
    vector_normalize(u);
    const vector w = -u;
    // u points from listener to source and w back again, so both speeds are positive when the two
    // approach each other.
    const double vl = vector_dot(u, ms.listener_vel);
    const double vsw = vector_dot(w, velocity);
    if (!(vl == vl) || !(vsw == vsw)) return frequency; // a velocity that is not a number
    // At or past the speed of sound the ratio has no meaning: keep it to
    // the range the channels take before it becomes an integer.
    const double denominator = SOUND_SPEED - vsw;
    // A source at or above 600 units per second towards the listener would give a zero or negative
    // divisor; it gets the top frequency instead.
    double f = denominator > 0.0 ? frequency * (vl + SOUND_SPEED) / denominator : 100000.0;
    if (!(f == f)) return frequency; // infinite speeds both ways
    f = std::clamp(f, -100000.0, 100000.0);
    return static_cast<int>(f);
}

int sound_calc_doppler_line(int frequency, const vector &start, const vector &end,
                            const vector &velocity) {
    vector p;
    segment_closest(start, end, ms.listener_pos, p);
    return sound_calc_doppler(frequency, p, velocity);
}

// ---- channel requests ----

void sound_stop(int id) {
    // Ids below 0 are ignored here and in the calls below, so the -1 from a failed play can be
    // passed on unchecked.
    if (playable() && id >= 0) ds_stop(id);
}
void sound_cancel_fade(int id) {
    if (playable() && id >= 0) ds_cancel_fade(id);
}
void sound_fade_out(int id, int ms_) {
    if (playable() && id >= 0) ds_fade_out(id, ms_);
}
void sound_stop_all_channels() {
    if (playable()) ds_stop_all();
}
bool sound_is_playing(int id) {
    return playable() && id >= 0 && ds_is_playing(id);
}
void sound_set_volume(int id, float volume) {
    if (playable() && id >= 0) ds_set_volume(id, std::clamp(volume, 0.0f, 1.0f));
}
// Applies the row and group factors, which sound_set_volume leaves out. The volume is clamped
// before scaling, and an invalid row scales to 0 and mutes the channel.
void sound_set_row_volume(int sound, int id, float volume) {
    if (!playable() || id < 0) return;
    ds_set_volume(id, sound_scale_volume(sound, std::clamp(volume, 0.0f, 1.0f)));
}
void sound_set_pan(int id, float pan) {
    if (playable() && id >= 0) ds_set_pan(id, std::clamp(pan, -1.0f, 1.0f));
}
void sound_set_frequency(int id, int hz) {
    // The lower limit also catches the negative values that sound_calc_doppler can return.
    if (playable() && id >= 0) ds_set_frequency(id, std::clamp(hz, 100, 100000));
}
// Returns 0 on success and -1 on failure, when out is left untouched. Passing null for out just
// tests the channel.
int sound_get_frequency(int id, int *out) {
    if (!playable() || id < 0) return -1;
    const int hz = ds_get_frequency(id);
    if (hz < 0) return -1;
    if (out) *out = hz;
    return 0;
}
int sound_count_playing() {
    return playable() ? ds_count_playing() : 0;
}
void sound_pause_all() {
    if (playable()) ds_pause_all();
}
void sound_resume_all() {
    if (playable()) ds_resume_all();
}
void sound_do_fades() {
    if (playable()) ds_do_fades();
}

// ---- facts ----

int sound_get_format(int sound, int *rate, int *bits, int *channels) {
    if (!playable() || !valid_row(sound)) return -1;
    const int buffer = sound_load_data(sound, false);
    return buffer < 0 ? -1 : ds_get_format(buffer, rate, bits, channels);
}

float sound_get_length(int sound) {
    if (!playable() || !valid_row(sound)) return 0.0f;
    const int buffer = sound_load_data(sound, false);
    return buffer < 0 ? 0.0f : ds_get_length(buffer);
}

// Answers for loaded data alone and returns 0 otherwise; unlike sound_get_length it does not
// trigger a load.
int sound_get_pcm_bytes(int sound) {
    if (!playable() || !valid_row(sound) || rows[sound].buffer < 0) return 0;
    int rate = 0, bits = 0;
    if (ds_get_format(rows[sound].buffer, &rate, &bits, nullptr) != 0) return 0;
    // Bits per second times length, then divided by 8: 22050 * 16 * 2 = 705600 bits, or 88200
    // bytes.
    return static_cast<int>(static_cast<float>(rate * bits) * ds_get_length(rows[sound].buffer)) /
           8;
}

// The answer depends on the row's state: the sample size once loaded, the size of the file before
// that. The two can differ for the same sound.
int sound_get_size(int sound) {
    if (!playable() || !valid_row(sound)) return 0;
    if (rows[sound].buffer >= 0) return sound_get_pcm_bytes(sound);
    yfile f;
    const int size = yfile_size(f, rows[sound].name, YFILE_ANY_PATH_TYPE);
    return size < 0 ? 0 : size;
}
