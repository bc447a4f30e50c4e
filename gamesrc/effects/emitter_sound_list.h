#pragma once

// Lasting impacts: effects a hit leaves running at the hit point, such as a
// jet of steam hissing from a shot pipe. Each pairs a particle emitter of an
// emitters.tbl type with a foley sound. A list holds at most four; a fifth
// pushes out the oldest. The game has one list, which the weapons' hits
// add to, the world step runs and level close empties:
//
//   emitter_sound_list_add(&emitter_sound_list_game, room, hit, dir, "pipesteam", "steam");

#include "ysdk/math/vector.h"
#include "ysdk/sound/snd.h"

struct g_room;
struct particle_emitter;

constexpr int EMITTER_SOUND_LIST_MAX = 4;

struct emitter_sound_entry {
    particle_emitter *emitter; // null: none
    snd_handle sound;          // -1: none
    vector pos;
    emitter_sound_entry *next, *prev;
    g_room *room;
};

// A ring with a head entry, oldest first, over entries of its own.
struct emitter_sound_list {
    emitter_sound_entry head;
    int count;
    emitter_sound_entry slots[EMITTER_SOUND_LIST_MAX];
};

// The game's list; empty until its first addition.
extern emitter_sound_list emitter_sound_list_game;

void emitter_sound_list_init(emitter_sound_list *list);
// Starts the effect: true when it runs; false when the type is unknown or
// no emitter is free.
bool emitter_sound_list_add(emitter_sound_list *list, g_room *room, const vector &pos,
                            const vector &dir, const char *emitter_type, const char *foley);
// World step: sounds follow their entries, emitters of rooms in view spray.
void emitter_sound_list_do_frame(emitter_sound_list *list);
// Level close: every entry stopped and freed.
void emitter_sound_list_clear(emitter_sound_list *list);
void emitter_sound_list_entry_stop(emitter_sound_entry *entry);
