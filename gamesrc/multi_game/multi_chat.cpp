#include "gamesrc/multi_game/multi_chat.h"

#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/player/player.h"
#include "ysdk/console/console.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_font.h"
#include "ysdk/input/key.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/timer/timer.h"

#include <cstring>
#include <string>

namespace {

constexpr int SOUND_CHAT = 4;
constexpr int TEXT_SAY_LABEL = 696, TEXT_TEAM_SAY_LABEL = 783, TEXT_TEAM_PREFIX = 833;
constexpr int CURSOR_BLINK_MS = 350;

struct chat_input_state {
    char line[CHAT_MAX_TEXT + 1] = {};
};
chat_input_state in;

bool cursor_on = false;
int32_t cursor_flip_ms = 0;

// The local player's own lines, held to the pace its server keeps.
multi_pace own_pace;

// A line from a player as every machine prints it: in team games the
// sender's team colours the prefix, and team chat says so.
void print_from(const player *p, int mode, const char *text) {
    std::string prefix;
    int team = 0;
    if (multi_get_game_type() != MULTI_DEATHMATCH) {
        if (mode == CHAT_TO_TEAM) prefix = multi_text(TEXT_TEAM_PREFIX);
        team = p->team;
    }
    prefix += p->name;
    prefix += ": ";
    multi_print_message(text, team, prefix.c_str());
}

int chat_message(uint8_t (&out)[MULTI_BUFFER_SIZE], uint8_t sender, int mode, const char *text) {
    multi_writer w(MULTI_MSG_CHAT_LINE);
    w.u8(sender);
    w.u8(static_cast<uint8_t>(mode));
    w.str(text);
    int n = w.finish();
    std::memcpy(out, w.data(), static_cast<size_t>(n));
    return n;
}

// The server passes a line on to every player but its own, team chat only
// to the sender's team.
void relay(uint8_t sender, int mode, const char *text, int team) {
    uint8_t msg[MULTI_BUFFER_SIZE];
    int n = chat_message(msg, sender, mode, text);
    player *p = player_list;
    for (int i = 0, count = game_player_count(); i < count; ++i, p = p->next) {
        if (p == local_player || (mode == CHAT_TO_TEAM && p->team != team)) continue;
        multi_send_unreliable(p, msg, n);
    }
}

void close_input() {
    in.line[0] = 0;
    chat_line.open = false;
    chat_line.started = false;
}

void say(int mode, const char *usage) {
    if (console_run) {
        const char *rest = console_rest;
        while (*rest == ' ' || *rest == '\t')
            ++rest;
        if (game_in_netgame() && *rest && !chat_send(rest, mode))
            console_printf("Too many lines at once: the line was not sent.\n");
        // The text is taken whole: none of it is left for the console to
        // call an unused tail.
        do {
            console_get_arg(ARG_ANY);
        } while (!(console_arg_type & ARG_EOL));
    }
    if (console_help) console_printf("%s", usage);
}

console_command say_command("say", "Sends a chat message to all other players",
                            [] { say(CHAT_TO_ALL, "Usage: say <text to send>\n"); });
console_command team_say_command("team_say", "Sends a chat message to other players on your team",
                                 [] { say(CHAT_TO_TEAM, "Usage: team_say <text to send>\n"); });

} // namespace

bool chat_send(const char *text, int mode) {
    if (!game_in_netgame() || (mode != CHAT_TO_ALL && mode != CHAT_TO_TEAM)) return true;
    char clean[CHAT_MAX_TEXT + 1];
    str_copy_printable(clean, sizeof clean, text);
    if (!clean[0]) return true;
    uint8_t msg[MULTI_BUFFER_SIZE];
    if (game_is_dedicated()) {
        multi_broadcast_unreliable(msg, chat_message(msg, MULTI_NO_NET_ID, mode, clean));
        return true;
    }
    if (!local_player || !local_player->net) return true;
    if (!own_pace.take(CHAT_BURST, CHAT_PACE_MS, multi_now_ms())) return false;
    uint8_t id = local_player->net->net_id;
    if (!game_is_server()) {
        // Printed when the server's relay comes back.
        multi_send_unreliable(local_player, msg, chat_message(msg, id, mode, clean));
        return true;
    }
    print_from(local_player, mode, clean);
    relay(id, mode, clean, local_player->team);
    return true;
}

void multi_handle_chat_line(multi_reader &r, const multi_msg_in &m) {
    uint8_t sender = r.u8();
    uint8_t mode = r.u8();
    char text[CHAT_MAX_TEXT + 1];
    r.str(text, sizeof text); // a longer text is cut
    if (!r.ok() || mode > CHAT_TO_TEAM) {
        multi_refuse(m, "a chat line that cannot be read");
        return;
    }
    bool server = game_in_netgame() && game_is_server();
    // A player speaks only for itself: never for another, nor as the server.
    if (server && (!m.sender || m.sender == local_player || m.sender->net->net_id != sender)) {
        multi_refuse(m, "a chat line for another player");
        return;
    }
    if (!text[0]) return;
    // Over its sender's pace a line is neither printed nor relayed.
    if (server && !m.sender->net->chat.take(CHAT_BURST, CHAT_PACE_MS, multi_now_ms())) {
        multi_count_paced(m, "chat_line: over the sender's pace");
        return;
    }
    bool printed = false;
    if (sender == MULTI_NO_NET_ID) {
        multi_print_message(text, 0, "Server: ");
        printed = true;
    } else {
        player *p = multi_player_find_by_id(sender);
        if (!p) return;
        if (mode == CHAT_TO_ALL || (local_player && local_player->team == p->team)) {
            print_from(p, mode, text);
            printed = true;
        }
        if (server) relay(sender, mode, text, p->team);
    }
    if (printed && !game_is_dedicated()) fe_play_sound(SOUND_CHAT);
}

// ---- the input line

void chat_input_key(int key) {
    if (key == KEY_ESC) {
        close_input();
    } else if (key == KEY_ENTER) {
        if (in.line[0]) {
            if (!chat_send(in.line, chat_line.mode)) {
                // Too many lines at once: the line stays for a moment later.
                fe_play_sound(FE_SND_REFUSED);
                return;
            }
            key_flush();
            fe_play_sound(SOUND_CHAT);
        }
        close_input();
    } else if (key == KEY_BACKSP) {
        size_t n = std::strlen(in.line);
        if (n) in.line[n - 1] = 0;
    } else {
        size_t n = std::strlen(in.line);
        if (n >= CHAT_MAX_TEXT) {
            fe_play_sound(FE_SND_REFUSED);
            return;
        }
        int c = key_to_ascii(key);
        // Keys without a character give 255; control characters never enter.
        if (c < 32 || c >= 127) return;
        in.line[n] = static_cast<char>(c);
        in.line[n + 1] = 0;
    }
}

void chat_input_render() {
    if (!chat_input_is_open()) return;
    // The key that opened the line may have typed into it.
    if (!chat_line.started) {
        in.line[0] = 0;
        chat_line.started = true;
    }
    const int label = chat_line.mode ? TEXT_TEAM_SAY_LABEL : TEXT_SAY_LABEL;
    multi_chat_input_box_render(multi_text(label), in.line);
}

const char *chat_input_line() {
    return in.line;
}

void chat_shutdown() {
    close_input();
    own_pace = multi_pace{};
}

void multi_chat_input_box_render(const char *label, const char *line) {
    if ((!label || !label[0]) && (!line || !line[0])) return;
    label = label ? label : "";
    line = line ? line : "";
    int w = gr_screen_width();
    int label_w = 0, line_w = 0, h = 0;
    gr_get_string_size(&label_w, &h, label, -1, -1);
    // The end of a long line stays in view.
    const char *shown = line;
    gr_get_string_size(&line_w, &h, shown, -1, -1);
    while (*shown && w - label_w - 330 < line_w) {
        ++shown;
        gr_get_string_size(&line_w, &h, shown, -1, -1);
    }
    gr_set_color(255, 255, 255, 77);
    gr_rect(157, 118, 2, 17, gr_mode_flat_alpha);
    gr_rect(w - 158, 118, 2, 17, gr_mode_flat_alpha);
    gr_rect(159, 116, w - 317, 2, gr_mode_flat_alpha);
    gr_rect(159, 133, w - 317, 2, gr_mode_flat_alpha);
    gr_set_color(0, 0, 0, 128);
    gr_rect(159, 118, w - 317, 15, gr_mode_flat_alpha);
    std::string text = std::string(label) + shown;
    gr_set_color(53, 207, 22, 255);
    gr_string(163, 119, text.c_str(), -1, gr_mode_bitmap_point);
    int32_t now = multi_now_ms();
    const int32_t shown_for = multi_ms_since(cursor_flip_ms, now);
    if (shown_for >= CURSOR_BLINK_MS || shown_for < 0) {
        cursor_on = !cursor_on;
        cursor_flip_ms = now;
    }
    if (cursor_on) {
        float x = static_cast<float>(label_w + line_w + 165);
        float y = static_cast<float>(h + 119);
        gr_line(x, y, x + 5.0f, y, gr_mode_flat_alpha);
    }
}
