#include "gamesrc/multi_game/multi_rcon.h"

#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_game/multi_chat.h"
#include "gamesrc/player/player.h"
#include "ysdk/console/console.h"
#include "ysdk/strings/str_util.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char *const allowed_commands[] = {"kick", "level"};

multi_rcon_counts counts;
// Wrong passwords use up the tries of the address they came from, whatever
// its port (a port is had for the asking: a new one would bring new tries);
// from there nothing is even compared for a while. Each address has tries
// of its own: guesses from one never lock out the operator at another.
multi_address_limit tries(MULTI_RCON_TRIES, MULTI_RCON_TRY_BACK_MS);
int32_t last_lock_note = 0;
bool lock_noted = false;

// A line for the operator: the log when there is one (which prints it too),
// else the console.
void note(const char *format, ...) __attribute__((format(printf, 1, 2)));
void note(const char *format, ...) {
    char text[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (multi_log_is_open())
        multi_log_printf("%s", text);
    else
        console_printf("%s\n", text);
}

// Only a dedicated server with an rcon password takes these messages.
bool rcon_served() {
    return game_in_netgame() && game_is_server() && game_is_dedicated() && netgame.rcon_password[0];
}

bool client_side() {
    return game_in_netgame() && !game_is_server() && local_player && local_player->net;
}

void skip_blanks(const char *&p) {
    while (*p == ' ' || *p == '\t')
        ++p;
}

// The rest of the line is this command's: read to its end so that the
// console names no part of it as an unused tail.
void consume_line() {
    do {
        console_get_arg(ARG_ANY);
    } while (!(console_arg_type & ARG_EOL));
}

void send(uint8_t type, const char *text) {
    if (!client_side()) return;
    multi_writer w(type);
    w.str(text);
    multi_send_reliable(local_player, w.data(), w.finish());
}

void rcon_request_cmd() {
    if (console_run) {
        // One argument: a word, or anything in double quotes.
        const char *p = console_rest;
        skip_blanks(p);
        std::string password;
        bool quoted = *p == '"';
        if (quoted) ++p;
        while (*p && (quoted ? *p != '"' : *p != ' ' && *p != '\t'))
            password += *p++;
        if (quoted && *p == '"') ++p;
        skip_blanks(p);
        bool extra = *p != 0;
        bool missing = password.empty() && !quoted;
        consume_line();
        if (missing) {
            console_printf("Usage: rcon_request <password>\n");
        } else if (client_side()) {
            if (extra)
                console_printf("Put a password with blanks in double quotes.\n");
            else if (password.size() > static_cast<size_t>(MULTI_RCON_PASSWORD_MAX))
                console_printf("Rcon password must be %d characters or less\n",
                               MULTI_RCON_PASSWORD_MAX);
            else
                multi_send_rcon_request(password.c_str());
        }
        std::fill(password.begin(), password.end(), '\0');
    }
    if (console_help) console_printf("Usage: rcon_request <password>\n");
}

void rcon_cmd() {
    if (console_run) {
        const char *p = console_rest;
        skip_blanks(p);
        std::string line(p, std::min(std::strlen(p), static_cast<size_t>(MULTI_RCON_LINE_MAX)));
        consume_line();
        multi_send_rcon(line.c_str());
    }
    if (console_help) console_printf("Usage: rcon <command line>\n");
}

console_command rcon_request_command(
    "rcon_request",
    "Request remote console priveleges on a dedicated server by providing a password",
    rcon_request_cmd);
console_command
    rcon_command("rcon",
                 "Send a remote console command to a dedicated server (must have rcon priveleges)",
                 rcon_cmd);

} // namespace

void multi_send_rcon_request(const char *password) {
    send(MULTI_MSG_RCON_REQUEST, password ? password : "");
}

void multi_send_rcon(const char *line) {
    send(MULTI_MSG_RCON, line ? line : "");
}

void multi_handle_rcon_request(multi_reader &r, const multi_msg_in &m) {
    char given[MULTI_RCON_PASSWORD_MAX + 1];
    bool fits = r.exact_str(given, sizeof given);
    if (!r.ok()) {
        multi_refuse(m, "an rcon request cut short");
        return;
    }
    if (!rcon_served() || !m.sender || m.sender == local_player) return;
    char where[48];
    bxnet_addr_to_string(where, sizeof where, m.from);
    int32_t now = multi_now_ms();
    const uint64_t key = multi_addr_key(m.from, false);
    if (!tries.allows(key, now)) {
        ++counts.locked;
        // A locked-out address may keep asking: said once a second at most.
        if (!lock_noted || multi_ms_since(last_lock_note, now) >= 1000) {
            note("Rcon: requests from %s are not taken for a while: too many wrong passwords",
                 where);
            lock_noted = true;
            last_lock_note = now;
        }
        return;
    }
    bool right = fits && str_equal_secret(given, netgame.rcon_password);
    std::memset(given, 0, sizeof given);
    if (!right) {
        tries.take(key, now);
        ++counts.wrong;
        note("Rcon: a wrong password from %s (%s); %u wrong so far", where, m.sender->name,
             counts.wrong);
        return;
    }
    player *p = player_list;
    for (int i = 0, n = game_player_count(); i < n; ++i, p = p->next)
        if (p->net) p->net->flags &= ~NETPLAYER_RCON;
    m.sender->net->flags |= NETPLAYER_RCON;
    ++counts.granted;
    note("Rcon: %s (%s) was granted rcon", m.sender->name, where);
    char text[PLAYER_NAME_SIZE + 32];
    std::snprintf(text, sizeof text, "%s was granted rcon", m.sender->name);
    chat_send(text, CHAT_TO_ALL);
}

void multi_handle_rcon(multi_reader &r, const multi_msg_in &m) {
    char line[MULTI_RCON_LINE_MAX + 1];
    bool fits = r.str(line, sizeof line);
    if (!r.ok()) {
        multi_refuse(m, "an rcon line cut short");
        return;
    }
    if (!rcon_served() || !m.sender || m.sender == local_player) return;
    if (!(m.sender->net->flags & NETPLAYER_RCON) || !fits || !multi_rcon_line_allowed(line)) {
        ++counts.refused_lines;
        return;
    }
    note("Rcon: %s runs: %s", m.sender->name, line);
    // The line may remove its own sender (a kick): nothing of it is used after.
    console_execute(line);
}

bool multi_rcon_line_allowed(const char *line) {
    if (!line) return false;
    const char *blank = std::strchr(line, ' ');
    size_t n = blank ? static_cast<size_t>(blank - line) : std::strlen(line);
    for (const char *c : allowed_commands)
        if (std::strlen(c) == n && !std::strncmp(line, c, n)) return true;
    return false;
}

const multi_rcon_counts &multi_rcon_get_counts() {
    return counts;
}

void multi_rcon_forget() {
    counts = multi_rcon_counts{};
    tries.clear();
    lock_noted = false;
}
