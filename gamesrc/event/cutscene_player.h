#pragma once

// Plays the level's cutscenes (level/cutscene.h): a Cutscene event starts one
// by uid, each shot sets off its trigger, event or mover as it starts, the
// camera glides along the shot's path and turns to follow its object while
// the world keeps running, and at the end every When_Cutscene_Over event
// fires. Shot time runs at 982.7238 ms per second.

#include <cstdint>

void cutscene_init();
// Level init and close: any cutscene stopped, every camera, node, path and
// cutscene freed.
void cutscene_level_init();

// Nothing without a living player's body or for a uid no cutscene has, or
// one without shots.
void cutscene_start(int32_t uid);
void cutscene_stop();
// The in-game frame while a cutscene plays; frozen: the game runs under
// another state.
void cutscene_do_frame(bool frozen);
