/*
 * Builds the text of a server configuration by appending one key line after another to a single
 * string, block by block. Strings pass through quoted() and booleans through flag(), while numbers
 * are written in decimal. An empty block list still gives the header line and the closing #End.
 */
#include "tools/dedicated_config_writer.h"

namespace {

// An empty string comes out as a bare pair of quotes, so an unset password keeps its line.
std::string quoted(const std::string &s) {
    return "\"" + s + "\"";
}

std::string flag(bool on) {
    return on ? "true" : "false";
}

} // namespace

std::string dedicated_config_text(const std::vector<dedicated_block> &blocks) {
    std::string t = "#Dedicated Server Options\n\n";
    for (const dedicated_block &b : blocks) {
        t += "$Name: " + quoted(b.name) + "\n";
        t += "$Server Name: " + quoted(b.server_name) + "\n";
        t += "$Game Type: " + quoted(b.game_type) + "\n";
        t += "$Max Players: " + std::to_string(b.max_players) + "\n";
        t += "$Password: " + quoted(b.password) + "\n";
        t += "$Rcon Password: " + quoted(b.rcon_password) + "\n";
        t += "$Max Time: " + std::to_string(b.max_time) + "\n";
        t += "$Max Kills: " + std::to_string(b.max_kills) + "\n";
        t += "$Max Captures: " + std::to_string(b.max_captures) + "\n";
        t += "$Delvecut Limit: " + std::to_string(b.delvecut_limit) + "\n";
        t += "$Team Damage: " + flag(b.team_damage) + "\n";
        t += "$Fall Damage: " + flag(b.fall_damage) + "\n";
        t += "$Weapons Stay: " + flag(b.weapons_stay) + "\n";
        t += "$Force Respawn: " + flag(b.force_respawn) + "\n";
        t += "$Balance Teams: " + flag(b.balance_teams) + "\n";
        // One line per map, in vector order; an empty list writes none.
        for (const std::string &m : b.maps)
            t += "$Map: " + quoted(m) + "\n";
        t += "\n";
    }
    return t + "#End\n";
}
