#pragma once

// What the pane code and the shard code of the glass module share.

#include "gamesrc/effects/glass.h"

// Level start: every shard free, no room lists, the drop sounds cleared and
// looked up, the shard bitmap loaded.
void glass_shards_reset();
// Drop sounds wait this long (a smash is playing).
void glass_drop_sounds_wait(int ms);
// The bitmap every shard shows.
int glass_shard_bitmap();
// An explosion: loose shards within radius of the centre fly off hard.
void glass_shards_blast(const vector &centre, float radius);
// A pane breaks further: the shards lying on it fly again, kicked as its
// new shards are.
void glass_shards_relaunch(const g_room *pane, const vector &point, const vector *dir);
// The kick of a new shard: along the shot, or away from an explosion.
void glass_shard_launch(glass_shard *s, const vector &point, const vector *dir);
