#pragma once

// The capture-the-flag flag a body carries, which its glow and its death
// show.

struct entity;

// 0 red, 1 blue, -1 none.
int ctf_flag_carried(const entity *e);
