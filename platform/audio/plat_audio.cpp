/*
 * Plays sounds through OpenAL on a fixed set of voices, each a pair of mono sources, so that
 * volume and pan are worked out here and handed over as one gain per side. A voice takes either a
 * fully loaded sound or a ring-buffer stream; attaching one first detaches whatever was there and
 * puts the voice's settings back to defaults, so settings go on after attaching. For a stream,
 * writes land in the ring, the cursor call collects the segments that have finished, and the
 * commit call uploads and queues them again. Positions, rolloff and an optional EFX reverb slot
 * shared by the voices sit on top. A non-null context is the sign that audio is open, and the
 * entry points test it before touching OpenAL.
 */
#include "platform/audio/plat_audio.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx-presets.h>
#include <AL/efx.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

// Stereo PCM is split at creation into two mono buffers, and mono uses only the first. The number
// of buffers equals channels, which is also the count used to delete them.
struct plat_audio_data {
    ALuint buf[2] = {0, 0}; // left (or the only one) and right
    int channels = 1;
    int rate = 22050;
};

namespace {

// Upper limit only: a stream with fewer frames than this gets one segment per frame.
constexpr int STREAM_SEGMENTS = 8;

struct voice {
    // Two mono sources fixed hard left and hard right give each side its own
    // level, which OpenAL's own panning cannot.
    ALuint src[2] = {0, 0};
    // At most one of data and stream is set, and the voice owns neither; whoever frees one must
    // take it off the voice first.
    plat_audio_data *data = nullptr;
    plat_audio_stream *stream = nullptr;
    bool running = false; // a stream voice plays on through an underrun
    // Volume and pan are in hundredths of a decibel, where 0 is full level. A positive pan quiets
    // the left side, a negative one the right.
    int volume_mb = 0;
    int pan_mb = 0;
    int hz = 0;
    int rate = 22050;
    // While set, only src[0] is heard, positioned in the world, and the pan is ignored.
    bool placed = false;
    // The clamped distance model stops fading at the maximum distance instead of going silent, so
    // this flag mutes the voice past it.
    bool beyond_max = false;
    float place[3] = {0, 0, 0};
    float max_distance = 0.0f;
    bool reverb = false;
};

ALCdevice *device = nullptr;
ALCcontext *context = nullptr;
bool loopback = false;
voice voices[PLAT_AUDIO_VOICES];
bool efx = false;
ALuint reverb_slot = 0;
ALuint reverb_effect = 0;
int room_mb = 0;
// Kept in the caller's left-handed coordinates, like voice::place, so the two can be subtracted
// directly.
float listener_pos[3] = {0, 0, 0};
float listener_rolloff = 1.0f;

// The position in this table is the index given to plat_audio_set_environment, so reordering the
// entries changes what callers get. Entry 0 is loaded when the reverb starts.
const EFXEAXREVERBPROPERTIES environments[PLAT_AUDIO_ENVIRONMENTS] = {
    EFX_REVERB_PRESET_GENERIC,    EFX_REVERB_PRESET_PADDEDCELL,
    EFX_REVERB_PRESET_ROOM,       EFX_REVERB_PRESET_BATHROOM,
    EFX_REVERB_PRESET_LIVINGROOM, EFX_REVERB_PRESET_STONEROOM,
    EFX_REVERB_PRESET_AUDITORIUM, EFX_REVERB_PRESET_CONCERTHALL,
    EFX_REVERB_PRESET_CAVE,       EFX_REVERB_PRESET_ARENA,
    EFX_REVERB_PRESET_HANGAR,     EFX_REVERB_PRESET_CARPETEDHALLWAY,
    EFX_REVERB_PRESET_HALLWAY,    EFX_REVERB_PRESET_STONECORRIDOR,
    EFX_REVERB_PRESET_ALLEY,      EFX_REVERB_PRESET_FOREST,
    EFX_REVERB_PRESET_CITY,       EFX_REVERB_PRESET_MOUNTAINS,
    EFX_REVERB_PRESET_QUARRY,     EFX_REVERB_PRESET_PLAIN,
    EFX_REVERB_PRESET_PARKINGLOT, EFX_REVERB_PRESET_SEWERPIPE,
    EFX_REVERB_PRESET_UNDERWATER, EFX_REVERB_PRESET_DRUGGED,
    EFX_REVERB_PRESET_DIZZY,      EFX_REVERB_PRESET_PSYCHOTIC,
};

// Turns hundredths of a decibel into a linear gain: 0 gives 1.0, -600 about 0.5, -2000 gives 0.1.
// At or below the silence mark the result is exactly 0 rather than a very small number.
float mb_gain(int mb) {
    return mb <= PLAT_AUDIO_SILENCE ? 0.0f : std::pow(10.0f, static_cast<float>(mb) / 2000.0f);
}

bool valid_voice(int v) {
    return context && v >= 0 && v < PLAT_AUDIO_VOICES;
}

// Whole frames in `bytes` of PCM of this shape; 0 for a shape not taken.
int pcm_frames(int bytes, int channels, int bits) {
    // The division drops a partial frame at the end: 10 bytes of 16-bit stereo, at 4 bytes a
    // frame, make 2 frames.
    if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16) || bytes <= 0) return 0;
    return bytes / (channels * bits / 8);
}

ALenum mono_format(int bits) {
    return bits == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
}

// Splits interleaved stereo frames into two mono runs.
void deinterleave(const uint8_t *src, int frames, int bits, uint8_t *left, uint8_t *right) {
    const int bytes = bits / 8;
    for (int i = 0; i < frames; ++i) {
        std::memcpy(left + i * bytes, src + i * 2 * bytes, static_cast<size_t>(bytes));
        std::memcpy(right + i * bytes, src + i * 2 * bytes + bytes, static_cast<size_t>(bytes));
    }
}

// Pan only ever lowers the side away from it. With volume -600 and pan 600, the left gets about
// 0.5 * 0.5 = 0.25 and the right stays at 0.5. Anything that changes volume, pan, placement or
// beyond_max has to call this for the change to be heard.
void apply_gain(voice &vc) {
    const float g = mb_gain(vc.volume_mb);
    if (vc.placed) {
        alSourcef(vc.src[0], AL_GAIN, vc.beyond_max ? 0.0f : g);
        alSourcef(vc.src[1], AL_GAIN, 0.0f);
        return;
    }
    const float left = vc.pan_mb > 0 ? g * mb_gain(-vc.pan_mb) : g;
    const float right = vc.pan_mb < 0 ? g * mb_gain(vc.pan_mb) : g;
    alSourcef(vc.src[0], AL_GAIN, left);
    alSourcef(vc.src[1], AL_GAIN, right);
}

// Pitch is the wanted rate over the recorded one: 44100 Hz on 22050 Hz data gives 2.0. Both sides
// get the same value, or they would drift apart.
void apply_pitch(voice &vc) {
    const float pitch =
        vc.rate > 0 ? static_cast<float>(vc.hz) / static_cast<float>(vc.rate) : 1.0f;
    alSourcef(vc.src[0], AL_PITCH, pitch);
    alSourcef(vc.src[1], AL_PITCH, pitch);
}

// Without EFX this does nothing, though the voice still remembers its reverb flag. The null slot
// disconnects the send.
void apply_send(voice &vc) {
    if (!efx) return;
    for (ALuint s : vc.src)
        alSource3i(s, AL_AUXILIARY_SEND_FILTER,
                   vc.reverb ? static_cast<ALint>(reverb_slot) : AL_EFFECTSLOT_NULL, 0,
                   AL_FILTER_NULL);
}

// Fixes the pair one unit left and right of the listener, moving with it. Zero rolloff keeps
// distance from changing the level, leaving apply_gain in sole control. It also undoes what
// plat_voice_set_placed and plat_voice_set_place did to the position, velocity and rolloff of
// src[0].
void place_sides(voice &vc) {
    for (int i = 0; i < 2; ++i) {
        alSourcei(vc.src[i], AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(vc.src[i], AL_POSITION, i == 0 ? -1.0f : 1.0f, 0.0f, 0.0f);
        alSource3f(vc.src[i], AL_VELOCITY, 0.0f, 0.0f, 0.0f);
        alSourcef(vc.src[i], AL_ROLLOFF_FACTOR, 0.0f);
    }
}

// Compares squared distances, which saves a square root. A maximum of 0 or less means no limit,
// and a voice exactly at the maximum is still heard.
void update_beyond(voice &vc) {
    float d2 = 0.0f;
    for (int i = 0; i < 3; ++i)
        d2 += (vc.place[i] - listener_pos[i]) * (vc.place[i] - listener_pos[i]);
    vc.beyond_max = vc.max_distance > 0.0f && d2 > vc.max_distance * vc.max_distance;
}

// Puts the settings back and pushes them to OpenAL, but does not empty the sources;
// plat_voice_detach calls clear_sources before this. The source names survive, since they live as
// long as the context.
void reset_voice(voice &vc) {
    vc.data = nullptr;
    vc.stream = nullptr;
    vc.running = false;
    vc.volume_mb = 0;
    vc.pan_mb = 0;
    vc.hz = 0;
    vc.rate = 22050;
    vc.placed = false;
    vc.beyond_max = false;
    vc.reverb = false;
    place_sides(vc);
    apply_gain(vc);
    apply_pitch(vc);
    apply_send(vc);
}

// Does no range check, so the caller must have checked the index. The effect object is shared, so
// a new environment changes the reverb of every voice that sends to the slot.
void load_environment(int index) {
    const EFXEAXREVERBPROPERTIES &p = environments[index];
    ALuint e = reverb_effect;
    alEffectf(e, AL_EAXREVERB_DENSITY, p.flDensity);
    alEffectf(e, AL_EAXREVERB_DIFFUSION, p.flDiffusion);
    alEffectf(e, AL_EAXREVERB_GAIN, p.flGain);
    alEffectf(e, AL_EAXREVERB_GAINHF, p.flGainHF);
    alEffectf(e, AL_EAXREVERB_GAINLF, p.flGainLF);
    alEffectf(e, AL_EAXREVERB_DECAY_TIME, p.flDecayTime);
    alEffectf(e, AL_EAXREVERB_DECAY_HFRATIO, p.flDecayHFRatio);
    alEffectf(e, AL_EAXREVERB_DECAY_LFRATIO, p.flDecayLFRatio);
    alEffectf(e, AL_EAXREVERB_REFLECTIONS_GAIN, p.flReflectionsGain);
    alEffectf(e, AL_EAXREVERB_REFLECTIONS_DELAY, p.flReflectionsDelay);
    alEffectfv(e, AL_EAXREVERB_REFLECTIONS_PAN, p.flReflectionsPan);
    alEffectf(e, AL_EAXREVERB_LATE_REVERB_GAIN, p.flLateReverbGain);
    alEffectf(e, AL_EAXREVERB_LATE_REVERB_DELAY, p.flLateReverbDelay);
    alEffectfv(e, AL_EAXREVERB_LATE_REVERB_PAN, p.flLateReverbPan);
    alEffectf(e, AL_EAXREVERB_ECHO_TIME, p.flEchoTime);
    alEffectf(e, AL_EAXREVERB_ECHO_DEPTH, p.flEchoDepth);
    alEffectf(e, AL_EAXREVERB_MODULATION_TIME, p.flModulationTime);
    alEffectf(e, AL_EAXREVERB_MODULATION_DEPTH, p.flModulationDepth);
    alEffectf(e, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, p.flAirAbsorptionGainHF);
    alEffectf(e, AL_EAXREVERB_HFREFERENCE, p.flHFReference);
    alEffectf(e, AL_EAXREVERB_LFREFERENCE, p.flLFReference);
    alEffectf(e, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, p.flRoomRolloffFactor);
    alEffecti(e, AL_EAXREVERB_DECAY_HFLIMIT, p.iDecayHFLimit);
    // A slot takes a copy of the effect: hand it over again.
    alAuxiliaryEffectSloti(reverb_slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(reverb_effect));
}

bool start_reverb() {
    if (!alcIsExtensionPresent(device, "ALC_EXT_EFX")) return false;
    // Clears any older error, so the check below speaks only for the calls in between.
    alGetError();
    alGenAuxiliaryEffectSlots(1, &reverb_slot);
    alGenEffects(1, &reverb_effect);
    alEffecti(reverb_effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
    if (alGetError() != AL_NO_ERROR) return false;
    load_environment(0);
    alAuxiliaryEffectSlotf(reverb_slot, AL_EFFECTSLOT_GAIN, 1.0f);
    room_mb = 0;
    return alGetError() == AL_NO_ERROR;
}

} // namespace

// The ring holds what the caller writes; OpenAL plays copies of it, cut into segments. While
// attached, each segment is either queued on the voice or listed in pending. The mutex guards the
// ring and this queue state.
struct plat_audio_stream {
    std::mutex m;
    std::vector<uint8_t> ring;
    std::vector<uint8_t> left, right; // one segment split by side
    int bytes = 0;
    int channels = 1;
    int bits = 16;
    int rate = 22050;
    int align = 2;
    int segments = STREAM_SEGMENTS;
    int segment_bytes = 0;
    ALuint buf[STREAM_SEGMENTS][2] = {};
    int head = 0; // segment at the front of the voice's queue
    // Segments played and taken off the queue, in play order, waiting for plat_audio_stream_commit
    // to fill and queue them again.
    int pending[STREAM_SEGMENTS] = {};
    int pending_count = 0;
    // Index of the voice playing this stream, or -1. One stream has one queue state, so it can be
    // on only one voice at a time.
    int voice = -1;

    int seg_start(int i) const { return i * segment_bytes; }
    // The last segment takes the frames that do not divide evenly: 1003 frames in 8 segments give
    // seven of 125 and a last one of 128.
    int seg_len(int i) const {
        return i == segments - 1 ? bytes - i * segment_bytes : segment_bytes;
    }
};

namespace {

// The segment's buffers must be off the sources' queues, because OpenAL refuses new data for a
// buffer in use. The caller holds the stream's lock, which also protects the left and right
// scratch space.
void upload_segment(plat_audio_stream &s, int i) {
    const uint8_t *p = s.ring.data() + s.seg_start(i);
    const int len = s.seg_len(i);
    if (s.channels == 1) {
        alBufferData(s.buf[i][0], mono_format(s.bits), p, len, s.rate);
        return;
    }
    const int frames = len / s.align;
    deinterleave(p, frames, s.bits, s.left.data(), s.right.data());
    alBufferData(s.buf[i][0], mono_format(s.bits), s.left.data(), frames * s.bits / 8, s.rate);
    alBufferData(s.buf[i][1], mono_format(s.bits), s.right.data(), frames * s.bits / 8, s.rate);
}

// A mono stream queues the same buffer on both sources, which OpenAL allows. Both queues therefore
// keep the same length and order.
void queue_segment(plat_audio_stream &s, voice &vc, int i) {
    alSourceQueueBuffers(vc.src[0], 1, &s.buf[i][0]);
    alSourceQueueBuffers(vc.src[1], 1, &s.buf[i][s.channels == 2 ? 1 : 0]);
}

// Stops both sides and drops what they hold. The caller holds the stream's
// lock when the voice plays a stream.
void clear_sources(voice &vc) {
    // The stop must come first: OpenAL rejects a buffer change on a playing or paused source.
    // Setting buffer 0 then releases a single buffer or a whole queue.
    alSourceStopv(2, vc.src);
    alSourcei(vc.src[0], AL_BUFFER, 0);
    alSourcei(vc.src[1], AL_BUFFER, 0);
}

} // namespace

bool plat_audio_open(plat_audio_mode mode, int rate) {
    // A second open succeeds without looking at mode or rate; close first to change them. The rate
    // is used only in loopback mode, as a real device picks its own.
    if (context) return true;
    loopback = mode == PLAT_AUDIO_LOOPBACK;
    device = loopback ? alcLoopbackOpenDeviceSOFT(nullptr) : alcOpenDevice(nullptr);
    if (!device) return false;
    ALCint attrs[16];
    int n = 0;
    if (loopback) {
        if (!alcIsRenderFormatSupportedSOFT(device, rate, ALC_STEREO_SOFT, ALC_FLOAT_SOFT)) {
            alcCloseDevice(device);
            device = nullptr;
            return false;
        }
        attrs[n++] = ALC_FORMAT_CHANNELS_SOFT;
        attrs[n++] = ALC_STEREO_SOFT;
        attrs[n++] = ALC_FORMAT_TYPE_SOFT;
        attrs[n++] = ALC_FLOAT_SOFT;
        attrs[n++] = ALC_FREQUENCY;
        attrs[n++] = rate;
    }
    // Head-related filtering would move the hard-left and hard-right sides.
    if (alcIsExtensionPresent(device, "ALC_SOFT_HRTF")) {
        attrs[n++] = ALC_HRTF_SOFT;
        attrs[n++] = ALC_FALSE;
    }
    // The attribute list ends with a zero.
    attrs[n++] = 0;
    context = alcCreateContext(device, attrs);
    if (!context || !alcMakeContextCurrent(context)) {
        if (context) alcDestroyContext(context);
        context = nullptr;
        alcCloseDevice(device);
        device = nullptr;
        return false;
    }
    alGetError();
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    alDopplerFactor(1.0f);
    alSpeedOfSound(343.3f);
    // A failure partway is left to plat_audio_close, which passes over voices whose source names
    // are still 0.
    for (voice &vc : voices) {
        alGenSources(2, vc.src);
        if (alGetError() != AL_NO_ERROR) {
            plat_audio_close();
            return false;
        }
    }
    // Reverb is optional: if it cannot start, audio still opens and the reverb calls report false.
    // It must come before the voices are reset, because apply_send reads efx and the slot.
    efx = start_reverb();
    for (voice &vc : voices)
        reset_voice(vc);
    listener_pos[0] = listener_pos[1] = listener_pos[2] = 0.0f;
    listener_rolloff = 1.0f;
    return true;
}

// Sources go before the effect slot, since OpenAL will not delete a slot that a source still sends
// to. Sound and stream objects stay with their owners and may be freed afterwards; with no
// context, the free calls skip OpenAL and release only the memory.
void plat_audio_close() {
    if (!context) return;
    for (voice &vc : voices) {
        if (vc.src[0]) {
            clear_sources(vc);
            alDeleteSources(2, vc.src);
        }
        if (vc.stream) vc.stream->voice = -1;
        vc = voice{};
    }
    if (efx) {
        alAuxiliaryEffectSloti(reverb_slot, AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
        alDeleteEffects(1, &reverb_effect);
        alDeleteAuxiliaryEffectSlots(1, &reverb_slot);
    }
    efx = false;
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    context = nullptr;
    alcCloseDevice(device);
    device = nullptr;
}

// Works only in loopback mode, where sound advances only as it is rendered. The output is
// interleaved stereo floats, so out needs room for 2 * frames values.
bool plat_audio_render(float *out, int frames) {
    if (!context || !loopback || frames < 0) return false;
    alcRenderSamplesSOFT(device, out, frames);
    return true;
}

// OpenAL copies the samples, so the caller may release pcm once this returns. Returns null when
// audio is closed, the shape is not taken, or there is not one whole frame.
plat_audio_data *plat_audio_data_create(const void *pcm, int bytes, int channels, int bits,
                                        int rate) {
    const int frames = pcm_frames(bytes, channels, bits);
    if (!context || !pcm || rate <= 0 || frames == 0) return nullptr;
    const int align = channels * bits / 8;
    auto *d = new plat_audio_data;
    d->channels = channels;
    d->rate = rate;
    alGetError();
    alGenBuffers(channels, d->buf);
    if (channels == 1) {
        alBufferData(d->buf[0], mono_format(bits), pcm, frames * align, rate);
    } else {
        const size_t side = static_cast<size_t>(frames) * static_cast<size_t>(bits / 8);
        std::vector<uint8_t> left(side), right(side);
        deinterleave(static_cast<const uint8_t *>(pcm), frames, bits, left.data(), right.data());
        alBufferData(d->buf[0], mono_format(bits), left.data(), static_cast<ALsizei>(side), rate);
        alBufferData(d->buf[1], mono_format(bits), right.data(), static_cast<ALsizei>(side), rate);
    }
    if (alGetError() != AL_NO_ERROR) {
        plat_audio_data_free(d);
        return nullptr;
    }
    return d;
}

// Voices still holding the sound are emptied first, because OpenAL will not delete a buffer
// attached to a source. They keep their volume, pan and placement.
void plat_audio_data_free(plat_audio_data *d) {
    if (!d) return;
    if (context) {
        for (voice &vc : voices)
            if (vc.data == d) {
                clear_sources(vc);
                vc.data = nullptr;
                vc.running = false;
            }
        alDeleteBuffers(d->channels, d->buf);
    }
    delete d;
}

plat_audio_stream *plat_audio_stream_create(int bytes, int channels, int bits, int rate) {
    const int frames = pcm_frames(bytes, channels, bits);
    if (!context || rate <= 0 || frames == 0) return nullptr;
    const int align = channels * bits / 8;
    auto *s = new plat_audio_stream;
    s->bytes = frames * align;
    s->channels = channels;
    s->bits = bits;
    s->rate = rate;
    s->align = align;
    s->segments = std::min(STREAM_SEGMENTS, frames);
    // Divides before multiplying so that a segment holds whole frames: 1003 frames of 4 bytes give
    // 125 * 4 = 500 bytes.
    s->segment_bytes = frames / s->segments * align;
    // Silence is 128 in 8-bit PCM, which is unsigned, and 0 in 16-bit.
    s->ring.assign(static_cast<size_t>(s->bytes), bits == 8 ? 128 : 0);
    // Sized for one side of the last segment, the longest, so that any segment fits when split.
    const size_t side = static_cast<size_t>(s->seg_len(s->segments - 1) / align * (bits / 8));
    s->left.resize(side);
    s->right.resize(side);
    alGetError();
    for (int i = 0; i < s->segments; ++i)
        alGenBuffers(channels, s->buf[i]);
    if (alGetError() != AL_NO_ERROR) {
        plat_audio_stream_free(s);
        return nullptr;
    }
    return s;
}

void plat_audio_stream_free(plat_audio_stream *s) {
    if (!s) return;
    // Detaching takes the stream's lock and frees its buffers from the sources, so it has to
    // happen before the deletes and without the lock held.
    if (s->voice >= 0) plat_voice_detach(s->voice);
    if (context)
        for (int i = 0; i < s->segments; ++i)
            alDeleteBuffers(s->channels, s->buf[i]);
    delete s;
}

// Changes only the ring. The new bytes are heard once their segment is next uploaded, by a commit
// or an attach; a segment already queued keeps its old copy.
void plat_audio_stream_write(plat_audio_stream *s, int offset, const void *src, int bytes) {
    if (!s || bytes <= 0) return;
    std::lock_guard<std::mutex> lock(s->m);
    const auto *p = static_cast<const uint8_t *>(src);
    // Any offset wraps into the ring: in 1000 bytes, -100 becomes 900.
    offset %= s->bytes;
    if (offset < 0) offset += s->bytes;
    // Input longer than the ring is cut to its first s->bytes bytes. A write past the end goes on
    // at the start: 200 bytes at offset 900 of 1000 put 100 at the end and 100 at the front.
    bytes = std::min(bytes, s->bytes);
    const int first = std::min(bytes, s->bytes - offset);
    std::memcpy(s->ring.data() + offset, p, static_cast<size_t>(first));
    if (bytes > first) std::memcpy(s->ring.data(), p + first, static_cast<size_t>(bytes - first));
}

// Returns the play position as a byte offset in the ring, or -1 when the stream is on no voice. It
// also changes state: finished segments leave the queue and become pending, so call it before
// plat_audio_stream_commit, which otherwise has nothing to refill.
int plat_audio_stream_cursor(plat_audio_stream *s) {
    if (!s || !context) return -1;
    std::lock_guard<std::mutex> lock(s->m);
    if (s->voice < 0) return -1;
    voice &vc = voices[s->voice];
    ALint done[2] = {0, 0};
    alGetSourcei(vc.src[0], AL_BUFFERS_PROCESSED, &done[0]);
    alGetSourcei(vc.src[1], AL_BUFFERS_PROCESSED, &done[1]);
    // Takes only what both sides have finished, so the two queues stay in step.
    const int n = std::min(done[0], done[1]);
    for (int i = 0; i < n && s->pending_count < s->segments; ++i) {
        ALuint id;
        alSourceUnqueueBuffers(vc.src[0], 1, &id);
        alSourceUnqueueBuffers(vc.src[1], 1, &id);
        s->pending[s->pending_count++] = s->head;
        s->head = (s->head + 1) % s->segments;
    }
    ALint offset = 0;
    // The offset counts frames from the front of the queue, which is segment head. When all
    // segments are pending the queue is empty, and the offset stays 0.
    if (s->pending_count < s->segments) alGetSourcei(vc.src[0], AL_SAMPLE_OFFSET, &offset);
    // Frames become ring bytes through align, and the remainder wraps them. In a 4000-byte ring
    // with 500-byte segments, head 7 and 150 frames of 4 bytes give 3500 + 600 = 4100, which is
    // 100.
    return static_cast<int>(
        (static_cast<long>(s->seg_start(s->head)) + static_cast<long>(offset) * s->align) %
        s->bytes);
}

// Copies the pending segments from the ring as it stands now and queues them behind the rest, in
// play order. Write the new samples between the cursor call and this one.
void plat_audio_stream_commit(plat_audio_stream *s) {
    if (!s || !context) return;
    std::lock_guard<std::mutex> lock(s->m);
    if (s->voice < 0) return;
    voice &vc = voices[s->voice];
    for (int i = 0; i < s->pending_count; ++i) {
        upload_segment(*s, s->pending[i]);
        queue_segment(*s, vc, s->pending[i]);
    }
    s->pending_count = 0;
    ALint state = AL_PLAYING;
    alGetSourcei(vc.src[0], AL_SOURCE_STATE, &state);
    // A source that runs out of buffers stops by itself. The running flag tells that underrun from
    // a wanted stop, so the voice starts again once there is something queued.
    if (vc.running && state != AL_PLAYING) alSourcePlayv(2, vc.src);
}

// The detach resets volume, pan, placement and reverb, and the frequency becomes the sound's own
// rate. Nothing plays until plat_voice_play. A mono sound puts its one buffer on both sources.
bool plat_voice_attach(int v, plat_audio_data *d) {
    if (!valid_voice(v) || !d) return false;
    plat_voice_detach(v);
    voice &vc = voices[v];
    vc.data = d;
    vc.rate = d->rate;
    vc.hz = d->rate;
    alSourcei(vc.src[0], AL_BUFFER, static_cast<ALint>(d->buf[0]));
    alSourcei(vc.src[1], AL_BUFFER, static_cast<ALint>(d->buf[d->channels == 2 ? 1 : 0]));
    apply_pitch(vc);
    return true;
}

// Refuses a stream that is already on a voice. All segments are uploaded from the ring and queued
// from its start, so samples written beforehand are what plays first.
bool plat_voice_attach_stream(int v, plat_audio_stream *s) {
    if (!valid_voice(v) || !s || s->voice >= 0) return false;
    plat_voice_detach(v);
    voice &vc = voices[v];
    std::lock_guard<std::mutex> lock(s->m);
    vc.stream = s;
    vc.rate = s->rate;
    vc.hz = s->rate;
    s->voice = v;
    s->head = 0;
    s->pending_count = 0;
    // A looping source never reports its buffers as processed, so the cursor would stop collecting
    // segments. An earlier sound may have left looping on.
    alSourcei(vc.src[0], AL_LOOPING, AL_FALSE);
    alSourcei(vc.src[1], AL_LOOPING, AL_FALSE);
    for (int i = 0; i < s->segments; ++i) {
        upload_segment(*s, i);
        queue_segment(*s, vc, i);
    }
    apply_pitch(vc);
    return true;
}

// The sources are emptied under the stream's lock, so a cursor or commit call cannot be working on
// the same queue. Since it takes that lock itself, call it without holding it.
void plat_voice_detach(int v) {
    if (!valid_voice(v)) return;
    voice &vc = voices[v];
    if (vc.stream) {
        plat_audio_stream *s = vc.stream;
        std::lock_guard<std::mutex> lock(s->m);
        clear_sources(vc);
        s->voice = -1;
        s->pending_count = 0;
    } else {
        clear_sources(vc);
    }
    reset_voice(vc);
}

bool plat_voice_has_source(int v) {
    return valid_voice(v) && (voices[v].data || voices[v].stream);
}

namespace {

// Starts both sides together; a stream's queue just goes on.
bool start_voice(int v, bool looping, bool from_start) {
    if (!plat_voice_has_source(v)) return false;
    voice &vc = voices[v];
    alGetError();
    if (vc.stream) {
        std::lock_guard<std::mutex> lock(vc.stream->m);
        vc.running = true;
        alSourcePlayv(2, vc.src);
        return alGetError() == AL_NO_ERROR;
    }
    if (from_start) alSourceRewindv(2, vc.src);
    alSourcei(vc.src[0], AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
    alSourcei(vc.src[1], AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
    alSourcePlayv(2, vc.src);
    vc.running = true;
    return alGetError() == AL_NO_ERROR;
}

} // namespace

bool plat_voice_play(int v, bool looping) {
    return start_voice(v, looping, true);
}

// Pauses rather than stops, so plat_voice_play_on can resume at the same place and a stream's
// queued segments are not marked as processed.
void plat_voice_stop(int v) {
    if (!plat_voice_has_source(v)) return;
    voice &vc = voices[v];
    // Left empty for a plain sound; only a stream has a lock to take.
    std::unique_lock<std::mutex> lock;
    if (vc.stream) lock = std::unique_lock<std::mutex>(vc.stream->m);
    vc.running = false;
    alSourcePausev(2, vc.src);
}

bool plat_voice_play_on(int v, bool looping) {
    return start_voice(v, looping, false);
}

// A stream answers with its running flag, because its sources may stop for a moment in an
// underrun. A sound asks OpenAL, so one that has reached its end reports false; src[0] speaks for
// both sides.
bool plat_voice_is_playing(int v) {
    if (!plat_voice_has_source(v)) return false;
    voice &vc = voices[v];
    if (vc.stream) {
        std::lock_guard<std::mutex> lock(vc.stream->m);
        return vc.running;
    }
    ALint state = AL_STOPPED;
    alGetSourcei(vc.src[0], AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

void plat_voice_set_volume(int v, int mb) {
    if (!valid_voice(v)) return;
    // The upper limit of 0 means a voice can be made quieter than its recording but not louder.
    voices[v].volume_mb = std::clamp(mb, PLAT_AUDIO_SILENCE, 0);
    apply_gain(voices[v]);
}

void plat_voice_set_pan(int v, int mb) {
    if (!valid_voice(v)) return;
    voices[v].pan_mb = std::clamp(mb, -10000, 10000);
    apply_gain(voices[v]);
}

void plat_voice_set_frequency(int v, int hz) {
    if (!valid_voice(v)) return;
    voices[v].hz = hz;
    apply_pitch(voices[v]);
}

// Gives the last frequency set, or the sound's own rate if none was set since attaching; -1 means
// nothing is attached.
int plat_voice_get_frequency(int v) {
    return plat_voice_has_source(v) ? voices[v].hz : -1;
}

void plat_voice_set_reverb(int v, bool on) {
    if (!valid_voice(v)) return;
    voices[v].reverb = on;
    apply_send(voices[v]);
}

// Turning this on leaves the position alone, so plat_voice_set_place has to supply it. A stereo
// sound is then heard through its left channel only, as src[1] is muted. Turning it off restores
// the fixed sides and the stored pan.
void plat_voice_set_placed(int v, bool on) {
    if (!valid_voice(v)) return;
    voice &vc = voices[v];
    vc.placed = on;
    if (on) {
        alSourcei(vc.src[0], AL_SOURCE_RELATIVE, AL_FALSE);
        alSourcef(vc.src[0], AL_ROLLOFF_FACTOR, listener_rolloff);
    } else {
        place_sides(vc);
    }
    apply_gain(vc);
}

void plat_voice_set_place(int v, const float pos[3], const float vel[3], float min_distance,
                          float max_distance) {
    if (!valid_voice(v)) return;
    voice &vc = voices[v];
    // The world is left-handed, OpenAL right-handed: z turns round.
    alSource3f(vc.src[0], AL_POSITION, pos[0], pos[1], -pos[2]);
    alSource3f(vc.src[0], AL_VELOCITY, vel[0], vel[1], -vel[2]);
    alSourcef(vc.src[0], AL_REFERENCE_DISTANCE, min_distance);
    alSourcef(vc.src[0], AL_MAX_DISTANCE, max_distance);
    // Stored without the z flip, to match listener_pos in update_beyond.
    std::memcpy(vc.place, pos, sizeof vc.place);
    vc.max_distance = max_distance;
    update_beyond(vc);
    apply_gain(vc);
}

void plat_audio_set_listener(const float pos[3], const float vel[3], const float front[3],
                             const float top[3], float rolloff, float doppler) {
    if (!context) return;
    alListener3f(AL_POSITION, pos[0], pos[1], -pos[2]);
    alListener3f(AL_VELOCITY, vel[0], vel[1], -vel[2]);
    const ALfloat orient[6] = {front[0], front[1], -front[2], top[0], top[1], -top[2]};
    alListenerfv(AL_ORIENTATION, orient);
    alDopplerFactor(doppler);
    std::memcpy(listener_pos, pos, sizeof listener_pos);
    listener_rolloff = rolloff;
    // OpenAL keeps rolloff per source, so the new value goes to each placed voice. The listener
    // may also have moved across a voice's maximum distance, so muting is worked out again; voices
    // placed later take the stored rolloff.
    for (voice &vc : voices)
        if (vc.placed) {
            alSourcef(vc.src[0], AL_ROLLOFF_FACTOR, rolloff);
            update_beyond(vc);
            apply_gain(vc);
        }
}

bool plat_audio_reverb_available() {
    return context && efx;
}

bool plat_audio_set_environment(int index) {
    if (!plat_audio_reverb_available() || index < 0 || index >= PLAT_AUDIO_ENVIRONMENTS)
        return false;
    // Drops older errors so that the result reflects only this load.
    alGetError();
    load_environment(index);
    return alGetError() == AL_NO_ERROR;
}

// A null mb is accepted and only asks whether reverb is available.
bool plat_audio_get_room(int *mb) {
    if (!plat_audio_reverb_available()) return false;
    if (mb) *mb = room_mb;
    return true;
}

// Scales the reverb of all voices at the slot and leaves their direct sound alone. The level
// outlasts a change of environment, which does not touch the slot's gain, but opening audio again
// returns it to 0.
bool plat_audio_set_room(int mb) {
    if (!plat_audio_reverb_available()) return false;
    room_mb = std::clamp(mb, PLAT_AUDIO_SILENCE, 0);
    alAuxiliaryEffectSlotf(reverb_slot, AL_EFFECTSLOT_GAIN, mb_gain(room_mb));
    return true;
}
