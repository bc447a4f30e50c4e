/*
 * Runs a small set of lasting effects, each a particle emitter paired with a sound. Entries live
 * in the list's own slots and are threaded onto a ring behind a head entry; a slot counts as free
 * while its next pointer is null, so linking and allocating are one state. Adding starts both
 * halves, the frame step keeps them going, and release is the one way back to a free slot.
 */
#include "gamesrc/effects/emitter_sound_list.h"

#include "g_solid/types.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/particle/particle_emitter.h"
#include "ysdk/containers/ring.h"

emitter_sound_list emitter_sound_list_game;

namespace {

bool ready(const emitter_sound_list *list) {
    // An initialised ring points its head at itself even when empty, so a null next means a
    // zero-filled list that was never set up.
    return list->head.next != nullptr;
}

void release(emitter_sound_list *list, emitter_sound_entry *e) {
    sentinel_unlink(e);
    emitter_sound_list_entry_stop(e);
    e->next = e->prev = nullptr; // free slot
    list->count--;
}

emitter_sound_entry *free_slot(emitter_sound_list *list) {
    for (emitter_sound_entry &e : list->slots)
        if (!e.next) return &e;
    return nullptr;
}

} // namespace

void emitter_sound_list_init(emitter_sound_list *list) {
    sentinel_init(&list->head);
    list->count = 0;
    for (emitter_sound_entry &e : list->slots)
        e.next = e.prev = nullptr;
}

void emitter_sound_list_entry_stop(emitter_sound_entry *e) {
    if (e->emitter) emitter_delete(e->emitter);
    e->emitter = nullptr;
    if (e->sound >= 0) snd_stop(e->sound);
    e->sound = -1;
}

bool emitter_sound_list_add(emitter_sound_list *list, g_room *room, const vector &pos,
                            const vector &dir, const char *emitter_type, const char *foley) {
    if (!ready(list)) emitter_sound_list_init(list);
    // Making room first guarantees that free_slot finds a slot below, since count matches the
    // entries on the ring.
    if (list->count >= EMITTER_SOUND_LIST_MAX) release(list, list->head.next);
    const int type = emitter_find_type(emitter_type);
    if (type < 0) return false;
    const int sound = foley_random_sound(foley_find(foley));
    emitter_sound_entry *e = free_slot(list);
    sentinel_append(&list->head, e);
    list->count++;
    // Cleared before the emitter is tried: a slot never used may hold 0, which release would take
    // for a sound to stop.
    e->sound = -1;
    e->emitter = emitter_create(-1, emitter_types[type], room, nullptr, false);
    if (!e->emitter) {
        release(list, e);
        return false;
    }
    e->emitter->pos = e->pos = pos;
    e->emitter->dir = dir;
    if (sound >= 0) e->sound = snd_play_3d(sound, pos, 1.0f, 0);
    e->room = room;
    emitter_start(e->emitter);
    return true;
}

void emitter_sound_list_do_frame(emitter_sound_list *list) {
    if (!ready(list)) return;
    for (emitter_sound_entry *e = list->head.next; e != &list->head; e = e->next) {
        if (e->sound >= 0 && snd_is_playing(e->sound))
            snd_update_3d(e->sound, e->pos, nullptr, 1.0f);
        // Out of every view it keeps hissing but makes no steam.
        if (e->room && e->room->visible) emitter_do_frame(e->emitter);
    }
}

void emitter_sound_list_clear(emitter_sound_list *list) {
    if (!ready(list)) return;
    while (list->head.next != &list->head)
        release(list, list->head.next);
}
