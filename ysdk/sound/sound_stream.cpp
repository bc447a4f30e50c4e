/*
 * Keeps long sounds playing by topping up a ring buffer per stream from its wave file. A single
 * thread sleeps until the earliest due time, then refills each stream that is due, writing from
 * the last write position up to the play cursor. At the end of the data a looping stream rewinds,
 * while any other is fed silence until the ring holds nothing else and then stops itself. Slots,
 * due times and settings are shared under one lock, which is not recursive: start, stop and refill
 * never take it, while init, close, tick and the setters do.
 */
#include "ysdk/sound/sound_stream.h"

#include "platform/audio/plat_audio.h"
#include "ysdk/sound/ds.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <thread>

namespace {

using clock_type = std::chrono::steady_clock;

snd_stream slots[SOUND_MAX_STREAMS];
clock_type::time_point due[SOUND_MAX_STREAMS];
std::mutex stream_lock;
std::condition_variable timer_wake;
std::thread timer_thread;
bool timer_quit = false;
bool manual = false;
int period_ms = SOUND_STREAM_PERIOD_MS;

// Closes the slot's wave and frees its scratch memory, but only forgets the ring, which it does
// not own.
void clear_slot(snd_stream &s) {
    wave_close(s.wave);
    s.sound = -1;
    s.channel = -1;
    s.buffer_size = 0;
    s.write_pos = 0;
    s.timer = false;
    s.drain = 0;
    s.flags = 0;
    s.ring = nullptr;
    s.scratch.clear();
    s.scratch.shrink_to_fit();
}

// One thread serves every stream's timer, in the order they fall due.
void timer_main() {
    // Held for the whole loop except while waiting, so refills run with the lock already taken.
    std::unique_lock<std::mutex> lock(stream_lock);
    while (!timer_quit) {
        clock_type::time_point next = clock_type::time_point::max();
        for (int i = 0; i < SOUND_MAX_STREAMS; ++i)
            if (slots[i].timer && due[i] < next) next = due[i];
        if (next == clock_type::time_point::max()) {
            // No timer is set, so sleep until a start or a close signals. Every wake goes back to
            // the top and works out the earliest due time afresh.
            timer_wake.wait(lock);
            continue;
        }
        const clock_type::time_point now = clock_type::now();
        if (now < next) {
            timer_wake.wait_until(lock, next);
            continue;
        }
        for (int i = 0; i < SOUND_MAX_STREAMS; ++i) {
            if (!slots[i].timer || due[i] > now) continue;
            due[i] += std::chrono::milliseconds(period_ms);
            // Adding the period to the old due time avoids drift, but a late thread must not run a
            // burst of refills. With a 250 ms period and a due time of 1000, waking at 1100 gives
            // 1250; waking at 1600 gives 1850.
            if (due[i] < now) due[i] = now + std::chrono::milliseconds(period_ms);
            if (!manual) sound_stream_refill(i);
        }
    }
}

void write_silence(snd_stream &s, int bytes) {
    if (bytes <= 0) return;
    // Silence is 128 in unsigned 8-bit samples and 0 in signed 16-bit ones.
    std::memset(s.scratch.data(), s.bits == 8 ? 128 : 0, static_cast<size_t>(bytes));
    plat_audio_stream_write(s.ring, s.write_pos, s.scratch.data(), bytes);
    s.write_pos = (s.write_pos + bytes) % s.buffer_size;
}

// Reads up to n bytes of sound after the write position; sets the end flag
// when the data runs out.
int fill_from_data(snd_stream &s, int n) {
    int written = 0;
    while (written < n) {
        int got = wave_read_playback(s.wave, s.scratch.data() + written, n - written, s.data);
        if (got <= 0) break;
        written += got;
    }
    // Set only when a read falls short. Data that ends exactly at n is noticed on the next refill,
    // which then reads nothing.
    if (written < n) s.flags |= SOUND_STREAM_END;
    plat_audio_stream_write(s.ring, s.write_pos, s.scratch.data(), written);
    s.write_pos = (s.write_pos + written) % s.buffer_size;
    return written;
}

} // namespace

void sound_stream_init() {
    // Ends any earlier thread first; assigning over a std::thread that is still joinable would
    // terminate the program.
    sound_stream_close();
    std::lock_guard<std::mutex> lock(stream_lock);
    for (snd_stream &s : slots)
        clear_slot(s);
    timer_quit = false;
    timer_thread = std::thread(timer_main);
}

void sound_stream_close() {
    if (timer_thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(stream_lock);
            timer_quit = true;
        }
        timer_wake.notify_all();
        // Joined without the lock, because the thread has to take it again to see timer_quit and
        // leave.
        timer_thread.join();
    }
    std::lock_guard<std::mutex> lock(stream_lock);
    for (int i = 0; i < SOUND_MAX_STREAMS; ++i)
        if (slots[i].flags & SOUND_STREAM_ACTIVE) sound_stream_stop(i);
}

std::mutex &sound_stream_lock() {
    return stream_lock;
}

int sound_stream_start(int sound, int channel, bool looping, plat_audio_stream *ring,
                       wave_file &wave, const riff_chunk &riff, const riff_chunk &data, int bits) {
    int slot = -1;
    for (int i = 0; i < SOUND_MAX_STREAMS && slot < 0; ++i)
        if (!(slots[i].flags & SOUND_STREAM_ACTIVE)) slot = i;
    const ds_sound *rec = ds_get_sound(sound);
    // Refused before the wave is taken over, so on -1 the caller still owns it and has to close
    // it.
    if (slot < 0 || !rec || !ring) return -1;
    snd_stream &s = slots[slot];
    clear_slot(s);
    s.flags = SOUND_STREAM_ACTIVE | (looping ? SOUND_STREAM_LOOPING : 0);
    s.sound = sound;
    s.channel = channel;
    // Two seconds of playback: 44100 bytes per second give a ring of 88200.
    s.buffer_size = 2 * static_cast<int>(rec->playback_format.avg_bytes);
    s.ring = ring;
    s.wave = wave;
    // The copy above shares the file handle and decoder, so the caller's wave is emptied to leave
    // one owner and one close.
    wave = wave_file{};
    s.riff = riff;
    s.data = data;
    s.bits = bits;
    s.scratch.resize(static_cast<size_t>(s.buffer_size));
    s.timer = true;
    // The timer thread reads this and the slot under the stream lock, which is not taken here, so
    // the caller must hold it.
    due[slot] = clock_type::now() + std::chrono::milliseconds(period_ms);
    timer_wake.notify_all();
    return slot;
}

void sound_stream_stop(int slot) {
    if (slot < 0 || slot >= SOUND_MAX_STREAMS) return;
    snd_stream &s = slots[slot];
    if (s.channel >= 0) {
        plat_voice_stop(s.channel);
        ds_channel_stream_ended(s.channel);
    }
    // The ring belongs to the channel, which its owner releases.
    clear_slot(s);
}

void sound_stream_refill(int slot) {
    if (slot < 0 || slot >= SOUND_MAX_STREAMS) return;
    snd_stream &s = slots[slot];
    if (!(s.flags & SOUND_STREAM_ACTIVE) || !s.ring) return;
    const int cursor = plat_audio_stream_cursor(s.ring);
    if (cursor < 0) return;
    // Bytes already played since the last write. In a ring of 88200, a write position of 80000 and
    // a cursor at 4000 give 8200 + 4000 = 12200. Equal positions count as nothing to do, not as a
    // whole ring.
    const int n =
        s.write_pos <= cursor ? cursor - s.write_pos : s.buffer_size - s.write_pos + cursor;
    if (n > 0) {
        const int written = fill_from_data(s, n);
        if (s.flags & SOUND_STREAM_END) {
            s.flags &= ~SOUND_STREAM_END;
            // Rewinding also restores the data chunk's byte count. The rest of this refill is
            // silence, and the new pass begins with the next one.
            if (s.flags & SOUND_STREAM_LOOPING) wave_find_data(s.wave, s.data, s.riff);
            write_silence(s, n - written);
            if (!(s.flags & SOUND_STREAM_LOOPING)) {
                // Counts the silence written since the data ended. Once it reaches the ring's
                // size, the last real sample has been overwritten and so already played.
                s.drain += n - written;
                if (s.drain >= s.buffer_size) {
                    s.drain = 0;
                    sound_stream_stop(slot);
                    return;
                }
            }
        }
    }
    plat_audio_stream_commit(s.ring);
}

const snd_stream *sound_stream_get(int slot) {
    return slot >= 0 && slot < SOUND_MAX_STREAMS ? &slots[slot] : nullptr;
}

void sound_stream_set_manual(bool on) {
    std::lock_guard<std::mutex> lock(stream_lock);
    manual = on;
}

void sound_stream_tick() {
    std::lock_guard<std::mutex> lock(stream_lock);
    for (int i = 0; i < SOUND_MAX_STREAMS; ++i)
        if (slots[i].timer) sound_stream_refill(i);
}

void sound_stream_set_period(int ms) {
    {
        std::lock_guard<std::mutex> lock(stream_lock);
        // Zero or less restores the default. Due times already set stand; the new period counts
        // from each stream's next one.
        period_ms = ms > 0 ? ms : SOUND_STREAM_PERIOD_MS;
    }
    timer_wake.notify_all();
}
