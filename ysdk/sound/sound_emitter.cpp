/*
 * Keeps a fixed table of positional sounds and turns each due update into volume, pan and pitch
 * changes on a playing channel. Creation takes a free slot and links it into a circular list;
 * updates then start, mute or stop its sound through the play and stop helpers, which share one
 * count of emitters holding a channel. When that count reaches its limit, a new sound has to
 * displace a quieter one. Init must run before anything can be created or updated, since both
 * check the started flag.
 */
#include "ysdk/sound/sound_emitter.h"

#include "ysdk/console/console.h"
#include "ysdk/os/error.h"
#include "ysdk/sound/sound.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Index SOUND_MAX_EMITTERS is the head of the circular active list.
constexpr int HEAD = SOUND_MAX_EMITTERS;
// The extra last slot is the list head, never a sound. Handles run from 0 to SOUND_MAX_EMITTERS -
// 1, so valid() keeps callers away from it.
sound_emitter emitters[SOUND_MAX_EMITTERS + 1];
bool started = false;
// Equals the number of emitters whose channel is not negative. Only play and stop change a channel
// together with this count; setting a channel elsewhere would break the limit.
int playing = 0;

bool valid(int e) {
    return e >= 0 && e < SOUND_MAX_EMITTERS;
}

void reset(sound_emitter &em) {
    em = sound_emitter{};
}

// Appends before the head, so the list runs in order of creation. An empty list needs no special
// case: head.prev is then HEAD itself, and the third assignment sets the head's own next.
void link(int e) {
    sound_emitter &head = emitters[HEAD];
    emitters[e].prev = head.prev;
    emitters[e].next = HEAD;
    emitters[head.prev].next = e;
    head.prev = e;
}

void unlink(int e) {
    emitters[emitters[e].prev].next = emitters[e].next;
    emitters[emitters[e].next].prev = emitters[e].prev;
    emitters[e].next = emitters[e].prev = -1;
}

// Does nothing without a channel, so a repeated stop cannot count down twice. The channel is given
// up at once even when fading; the fade then runs with no emitter attached to it.
void stop(int e, int fade_ms) {
    sound_emitter &em = emitters[e];
    if (em.channel < 0) return;
    if (fade_ms > 0)
        sound_fade_out(em.channel, fade_ms);
    else
        sound_stop(em.channel);
    em.channel = -1;
    --playing;
}

void play(int e) {
    sound_emitter &em = emitters[e];
    // A looping channel that ended under the emitter (stopped with all the
    // others, say) is counted out before the new one counts in, or the
    // count would creep up until no emitter could start.
    if (em.channel >= 0) stop(e, 0);
    if (playing >= SOUND_MAX_PLAYING_EMITTERS) {
        // Looks for the quietest emitter to displace, passing over those at volume 1000 or more.
        // The emitter being started holds no channel by now, so it cannot pick itself.
        int quietest = -1;
        for (int i = emitters[HEAD].next; i != HEAD; i = emitters[i].next) {
            const sound_emitter &o = emitters[i];
            if (o.channel < 0 || o.volume >= 1000.0f) continue;
            if (quietest < 0 || o.volume < emitters[quietest].volume) quietest = i;
        }
        if (quietest >= 0) {
            // With the quietest at 0.3, a newcomer at 0.5 takes its place, and so does one at
            // exactly 0.3. One at 0.2 gives up here with no channel and tries again at its next
            // due update.
            if (emitters[quietest].volume > em.volume) return;
            stop(quietest, 0);
        }
    }
    if (em.flags & SOUND_EMITTER_LOOPING) {
        // Handed back the sound's own volume by the scaling of the play; a
        // silent row has nothing to give back.
        sound_info row;
        if (sound_get_info(em.sound, &row) != 0 || !(row.volume > 0.0f)) return;
        // A wanted volume of 0.6 for a sound whose own volume is 0.8 is passed as 0.75, which the
        // play scales back to 0.6.
        em.channel = sound_play_looping(em.sound, em.volume / row.volume, 0.0f, 0, false);
    } else {
        em.channel = sound_play_3d(em.sound, em.position, false, 0);
    }
    if (em.channel >= 0) ++playing;
}

} // namespace

void sound_emitter_init() {
    for (sound_emitter &em : emitters)
        reset(em);
    // Must follow the resets, which leave -1 in both links; link() would index the table with
    // that.
    emitters[HEAD].next = emitters[HEAD].prev = HEAD;
    playing = 0;
    started = true;
}

void sound_emitter_close() {
    sound_emitter_destroy_all();
    started = false;
}

int sound_emitter_create(int sound, int interval, bool looping) {
    if (!started || sound < 0) return -1;
    int e = -1;
    for (int i = 0; i < SOUND_MAX_EMITTERS && e < 0; ++i)
        if (!(emitters[i].flags & SOUND_EMITTER_ACTIVE)) e = i;
    if (e < 0) return -1;
    const char *name = sound_get_name(sound);
    if (!name || !sound_file_exists(name)) {
        std::snprintf(message_text, sizeof message_text,
                      "Failed to create sound emitter since sound file missing: %s\n",
                      name ? name : "");
        console_printf("%s", message_text);
        return -1;
    }
    sound_emitter &em = emitters[e];
    reset(em);
    em.flags = SOUND_EMITTER_ACTIVE | (looping ? SOUND_EMITTER_LOOPING : 0);
    em.sound = sound;
    em.interval = interval;
    // Due at once, so the first update does not wait out a whole interval.
    timestamp_real_set(em.timer, 0);
    int rate = 0;
    sound_get_format(sound, &rate, nullptr, nullptr);
    em.base_frequency = rate;
    // Linked only after every check has passed, so a refused creation leaves the list untouched.
    link(e);
    return e;
}

int sound_emitter_create_line(int sound, const vector &start, const vector &end, int interval,
                              bool looping) {
    const int e = sound_emitter_create(sound, interval, looping);
    if (e < 0) return -1;
    emitters[e].start = start;
    emitters[e].end = end;
    emitters[e].flags |= SOUND_EMITTER_SEGMENT;
    return e;
}

// Returns -1 only for an index out of range; a slot already free counts as success. The reset
// comes last because stop needs the channel and unlink needs the links that it wipes.
int sound_emitter_destroy(int e, int fade_ms) {
    if (!valid(e)) return -1;
    if (!(emitters[e].flags & SOUND_EMITTER_ACTIVE)) return 0;
    stop(e, fade_ms);
    unlink(e);
    reset(emitters[e]);
    return 0;
}

void sound_emitter_destroy_all() {
    for (int e = 0; e < SOUND_MAX_EMITTERS; ++e)
        if (emitters[e].flags & SOUND_EMITTER_ACTIVE) sound_emitter_destroy(e, 0);
}

// Stores the values before updating, so a move made between two due times is not lost even though
// the update returns early. Without a velocity the update gets null, and skips the Doppler step.
void sound_emitter_move(int e, const vector *position, const vector *velocity, float scale) {
    if (!valid(e)) return;
    if (position) emitters[e].position = *position;
    if (velocity) emitters[e].velocity = *velocity;
    sound_emitter_update(e, emitters[e].position, velocity ? &emitters[e].velocity : nullptr,
                         scale);
}

void sound_emitter_update(int e, const vector &position, const vector *velocity, float scale) {
    if (!started || !valid(e) || !timestamp_real_elapsed(emitters[e].timer)) return;
    sound_emitter &em = emitters[e];
    // Set again before the pause check, so a paused emitter keeps its rhythm and its position up
    // to date while making no sound.
    timestamp_real_set(em.timer, em.interval);
    em.position = position;
    em.velocity = velocity ? *velocity : vector(0, 0, 0);
    if (em.flags & SOUND_EMITTER_PAUSED) return;
    const bool segment = em.flags & SOUND_EMITTER_SEGMENT;
    const bool looping = em.flags & SOUND_EMITTER_LOOPING;
    const float v = segment ? sound_calc_volume_3d_line(em.sound, em.start, em.end, scale)
                            : sound_calc_volume_3d(em.sound, em.position, scale);
    if (v <= 0.1f) {
        if (looping) {
            stop(e, 0);
        } else {
            // A one-shot is muted, not stopped: giving up its channel would make it start over
            // from the beginning once audible again.
            if (em.channel >= 0) sound_set_volume(em.channel, 0.0f);
            em.volume = 0.0f;
        }
    } else if (em.channel >= 0 && (!looping || sound_is_playing(em.channel))) {
        // A one-shot that has run out still holds its channel number and so lands here, which
        // keeps it from being replayed. A loop whose channel has ended goes to play instead.
        sound_set_volume(em.channel, v);
        em.volume = v;
    } else {
        // Set before play, which ranks this emitter by it and scales a loop's volume from it.
        em.volume = v;
        play(e);
    }
    if ((!looping && !sound_is_playing(em.channel)) || em.channel < 0 || em.volume <= 0.0f) return;
    const float pan =
        segment ? sound_calc_pan_3d_line(em.start, em.end) : sound_calc_pan_3d(em.position);
    if (std::fabs(pan - em.pan) > 0.1f) {
        sound_set_pan(em.channel, pan);
        em.pan = pan;
    }
    if (velocity && !vector_is_zero(*velocity)) {
        const int f =
            segment ? sound_calc_doppler_line(em.base_frequency, em.start, em.end, em.velocity)
                    : sound_calc_doppler(em.base_frequency, em.position, em.velocity);
        // Small shifts are not sent: from 22050 Hz, a result of 22120 is ignored and 22200 is
        // applied. The comparison is with the last value sent, so slow drift still adds up to a
        // change.
        if (std::abs(f - em.last_frequency) > 100) {
            em.last_frequency = f;
            sound_set_frequency(em.channel, f);
        }
    }
}

void sound_emitter_pause(int e) {
    if (!valid(e) || !(emitters[e].flags & SOUND_EMITTER_ACTIVE)) return;
    emitters[e].flags |= SOUND_EMITTER_PAUSED;
    emitters[e].volume = 0.0f;
    stop(e, 0);
}

void sound_emitter_unpause(int e) {
    // Starts nothing itself. The pause gave up the channel, so the next due update that finds the
    // sound audible plays it from the start.
    if (valid(e)) emitters[e].flags &= ~SOUND_EMITTER_PAUSED;
}

void sound_emitter_set_frequency(int e, int hz) {
    if (valid(e) && emitters[e].channel >= 0) sound_set_frequency(emitters[e].channel, hz);
}

// Falls back to 11025 both for a bad index and when the channel's frequency cannot be read.
int sound_emitter_get_frequency(int e) {
    if (!valid(e)) return 11025;
    int hz = 0;
    return sound_get_frequency(emitters[e].channel, &hz) == 0 ? hz : 11025;
}

int sound_emitter_get_channel(int e) {
    return valid(e) ? emitters[e].channel : -1;
}

bool sound_emitter_is_playing(int e) {
    return valid(e) && sound_is_playing(emitters[e].channel);
}

int sound_emitter_playing_count() {
    return playing;
}

const sound_emitter *sound_emitter_get(int e) {
    return valid(e) ? &emitters[e] : nullptr;
}
