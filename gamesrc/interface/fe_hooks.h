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
    // The multiplayer characters' table: its row count, and a row's portrait
    // bitmap (-1 for none). Null: no characters to choose from.
    int (*mp_character_count)();
    int (*mp_character_portrait)(int index);
};
extern fe_hooks fe_hook;
