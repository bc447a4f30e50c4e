#pragma once

// Services the front end calls in modules that come later (the netgame,
// the level loader). new_game is filled by zq_install,
// the others by their modules' install calls (gamesrc/zq/zq_seams.cpp); a
// null member is done without.
struct fe_hooks {
    void (*multi_stop)();
    void (*multi_frame_disable)();
    // Starts a new game on the level (game init and level request).
    void (*new_game)(const char *level);
};
extern fe_hooks fe_hook;
