#pragma once

// Real entities with the netgame's modules installed as the game does, on
// the virtual clock, with no players and no netgame running.

#include "tests/gamesrc/entity/entity_fixture.h"

#include "gamesrc/multi_game/multi_session.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_game/multi_death.h"
#include "gamesrc/multi_game/multi_entity.h"
#include "gamesrc/multi_game/multi_obj.h"
#include "gamesrc/multi_game/multi_weapon.h"
#include "gamesrc/player/player.h"
#include "tools/net_game.h"

class NetgameEntities : public Entities {
  protected:
    void SetUp() override {
        Entities::SetUp();
        net_clock::install(10000);
        multi_forget();
        player_delete_all();
        multi_install();
        multi_player_install();
        multi_obj_install();
        multi_weapon_install();
        multi_entity_install();
        multi_death_install();
    }
    void TearDown() override {
        player_delete_all();
        multi_forget();
        net_clock::uninstall();
        Entities::TearDown();
    }
};
