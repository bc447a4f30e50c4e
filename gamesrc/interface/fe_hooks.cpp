#include "gamesrc/interface/fe_hooks.h"

#include "ysdk/sound/snd.h"

fe_hooks fe_hook = {};

void fe_play_sound(int id) {
    snd_play(id, 0, 0.0f, 1.0f);
}
