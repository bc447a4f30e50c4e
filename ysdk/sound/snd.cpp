/*
 * Plays sounds for the game on top of the sound_ calls, keeping three kinds of playback: one-off
 * instances in slots, placed looping sounds, and one streamed music track. A start goes through
 * snd_ensure_loaded and play_row, and the caller gets a handle that current_slot checks on later
 * calls. snd_do_frame stores the listener and then recomputes volume and pan for the instances and
 * looping sounds, so changes to position or group level reach them there at the latest.
 * snd_game_init must succeed first, because starts are refused until it sets ls.enabled.
 */
#include "ysdk/sound/snd.h"

#include "ysdk/sound/ds.h"
#include "ysdk/sound/sound.h"
#include "ysdk/sound/sound_stream.h"

#include <algorithm>
#include <vector>

int music_group_index = 1;
int snd_music_no_loop = 0;

namespace {

struct layer_state {
    bool enabled = false;
    vector listener{0, 0, 0};
    vector right{-1, 0, 0};
    float groups[SND_MAX_GROUPS] = {1, 1, 1, 1};
    int music_sound = -1;
    int music_channel = -1;
    float stream_volume = 0.0f;
};

layer_state ls;
snd_instance instances[SND_MAX_INSTANCES];
looping_sound loops[SND_MAX_LOOPING];

// Packs the slot into the low 8 bits and the play count above it: slot 3 on its 5th start gives 3
// | 5 << 8 = 1283. The slot count must therefore stay within 256.
snd_handle make_handle(int slot) {
    return static_cast<snd_handle>(static_cast<uint32_t>(slot) | instances[slot].play_count << 8);
}

// The slot a handle names while it is current, else -1. Play counts are
// unsigned and compared in the 24 bits the handle keeps.
int current_slot(snd_handle h) {
    if (h == -1 || !ls.enabled) return -1;
    const int slot = h & 0xFF;
    if (slot >= SND_MAX_INSTANCES) return -1;
    const snd_instance &in = instances[slot];
    // A slot is not cleared when its sound ends, so the handle stays current until the slot is
    // cleared or snd_play reuses it.
    if (in.sound < 0 || (static_cast<uint32_t>(h) >> 8) != (in.play_count & 0xFFFFFFu)) return -1;
    return slot;
}

float group_volume(int group) {
    return group >= 0 && group < SND_MAX_GROUPS ? ls.groups[group] : 0.0f;
}

// Leaves play_count alone, so the next start in this slot gets a new number and handles to the old
// sound no longer match.
void clear_instance(snd_instance &in) {
    in.channel = -1;
    in.sound = -1;
}

// A slot's channel gets the same volume the start gave it: the row's own
// volume and the module group come in through the row scaling each time.
void apply_2d(snd_instance &in) {
    sound_set_row_volume(in.sound, in.channel, in.volume * group_volume(in.group));
    sound_set_pan(in.channel, in.pan);
}

// Works from volume_3d, the level before distance is applied. The volume field holds the already
// attenuated start level, and using it here would apply the distance twice.
void apply_3d(snd_instance &in) {
    float v = 0, pan = 0;
    snd_calc_3d(in.sound, in.position, in.volume_3d, &v, &pan);
    sound_set_row_volume(in.sound, in.channel, v * group_volume(in.group));
    sound_set_pan(in.channel, pan);
}

int play_row(int sound, float volume, float pan) {
    const sound_info *row = sound_row(sound);
    if (!row) return -1;
    return row->looping ? sound_play_looping(sound, volume, pan, 0, false)
                        : sound_play(sound, volume, pan, 0, false);
}

} // namespace

int snd_game_init(void *window, int rate, int bits, int channels, bool hw3d, bool a3d,
                  bool native_a3d, bool eax) {
    // Group volumes return to their defaults here, so levels set before this call have to be set
    // again.
    ls = layer_state{};
    for (snd_instance &in : instances)
        in = snd_instance{};
    for (looping_sound &l : loops)
        l = looping_sound{};
    if (sound_init(window, rate, bits, channels, hw3d, a3d, native_a3d, eax) != 0) return -1;
    for (int i = 0; i < SOUND_MAX_ROWS; ++i) {
        sound_info *r = sound_row(i);
        r->use_count = 0;
        r->music = r->loaded = r->looping = 0;
    }
    ls.enabled = true;
    return 0;
}

void snd_game_close() {
    sound_close();
    ls.enabled = false;
}

bool snd_is_enabled() {
    return ls.enabled;
}

int snd_get_sound_count() {
    return sound_row_count();
}

int snd_load(const char *name, float min_distance, float volume, float rolloff) {
    return sound_get_index(name, min_distance, volume, rolloff, 0);
}

int snd_load_checked(const char *name, float min_distance, float volume, float rolloff) {
    return ls.enabled ? snd_load(name, min_distance, volume, rolloff) : -1;
}

int snd_ensure_loaded(int sound) {
    sound_info *r = sound_row(sound);
    if (!ls.enabled || !r) return -1;
    if (r->loaded) return 0;
    if (sound_load_data(sound, false) < 0) return -1;
    r->loaded = 1;
    return 0;
}

snd_handle snd_play(int sound, int group, float pan, float volume) {
    if (!ls.enabled || group < 0 || group >= SND_MAX_GROUPS) return -1;
    if (snd_ensure_loaded(sound) != 0) return -1;
    int slot = -1;
    for (int i = 0; i < SND_MAX_INSTANCES && slot < 0; ++i)
        if (instances[i].sound < 0) slot = i;
    // With no empty slot left, one whose sound has finished is taken over. Sounds still playing
    // are never cut off for a new one; if they fill the table, the call returns -1.
    for (int i = 0; i < SND_MAX_INSTANCES && slot < 0; ++i)
        if (!sound_is_playing(instances[i].channel)) {
            sound_stop(instances[i].channel);
            clear_instance(instances[i]);
            slot = i;
        }
    if (slot < 0) return -1;
    const int channel = play_row(sound, volume * ls.groups[group], pan);
    if (channel < 0) return -1;
    snd_instance &in = instances[slot];
    in.channel = channel;
    in.sound = sound;
    in.group = group;
    // Kept without the group factor, because apply_2d multiplies it in again. A volume of 0.5 in a
    // group at 0.4 starts at 0.2, and raising the group to 0.8 then gives 0.4.
    in.volume = volume;
    in.pan = pan;
    in.is_3d = false;
    ++in.play_count;
    return make_handle(slot);
}

snd_handle snd_play_2d(int sound, int group, float pan, float volume) {
    const bool hw3d = ds_get_3d_enabled();
    // Covers loading as well as starting, since snd_play may load the sound first. The earlier
    // setting is put back whether or not the start worked.
    ds_set_3d_enabled(false);
    const snd_handle h = snd_play(sound, group, pan, volume);
    ds_set_3d_enabled(hw3d);
    return h;
}

void snd_calc_3d(int sound, const vector &position, float volume, float *out_volume,
                 float *out_pan) {
    float v = 0.0f, pan = 0.0f;
    sound_info row;
    if (sound_get_info(sound, &row) == 0) {
        const vector to = position - ls.listener;
        const float d = vector_length(to);
        if (d <= row.max_distance) {
            v = volume;
            if (d >= row.min_distance) {
                const float a = (d / row.min_distance - 1.0f) * row.rolloff + 1.0f;
                if (a != 0.0f) v = volume / a;
            }
            // The upper bound is raised to at least 0 because std::clamp needs its low bound not
            // to exceed its high one; a negative volume comes out as 0.
            v = std::clamp(v, 0.0f, std::max(volume, 0.0f));
            // The dot product of the unit direction and the listener's right vector is 1 directly
            // to the right, -1 to the left and 0 ahead or behind. At distance 0 there is no
            // direction, so pan stays centred.
            if (d != 0.0f) pan = vector_dot(to * (1.0f / d), ls.right);
        }
    }
    if (out_volume) *out_volume = v;
    if (out_pan) *out_pan = pan;
}

snd_handle snd_play_3d(int sound, const vector &position, float volume, int group) {
    float v = 0, pan = 0;
    snd_calc_3d(sound, position, volume, &v, &pan);
    // Starts at the attenuated level. snd_play marks the slot as 2-D, so the position, the full
    // volume and is_3d are filled in afterwards.
    const snd_handle h = snd_play(sound, group, pan, v);
    if (h == -1) return -1;
    snd_instance &in = instances[h & 0xFF];
    in.position = position;
    in.volume_3d = volume;
    in.is_3d = true;
    return h;
}

void snd_update_3d(snd_handle h, const vector &position, const vector *, float volume) {
    const int slot = current_slot(h);
    if (slot < 0 || !instances[slot].is_3d) return;
    instances[slot].position = position;
    instances[slot].volume_3d = volume;
    apply_3d(instances[slot]);
}

void snd_set_volume_pan(snd_handle h, float volume, float pan) {
    const int slot = current_slot(h);
    // 3-D slots are refused because apply_3d would overwrite the values on the next frame.
    if (slot < 0 || instances[slot].is_3d) return;
    instances[slot].volume = volume;
    instances[slot].pan = pan;
    apply_2d(instances[slot]);
}

void snd_stop(snd_handle h) {
    const int slot = current_slot(h);
    if (slot < 0 || instances[slot].channel < 0) return;
    sound_stop(instances[slot].channel);
    clear_instance(instances[slot]);
}

void snd_stop_all() {
    // Goes by the play ids of the channels rather than by slots, so a sound that no instance holds
    // is stopped too. Slots that match are cleared, which ends their handles.
    for (int c = 0; c < DS_MAX_CHANNELS; ++c) {
        const int id = ds_channel_paused_id(c);
        if (id < 0) continue;
        sound_stop(id);
        for (snd_instance &in : instances)
            if (in.channel == id) clear_instance(in);
    }
}

bool snd_is_playing(snd_handle h) {
    const int slot = current_slot(h);
    return slot >= 0 && sound_is_playing(instances[slot].channel);
}

void snd_pause_all(bool pause, int) {
    if (pause)
        sound_pause_all();
    else
        sound_resume_all();
}

void snd_do_fades() {
    sound_do_fades();
}

void snd_set_group_volume(int group, float volume) {
    if (group < 0 || group >= SND_MAX_GROUPS) return;
    ls.groups[group] = volume;
    if (!ls.enabled) return;
    // 3-D instances are passed over here and pick up the new level in the next snd_do_frame.
    for (snd_instance &in : instances)
        if (in.sound >= 0 && !in.is_3d && in.group == group) apply_2d(in);
    if (group == 1) snd_set_stream_volume(volume);
}

float snd_get_group_volume(int group) {
    return group_volume(group);
}

float snd_get_length(int sound) {
    return ls.enabled ? sound_get_length(sound) : 0.0f;
}

float snd_get_max_distance(int sound) {
    return sound_get_max_distance(sound);
}

// Only registers the sound; snd_do_frame starts it once it is loud enough at the listener. The
// result is a plain slot number without a play count, not a snd_handle.
int snd_add_looping(int sound, const vector &position, float volume) {
    if (!ls.enabled || sound < 0 || sound >= SOUND_MAX_ROWS) return -1;
    for (int i = 0; i < SND_MAX_LOOPING; ++i)
        if (loops[i].sound < 0) {
            loops[i] = looping_sound{sound, -1, position, volume};
            return i;
        }
    return -1;
}

void snd_set_looping_volume(int slot, float volume) {
    if (slot >= 0 && slot < SND_MAX_LOOPING && loops[slot].sound >= 0) loops[slot].volume = volume;
}

void snd_set_looping_pos(int slot, const vector &position) {
    if (slot >= 0 && slot < SND_MAX_LOOPING && loops[slot].sound >= 0)
        loops[slot].position = position;
}

int snd_music_play(const char *name, float volume) {
    if (!ls.enabled) return -1;
    ls.music_sound = sound_get_index(name, 5.0f, 1.0f, 1.0f, 0);
    if (ls.music_sound < 0 || sound_load_data(ls.music_sound, true) < 0) return -1;
    sound_info *row = sound_row(ls.music_sound);
    // The project decides whether a track loops; the game can ask for once.
    const bool loop = row->looping && !snd_music_no_loop;
    const float v = volume * group_volume(std::clamp(music_group_index, 0, SND_MAX_GROUPS - 1));
    const int channel = loop ? sound_play_stream_looping(ls.music_sound, v, 0.0f)
                             : sound_play_stream(ls.music_sound, v, 0.0f);
    if (channel < 0) return -1;
    ls.music_channel = channel;
    // Marks the row so that snd_set_stream_volume can find its stream and the level counting below
    // leaves it loaded.
    row->music = 1;
    return 0;
}

void snd_music_stop() {
    // The channel is stopped before the data it plays from is unloaded.
    if (ls.music_channel >= 0) sound_stop(ls.music_channel);
    if (ls.music_sound >= 0) sound_unload(ls.music_sound);
    ls.music_channel = -1;
    ls.music_sound = -1;
}

void snd_music_fade_out(int ms) {
    // The channel and sound stay recorded after the fade, so snd_music_stop is still needed to
    // unload the track.
    if (ls.music_channel >= 0) sound_fade_out(ls.music_channel, ms);
}

bool snd_music_is_playing() {
    return ls.music_channel >= 0;
}

// Returns the channel from sound_play_stream, not a snd_handle. No slot is taken, so snd_stop and
// the per-frame updates do not reach this sound.
int snd_play_by_name(const char *name, float volume) {
    if (!ls.enabled) return -1;
    const int sound = sound_get_index(name, 5.0f, 1.0f, 1.0f, 0);
    if (sound < 0 || sound_load_data(sound, true) < 0) return -1;
    return sound_play_stream(sound, volume * ls.groups[0], 0.0f);
}

void snd_set_stream_volume(float volume) {
    ls.stream_volume = volume;
    if (!ls.enabled) return;
    // The refill thread may end a stream meanwhile: read the slots under
    // its lock, set the channels after.
    std::vector<int> ids;
    {
        std::lock_guard<std::mutex> lock(sound_stream_lock());
        for (int s = 0; s < SOUND_MAX_STREAMS; ++s) {
            const snd_stream *st = sound_stream_get(s);
            if (!(st->flags & SOUND_STREAM_ACTIVE) || st->channel < 0) continue;
            for (int r = 0; r < sound_row_count(); ++r) {
                const sound_info *row = sound_row(r);
                if (row->music && row->buffer >= 0 && row->buffer == st->sound) {
                    ids.push_back(ds_get_channel(st->channel)->play_id);
                    break;
                }
            }
        }
    }
    for (int id : ids)
        ds_set_volume(id, volume);
}

void snd_do_frame(const vector &position, const vector &velocity, const matrix &orientation) {
    sound_set_listener(position, velocity, orientation);
    // Must be stored before the loops below, as snd_calc_3d measures distance and pan from these
    // two values.
    ls.listener = position;
    ls.right = orientation.rvec;
    if (!ls.enabled) return;
    for (snd_instance &in : instances) {
        if (in.sound < 0) continue;
        if (in.is_3d)
            apply_3d(in);
        else
            apply_2d(in);
    }
    for (looping_sound &l : loops) {
        if (l.sound < 0) continue;
        float v = 0, pan = 0;
        snd_calc_3d(l.sound, l.position, l.volume, &v, &pan);
        v *= ls.groups[0];
        if (l.channel < 0) {
            // A channel is held only while the sound is at or above the threshold. If the start
            // fails, channel stays negative and the next frame tries again.
            if (v >= SND_LOOPING_THRESHOLD) l.channel = play_row(l.sound, v, pan);
        } else if (v < SND_LOOPING_THRESHOLD) {
            sound_stop(l.channel);
            l.channel = -1;
        } else if (sound_row(l.sound)->looping) {
            // Kept to the rule the start used, pan included, as the
            // listener moves and turns.
            sound_set_row_volume(l.sound, l.channel, v);
            sound_set_pan(l.channel, pan);
        }
    }
}

void snd_do_frame_two(const vector &position, const vector &velocity, const matrix &orientation) {
    snd_do_frame(position, velocity, orientation);
}

// Adds one use that snd_level_free_unused takes away again. A row at 1 that is marked goes to 2,
// drops back to 1 and stays loaded; unmarked, it drops to 0 and is unloaded.
void snd_level_mark_loaded() {
    for (int i = 0; i < sound_row_count(); ++i) {
        sound_info *r = sound_row(i);
        if (r->use_count > 0 && !r->music) ++r->use_count;
    }
}

void snd_level_free_unused() {
    for (snd_instance &in : instances) {
        const sound_info *r = sound_row(in.sound);
        // A count of 1 is about to reach 0 in the last loop, so whatever plays the row is stopped
        // before sound_unload removes its data.
        if (r && r->use_count <= 1) {
            sound_stop(in.channel);
            clear_instance(in);
        }
    }
    for (looping_sound &l : loops) {
        const sound_info *r = sound_row(l.sound);
        if (r && r->use_count <= 1) {
            sound_stop(l.channel);
            l = looping_sound{};
        }
    }
    for (int i = 0; i < sound_row_count(); ++i) {
        sound_info *r = sound_row(i);
        if (r->use_count <= 0 || r->music) continue;
        if (--r->use_count == 0) {
            sound_unload(i);
            // Lets snd_ensure_loaded load the data again if the sound is played later.
            r->loaded = 0;
        }
    }
}

// Points into the live table rather than at a copy, so the contents change when the slot is
// reused. Free slots are returned too, with sound below 0; null means the number is out of range.
const snd_instance *snd_get_instance(int slot) {
    return slot >= 0 && slot < SND_MAX_INSTANCES ? &instances[slot] : nullptr;
}

const looping_sound *snd_get_looping(int slot) {
    return slot >= 0 && slot < SND_MAX_LOOPING ? &loops[slot] : nullptr;
}

// Gives the id that sound_stop takes, not a snd_handle; it is -1 before the first track starts and
// after snd_music_stop.
int snd_music_channel() {
    return ls.music_channel;
}
