#pragma once

// What the netgame asks of gameplay above it: a new game before a netgame's
// level loads. Gameplay fills it in its install call (gamesrc/zq/zq_seams.cpp);
// a null member is done without.
struct multi_hooks {
    // Closes the running game and starts a new one with an empty save
    // image. Null: the level loads over what runs.
    void (*game_init)();
};
extern multi_hooks multi_hook;
