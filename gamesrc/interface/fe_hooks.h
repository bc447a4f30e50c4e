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

// Front-end sounds of the game's sound table, played in 2-D at full volume.
enum {
    FE_SND_REFUSED = 2,
    FE_SND_FOCUS = 40,
    FE_SND_ACTIVATE = 41,
    FE_SND_ROW_FOCUS = 42,
    FE_SND_ROW_ACTIVATE = 43,
    FE_SND_TICK = 44,
    FE_SND_UNTICK = 45,
    FE_SND_NEXT = 46,
    FE_SND_PREV = 47,
    FE_SND_SLIDE_OUT = 48,
    FE_SND_SLIDE_IN = 49,
};
void fe_play_sound(int id);
