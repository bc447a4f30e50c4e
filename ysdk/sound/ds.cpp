/*
 * Plays sounds through the platform's voices from two tables: sounds, which hold loaded data or
 * the place of a file to stream, and channels, each tied to the voice of the same index.
 * ds_create_buffer returns a sound index; a play call picks a channel, sets it up, starts its
 * voice and returns a play id, which the control calls map back to the channel. ds_init must come
 * first, since loading and playing fail without it. Fades advance only when ds_do_fades is called,
 * and reads of a channel's stream field here are made under sound_stream_lock where streams may
 * end.
 */
#include "ysdk/sound/ds.h"

#include "platform/audio/plat_audio.h"
#include "ysdk/sound/eax.h"
#include "ysdk/sound/sound_stream.h"
#include "ysdk/strings/str_util.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// ds_init starts from a fresh copy of this, so play ids begin at 0 again after a restart. The
// attenuation table is indexed by volume in percent.
struct ds_state {
    bool initialised = false;
    bool hw3d = false;
    bool a3d = false;
    bool eax = false;
    bool listener_ready = false;
    int next_id = 0;
    int attenuation[101] = {};
};

ds_state st;
ds_sound sounds[DS_MAX_SOUNDS];
ds_channel channels[DS_MAX_CHANNELS];
plat_audio_mode output_mode = PLAT_AUDIO_DEVICE;
int output_rate = 44100;

void build_attenuation() {
    // Zero volume has its own entry because the logarithm of 0 is not finite. Elsewhere each
    // halving costs 1000: 100 gives 0, 50 gives -1000 and 25 gives -2000.
    st.attenuation[0] = -10000;
    for (int i = 1; i <= 100; ++i)
        st.attenuation[i] =
            static_cast<int>(std::trunc(1000.0 * std::log2(static_cast<double>(i) / 100.0)));
}

// A pan far out of range still lands on the device's own limit, and one
// that is not a number is centred: converting either as it is would be
// undefined.
int pan_mb(float pan) {
    if (!(pan == pan)) return 0;
    return static_cast<int>(std::clamp(pan, -10.0f, 10.0f) * 1000.0f);
}

// A hash of 0xFFFFFFFF marks a free slot, so an index inside the table is valid only while a sound
// is loaded there.
bool valid_sound(int s) {
    return s >= 0 && s < DS_MAX_SOUNDS && sounds[s].hash != 0xFFFFFFFFu;
}

// Negative ids are refused before the search, so the -1 of a failed play matches no channel. Each
// play gets a new id, so an old one does not reach a later sound on the same channel.
int channel_of(int id) {
    if (!st.initialised || id < 0) return -1;
    for (int c = 0; c < DS_MAX_CHANNELS; ++c)
        if (channels[c].play_id == id) return c;
    return -1;
}

// The play id the next channel gets; back to 0 before it would turn negative.
int take_play_id() {
    int id = st.next_id;
    st.next_id = st.next_id == INT_MAX ? 0 : st.next_id + 1;
    return id;
}

// A streamed channel whose stream has ended counts as ended too, or every
// stream played once would keep its channel for good.
bool stream_ended(int c) {
    std::lock_guard<std::mutex> lock(sound_stream_lock());
    return channels[c].stream < 0;
}

// Takes a channel apart in a fixed order: the stream stops, the voice lets go, and then the ring
// is freed, because both of them use the ring. The lock covers just the first step. Resetting the
// record last makes the channel free again.
void release_channel(int c) {
    ds_channel &ch = channels[c];
    {
        std::lock_guard<std::mutex> lock(sound_stream_lock());
        if (ch.stream >= 0) sound_stream_stop(ch.stream);
    }
    plat_voice_detach(c);
    if (ch.ring) plat_audio_stream_free(ch.ring);
    ch = ds_channel{};
}

// Prefers a channel without a buffer, then reuses one that has finished. Nothing still in use is
// cut off, so -1 means that all are busy. The channel returned is already reset, and counts as
// taken once the caller sets has_buffer.
int choose_channel() {
    for (int c = 0; c < DS_MAX_CHANNELS; ++c)
        if (!channels[c].has_buffer) return c;
    for (int c = 0; c < DS_MAX_CHANNELS; ++c) {
        const ds_channel &ch = channels[c];
        // A paused voice is not playing either, so without this test its channel would be given
        // away before it could resume.
        if (ch.flags & (DS_CHANNEL_LOOPING | DS_CHANNEL_PAUSED)) continue;
        if ((ch.flags & DS_CHANNEL_STREAMED) && !stream_ended(c)) continue;
        if (plat_voice_is_playing(c)) continue;
        release_channel(c);
        return c;
    }
    return -1;
}

void free_sound(int s) {
    ds_sound &rec = sounds[s];
    // Channels still holding the data would play freed memory; a fading
    // one is let go too, or it would never be released.
    for (int c = 0; c < DS_MAX_CHANNELS; ++c)
        if (channels[c].has_buffer && channels[c].sound == s) release_channel(c);
    if (rec.data) plat_audio_data_free(rec.data);
    rec = ds_sound{};
}

// Reads the whole data chunk in the playback format.
bool read_whole(wave_file &w, riff_chunk &data, const ds_sound &rec, std::vector<uint8_t> &out) {
    const long frames = wave_frames(w, data);
    const long bytes = frames * rec.playback_format.block_align;
    // Sizes are passed on as int, so data beyond INT_MAX bytes is refused. For example, 1000
    // frames of 4 bytes need 4000 bytes.
    if (frames <= 0 || bytes > INT_MAX) return false;
    out.resize(static_cast<size_t>(bytes));
    long got = 0;
    while (got < bytes) {
        int n = wave_read_playback(w, out.data() + got, static_cast<int>(bytes - got), data);
        if (n <= 0) break;
        got += n;
    }
    // If the data ends early, what was read is kept and the sound still loads, just shorter.
    out.resize(static_cast<size_t>(got));
    return got > 0;
}

// Why the last ds_create_buffer failed.
const char *create_error = "";

// Returns false so that load_sound can record the reason and fail in one statement. The pointer is
// kept, not the text, so why must stay valid; the callers pass literals.
bool fail(const char *why) {
    create_error = why;
    return false;
}

bool load_sound(ds_sound &rec) {
    wave_file w;
    riff_chunk riff, data;
    if (wave_open(rec.path, rec.offset, rec.size, w, rec.file_format, rec.playback_format, riff) !=
        0)
        return fail("it cannot be read as a wave of PCM (8 or 16 bits) or MS ADPCM in one or "
                    "two channels");
    if (wave_find_data(w, data, riff) != 0) {
        wave_close(w);
        return fail("it has no data chunk");
    }
    rec.frames = wave_frames(w, data);
    if (rec.stream) {
        // Every play of a stream reads the file through a wave of its own.
        wave_close(w);
        // A streamed sound has no data of its own, which is why start_channel refuses it and
        // ds_play_stream has to be used.
        return rec.frames > 0 || fail("it holds no samples");
    }
    std::vector<uint8_t> pcm;
    bool ok = read_whole(w, data, rec, pcm);
    wave_close(w);
    if (!ok) return fail("its samples cannot be read");
    const wave_format &pf = rec.playback_format;
    rec.data = plat_audio_data_create(pcm.data(), static_cast<int>(pcm.size()), pf.channels,
                                      pf.bits, static_cast<int>(pf.rate));
    if (!rec.data) return fail("the audio device took no buffer for it");
    // The count from the file is replaced by what was really read, so ds_get_length matches the
    // audible sound.
    rec.frames = static_cast<long>(pcm.size()) / pf.block_align;
    // Fixed at load time: switching 3-D on or off later does not change sounds already loaded.
    rec.has_3d = st.hw3d;
    return true;
}

// The start every play shares: a channel with the sound's data at volume
// and pan. -1 when none is free or the data cannot be had.
int start_channel(int sound, float volume, bool looping) {
    if (!st.initialised || !valid_sound(sound) || !sounds[sound].data) return -1;
    int c = choose_channel();
    if (c < 0) return -1;
    ds_channel &ch = channels[c];
    // has_buffer is set only after the data is attached, so a failure here leaves the channel
    // free.
    if (!plat_voice_attach(c, sounds[sound].data)) {
        ch = ds_channel{};
        return -1;
    }
    ch.has_buffer = true;
    ch.has_3d = sounds[sound].has_3d;
    if (looping) ch.flags |= DS_CHANNEL_LOOPING;
    ch.volume = volume;
    ch.group = sounds[sound].group;
    ch.sound = sound;
    plat_voice_set_volume(c, ds_attenuation(volume));
    // Only a buffer made with 3-D control reaches the surroundings' reverb.
    plat_voice_set_reverb(c, ch.has_3d && st.eax);
    return c;
}

// Starts a prepared channel and gives it its id. If the voice does not start, the channel is
// released, or it would stay marked as taken without an id for anyone to stop it by.
int finish_play(int c, bool looping) {
    if (!plat_voice_play(c, looping)) {
        release_channel(c);
        return -1;
    }
    channels[c].play_id = take_play_id();
    return channels[c].play_id;
}

} // namespace

// Only stores the choice; ds_init reads it when it opens the device. The rate counts in loopback
// mode, while otherwise ds_init's own rate is used.
void ds_set_output(plat_audio_mode mode, int rate) {
    output_mode = mode;
    output_rate = rate;
}

int ds_attenuation(float volume) {
    const float index = volume * 100.0f;
    // Bounded before it becomes an int: NaN and anything below the table is
    // silence, anything above it full volume.
    if (!(index > 0.0f)) return st.attenuation[0];
    if (index >= 100.0f) return st.attenuation[100];
    // The index is cut to a whole percent: 0.5 gives entry 50, or -1000, and 0.005 falls to entry
    // 0, which is silence.
    return st.attenuation[static_cast<int>(index)];
}

uint32_t ds_hash_name(const char *name) {
    uint32_t h = 0;
    for (const char *p = name; *p; ++p) {
        const uint32_t c =
            static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
        // Rotates left by 6 bits and mixes in the next character, sign-extended. For "ab", 97
        // becomes 6208 and then 6208 xor 98 = 6178. Case matters here.
        h = c ^ ((h << 6) | (h >> 26));
    }
    return h;
}

// Reports failure whatever it is given, in line with ds_init, which drops A3D as well.
int a3d_init(void *) {
    return -1;
}

void a3d_close() {}

int ds_init(void *, int rate, int, int, bool hw3d, bool a3d, bool eax) {
    // A second call changes nothing, even with other settings; ds_close has to come first.
    if (st.initialised) return 0;
    st = ds_state{};
    st.hw3d = hw3d;
    st.a3d = a3d;
    st.eax = eax;
    // Either extension needs 3-D sound, so asking for one turns it on. With both asked for, A3D
    // wins over EAX, and the next step then drops A3D together with 3-D. A request that includes
    // A3D therefore ends with plain sound.
    if (a3d || eax) st.hw3d = true;
    if (a3d && eax) st.eax = false;
    if (st.a3d) {
        // A3D needs its own driver, which this system never has.
        st.a3d = false;
        st.hw3d = false;
    }
    if (!plat_audio_open(output_mode, output_mode == PLAT_AUDIO_LOOPBACK ? output_rate : rate)) {
        // The flags are cleared so that the ds_get calls do not report features on a device that
        // did not open.
        st.hw3d = st.eax = st.a3d = false;
        return -1;
    }
    for (ds_sound &s : sounds)
        s = ds_sound{};
    for (ds_channel &c : channels)
        c = ds_channel{};
    sound_stream_init();
    st.listener_ready = st.hw3d;
    if (st.hw3d && st.eax)
        eax_init();
    else
        st.eax = false;
    build_attenuation();
    // Set last, when tables, streams and the attenuation table are ready for the calls that test
    // it.
    st.initialised = true;
    return 0;
}

void ds_close() {
    if (!st.initialised) return;
    // Channels go before sounds and the device goes last, because releasing voices, rings and
    // sample data still calls into the audio platform.
    for (int c = 0; c < DS_MAX_CHANNELS; ++c)
        release_channel(c);
    for (int s = 0; s < DS_MAX_SOUNDS; ++s)
        if (sounds[s].hash != 0xFFFFFFFFu) free_sound(s);
    sound_stream_close();
    eax_off();
    st.listener_ready = false;
    plat_audio_close();
    st.initialised = false;
}

bool ds_is_initialised() {
    return st.initialised;
}

// Returns the index of the sound, or -1 with the reason in ds_create_error. Every success adds one
// reference, to be given back through ds_sound_release.
int ds_create_buffer(const char *name, const char *path, int offset, int size, int group,
                     bool stream) {
    create_error = "sound is off or the sound has no name";
    if (!st.initialised || !name || !path || !name[0]) return -1;
    const uint32_t h = ds_hash_name(name);
    int free_slot = -1;
    for (int s = 0; s < DS_MAX_SOUNDS; ++s) {
        if (sounds[s].hash == 0xFFFFFFFFu) {
            if (free_slot < 0) free_slot = s;
        } else if (sounds[s].hash == h && str_icmp(sounds[s].name, name) == 0) {
            ++sounds[s].refs;
            return s;
        }
    }
    if (free_slot < 0) {
        create_error = "every sound buffer is in use";
        return -1;
    }
    ds_sound &rec = sounds[free_slot];
    std::snprintf(rec.name, sizeof rec.name, "%s", name);
    std::snprintf(rec.path, sizeof rec.path, "%s", path);
    rec.offset = offset;
    rec.size = size;
    rec.group = group;
    rec.stream = stream;
    if (!load_sound(rec)) {
        if (rec.data) plat_audio_data_free(rec.data);
        rec = ds_sound{};
        return -1;
    }
    // Written only after loading has succeeded, since the hash is what marks the slot as taken.
    rec.hash = h;
    rec.refs = 1;
    return free_slot;
}

const char *ds_create_error() {
    return create_error;
}

void ds_sound_release(int index) {
    if (!st.initialised || !valid_sound(index)) return;
    // The last reference also stops every channel that plays the sound, through free_sound.
    if (--sounds[index].refs <= 0) free_sound(index);
}

int ds_play(int sound, float volume, float pan, bool looping, int) {
    int c = start_channel(sound, volume, looping);
    if (c < 0) return -1;
    // A 3-D-capable buffer plays unplaced: it is the default of every voice.
    plat_voice_set_pan(c, pan_mb(pan));
    return finish_play(c, looping);
}

int ds_play_3d(int sound, const vector &position, const vector &velocity, float min_distance,
               float max_distance, float volume, bool looping, int) {
    // Checked before a channel is chosen, because a sound loaded without 3-D control cannot be
    // placed.
    if (!st.initialised || !valid_sound(sound) || !sounds[sound].has_3d) return -1;
    int c = start_channel(sound, volume, looping);
    if (c < 0) return -1;
    plat_voice_set_placed(c, true);
    // Position and distances are set before the voice starts, so that it does not begin at an old
    // place. This works because start_channel has already set has_3d.
    ds_set_3d_buffer_params(c, min_distance, max_distance, position, velocity);
    return finish_play(c, looping);
}

int ds_play_stream(int sound, float volume, float pan, bool looping, int) {
    if (!st.initialised || !valid_sound(sound) || !sounds[sound].stream) return -1;
    const ds_sound &rec = sounds[sound];
    const wave_format &pf = rec.playback_format;
    int c = choose_channel();
    // The channel has no buffer until has_buffer is set further down, so the early exits close the
    // wave and free the ring but need not release the channel.
    if (c < 0) return -1;
    ds_channel &ch = channels[c];

    wave_file w;
    wave_format ff, pf2;
    riff_chunk riff, data;
    if (wave_open(rec.path, rec.offset, rec.size, w, ff, pf2, riff) != 0) return -1;
    // The ring holds twice avg_bytes: at 176400 bytes a second that is 352800 bytes, or two
    // seconds.
    const int size = 2 * static_cast<int>(pf.avg_bytes);
    plat_audio_stream *ring =
        plat_audio_stream_create(size, pf.channels, pf.bits, static_cast<int>(pf.rate));
    if (!ring || wave_find_data(w, data, riff) != 0) {
        plat_audio_stream_free(ring);
        wave_close(w);
        return -1;
    }
    // Filled with silence first, which is 128 for unsigned 8-bit samples and 0 otherwise. A sound
    // shorter than the ring is then followed by silence.
    std::vector<uint8_t> prefill(static_cast<size_t>(size), pf.bits == 8 ? 128 : 0);
    int got = 0;
    while (got < size) {
        int n = wave_read_playback(w, prefill.data() + got, size - got, data);
        if (n <= 0) break;
        got += n;
    }
    plat_audio_stream_write(ring, 0, prefill.data(), size);
    if (!plat_voice_attach_stream(c, ring)) {
        plat_audio_stream_free(ring);
        wave_close(w);
        return -1;
    }
    ch.has_buffer = true;
    // From here on the ring belongs to the channel, and release_channel frees it.
    ch.ring = ring;
    ch.group = rec.group;
    ch.flags = DS_CHANNEL_STREAMED;
    ch.volume = volume;
    ch.sound = sound;
    plat_voice_set_volume(c, ds_attenuation(volume));
    plat_voice_set_pan(c, pan_mb(pan));
    plat_voice_set_reverb(c, false);
    int slot;
    {
        std::lock_guard<std::mutex> lock(sound_stream_lock());
        // The stream goes on from where the prefill stopped reading, using the same wave, so the
        // wave is not closed on success.
        slot = sound_stream_start(sound, c, looping, ring, w, riff, data, pf.bits);
        ch.stream = slot;
    }
    // The voice loops even for a sound played once, because it runs round the ring. Whether the
    // sound repeats is up to the stream, which was given looping above.
    if (slot < 0 || !plat_voice_play(c, true)) {
        wave_close(w);
        release_channel(c);
        return -1;
    }
    ch.play_id = take_play_id();
    return ch.play_id;
}

// Marks the stream as gone so that choose_channel may reuse the channel once its voice is silent.
// The voice and the ring stay until release_channel.
void ds_channel_stream_ended(int c) {
    if (c >= 0 && c < DS_MAX_CHANNELS) channels[c].stream = -1;
}

void ds_stop(int id) {
    int c = channel_of(id);
    // A fading channel is left alone, as ds_do_fades releases it when the fade is over. To stop it
    // at once, cancel the fade first.
    if (c < 0 || (channels[c].flags & DS_CHANNEL_FADING)) return;
    release_channel(c);
}

void ds_cancel_fade(int id) {
    int c = channel_of(id);
    // The volume stays where the fade had brought it.
    if (c >= 0) channels[c].flags &= ~DS_CHANNEL_FADING;
}

void ds_fade_out(int id, int ms) {
    int c = channel_of(id);
    if (c < 0) return;
    if (ms < DS_FADE_TICK_MS) {
        ds_stop(id);
        return;
    }
    ds_channel &ch = channels[c];
    ch.flags |= DS_CHANNEL_FADING;
    timestamp_real_set(ch.fade_timer, 0);
    // ms is at least one tick here, so the whole-number division gives 1 or more. Over ten ticks,
    // a volume of 0.8 drops by 0.08 at each step.
    ch.fade_step = ch.volume / static_cast<float>(ms / DS_FADE_TICK_MS);
}

// Takes at most one step per channel and call, so rare calls make a fade last longer. A paused
// channel is not playing, so its fade waits until it resumes.
void ds_do_fades() {
    if (!st.initialised) return;
    for (int c = 0; c < DS_MAX_CHANNELS; ++c) {
        ds_channel &ch = channels[c];
        if (!(ch.flags & DS_CHANNEL_FADING) || !plat_voice_is_playing(c)) continue;
        if (!timestamp_real_elapsed(ch.fade_timer)) continue;
        timestamp_real_set(ch.fade_timer, DS_FADE_TICK_MS);
        ch.volume -= ch.fade_step;
        if (ch.volume <= 0.0f) {
            ch.flags &= ~DS_CHANNEL_FADING;
            release_channel(c);
        } else {
            plat_voice_set_volume(c, ds_attenuation(ch.volume));
        }
    }
}

void ds_set_volume(int id, float volume) {
    int c = channel_of(id);
    if (c < 0) return;
    plat_voice_set_volume(c, ds_attenuation(volume));
    // The volume is kept as given, since a later fade starts from it. A fade already running goes
    // on from the new value with its old step.
    channels[c].volume = volume;
}

void ds_set_pan(int id, float pan) {
    int c = channel_of(id);
    if (c >= 0) plat_voice_set_pan(c, pan_mb(pan));
}

void ds_set_frequency(int id, int hz) {
    int c = channel_of(id);
    if (c >= 0 && plat_voice_is_playing(c)) plat_voice_set_frequency(c, hz);
}

int ds_get_frequency(int id) {
    int c = channel_of(id);
    return c < 0 ? -1 : plat_voice_get_frequency(c);
}

bool ds_is_playing(int id) {
    int c = channel_of(id);
    if (c < 0) return false;
    // A paused sound counts as playing, although its voice is stopped.
    return (channels[c].flags & DS_CHANNEL_PAUSED) || plat_voice_is_playing(c);
}

void ds_pause(int id) {
    int c = channel_of(id);
    if (c < 0 || !plat_voice_is_playing(c)) return;
    plat_voice_stop(c);
    // The flag keeps choose_channel from taking the stopped channel and lets ds_resume recognise
    // it.
    channels[c].flags |= DS_CHANNEL_PAUSED;
}

void ds_resume(int id) {
    int c = channel_of(id);
    if (c < 0 || !(channels[c].flags & DS_CHANNEL_PAUSED)) return;
    // A streamed voice has to loop again whether or not its sound does, because it plays round a
    // ring.
    plat_voice_play_on(c, channels[c].flags & (DS_CHANNEL_LOOPING | DS_CHANNEL_STREAMED));
    channels[c].flags &= ~DS_CHANNEL_PAUSED;
}

void ds_pause_all() {
    if (!st.initialised) return;
    for (int c = 0; c < DS_MAX_CHANNELS; ++c)
        if (channels[c].has_buffer) ds_pause(channels[c].play_id);
}

// Resumes every paused channel, including those that were paused one by one before ds_pause_all.
void ds_resume_all() {
    if (!st.initialised) return;
    for (int c = 0; c < DS_MAX_CHANNELS; ++c)
        if (channels[c].has_buffer) ds_resume(channels[c].play_id);
}

// Releases channels directly, so fading ones end too, which ds_stop would leave running.
void ds_stop_all() {
    if (!st.initialised) return;
    for (int c = 0; c < DS_MAX_CHANNELS; ++c)
        release_channel(c);
}

int ds_count_playing() {
    if (!st.initialised) return 0;
    int n = 0;
    for (int c = 0; c < DS_MAX_CHANNELS; ++c)
        if (channels[c].has_buffer && plat_voice_is_playing(c)) ++n;
    return n;
}

void ds_set_group_volume(int group, float volume) {
    if (!st.initialised) return;
    volume = std::clamp(volume, 0.0f, 1.0f);
    for (int c = 0; c < DS_MAX_CHANNELS; ++c) {
        ds_channel &ch = channels[c];
        // Group -1 means all groups. The volume replaces each channel's own and does not scale it,
        // and it reaches just the channels in use now; later plays bring their own volume.
        if (!ch.has_buffer || (group != -1 && ch.group != group)) continue;
        plat_voice_set_volume(c, ds_attenuation(volume));
        ch.volume = volume;
    }
}

// Each output pointer may be null if that value is not wanted. For an invalid sound nothing is
// written.
int ds_get_format(int sound, int *rate, int *bits, int *chans) {
    if (!st.initialised || !valid_sound(sound)) return -1;
    const wave_format &pf = sounds[sound].playback_format;
    if (rate) *rate = static_cast<int>(pf.rate);
    if (bits) *bits = pf.bits;
    if (chans) *chans = pf.channels;
    return 0;
}

float ds_get_length(int sound) {
    if (!st.initialised || !valid_sound(sound)) return 0.0f;
    const ds_sound &rec = sounds[sound];
    if (rec.playback_format.rate == 0) return 0.0f;
    // Frames divided by frames per second gives seconds: 66150 at 44100 is 1.5.
    return static_cast<float>(rec.frames) / static_cast<float>(rec.playback_format.rate);
}

void ds_set_listener(const vector &position, const vector &velocity, const matrix &orientation) {
    // listener_ready is set by ds_init alone, so turning 3-D on later with ds_set_3d_enabled does
    // not bring the listener to life.
    if (!st.initialised || !st.listener_ready) return;
    const float pos[3] = {position.x, position.y, position.z};
    const float vel[3] = {velocity.x, velocity.y, velocity.z};
    const float front[3] = {orientation.fvec.x, orientation.fvec.y, orientation.fvec.z};
    const float top[3] = {orientation.uvec.x, orientation.uvec.y, orientation.uvec.z};
    plat_audio_set_listener(pos, vel, front, top, 2.0f, 1.0f);
}

// Takes a channel index, not a play id; ds_find_channel turns one into the other.
void ds_set_3d_buffer_params(int c, float min_distance, float max_distance, const vector &position,
                             const vector &velocity) {
    if (!st.initialised || c < 0 || c >= DS_MAX_CHANNELS || !channels[c].has_3d) return;
    const float pos[3] = {position.x, position.y, position.z};
    const float vel[3] = {velocity.x, velocity.y, velocity.z};
    plat_voice_set_place(c, pos, vel, min_distance, max_distance);
}

bool ds_get_3d_enabled() {
    return st.hw3d;
}
// Affects sounds loaded from now on, since each keeps the setting it was loaded with.
void ds_set_3d_enabled(bool on) {
    st.hw3d = on;
}
bool ds_get_eax_enabled() {
    return st.eax;
}
bool ds_get_a3d_enabled() {
    return st.a3d;
}
// Plays started from now on go without reverb; voices already playing keep theirs.
void ds_disable_eax() {
    st.eax = false;
}
void ds_disable_3d_and_eax() {
    st.hw3d = false;
    st.eax = false;
}
void ds_disable_a3d() {
    st.a3d = false;
}

int ds_channel_paused_id(int c) {
    if (c < 0 || c >= DS_MAX_CHANNELS) return -1;
    const ds_channel &ch = channels[c];
    return ch.has_buffer && (ch.flags & DS_CHANNEL_PAUSED) ? ch.play_id : -1;
}

// Points into the table itself, so the contents change when the slot is freed or reused. A free
// slot is returned as well; null means that the index is out of range.
const ds_sound *ds_get_sound(int index) {
    return index >= 0 && index < DS_MAX_SOUNDS ? &sounds[index] : nullptr;
}

const ds_channel *ds_get_channel(int c) {
    return c >= 0 && c < DS_MAX_CHANNELS ? &channels[c] : nullptr;
}

int ds_find_channel(int id) {
    return channel_of(id);
}
