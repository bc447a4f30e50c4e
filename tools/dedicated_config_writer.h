#pragma once

// dedicated_server.txt, written key by key in the order the server reads
// them, from fields that default to a valid block.

#include <string>
#include <vector>

struct dedicated_block {
    std::string name = "test";
    std::string server_name = "Test server";
    std::string game_type = "DM";
    int max_players = 8;
    std::string password;
    std::string rcon_password;
    int max_time = 15;
    int max_kills = 20;
    int max_captures = 5;
    int delvecut_limit = 64;
    bool team_damage = false, fall_damage = false, weapons_stay = false, force_respawn = false,
         balance_teams = false;
    std::vector<std::string> maps = {"dm01.zql", "dm02.zql"};
};

// The whole file (LF line ends; table_text makes them CR LF).
std::string dedicated_config_text(const std::vector<dedicated_block> &blocks);
