#pragma once

// The level flow's tests: a root for levels and tables with the game's
// state table in place, the main menu on top and the console keeping lines;
// what a test leaves running (pause, level, popup, states) goes at the end.
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gameplay/game_level.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/object/object.h"
#include "gamesrc/zq/zq.h"
#include "tests/gamesrc/level/level_fixture.h"
#include "ysdk/console/console.h"

class GameFlowRoot : public LevelRoot {
  protected:
    void SetUp() override {
        LevelRoot::SetUp();
        // The ring keeps lines only outside the dedicated server's console.
        console_process(false);
        if (!obj_is_initialised()) obj_init();
        gameseq_use_table(zq_get_state_table());
        gameseq_reset();
        gameseq_set_state(GS_MAIN_MENU, true);
        gameseq_commit();
    }
    void TearDown() override {
        game_unpause(true);
        game_level_close();
        if (popup_is_open()) popup_close();
        gameseq_reset();
        LevelRoot::TearDown();
    }
};
