/*
 * Counts each player's traffic, measures pings and writes the netgame's text log. On the server,
 * multi_stats_frame sends a ping when one is due; the client's handler answers with a pong, and
 * the server's handler turns that into a round-trip sample and sets the time of the next ping. The
 * log functions share one file handle, and while it is null they write nothing, so callers need
 * not ask whether logging is on.
 */
#include "gamesrc/multi_net/multi_log.h"

#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_net/multi_msg.h"
#include "gamesrc/player/player.h"
#include "gamesrc/gamewide/startup.h"
#include "platform/fs/plat_fs.h"
#include "platform/os/plat_sysinfo.h"
#include "ysdk/console/console.h"
#include "ysdk/timer/timer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

std::FILE *log_file = nullptr;
int64_t opened_s = 0;
int64_t last_uptime_s = 0;

// localtime returns storage that it reuses, so the result is copied out. A time it cannot convert
// gives a zeroed structure instead of a null access.
std::tm local_tm(int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm out{};
    if (std::tm *p = std::localtime(&t)) out = *p;
    return out;
}

// The file must be open: the callers check that. Each line is flushed at once, so what was logged
// before a crash is in the file, and it is repeated on standard output.
void write_line(const char *text, bool stamped) {
    char stamp[64] = "";
    if (stamped) {
        std::tm tm = local_tm(plat_time_seconds());
        std::strftime(stamp, sizeof stamp, "%m/%d %H:%M:%S~   ", &tm);
    }
    std::fprintf(log_file, "%s%s\n", stamp, text);
    std::fflush(log_file);
    std::printf("%s%s\n", stamp, text);
    std::fflush(stdout);
}

} // namespace

// ---- statistics

void multi_stats_ctor(multi_stats &s) {
    multi_stats_reset(s);
}

void multi_stats_reset(multi_stats &s) {
    s = multi_stats{};
}

void multi_stats_add(multi_stats &s, int bytes, int direction, int type) {
    // An unknown type is dropped before the totals are touched, so the totals stay equal to the
    // sums over the types.
    if (type < 0 || type >= MULTI_NUM_MESSAGE_TYPES) return;
    bool sent = direction == MULTI_STATS_SENT;
    (sent ? s.bytes_sent : s.bytes_received) += bytes;
    (sent ? s.type_bytes_sent : s.type_bytes_received)[type] += bytes;
    ++(sent ? s.type_sent : s.type_received)[type];
    if (type == MULTI_MSG_OBJ_UPDATE)
        ++s.loss[sent ? MULTI_LOSS_UPDATES_SENT : MULTI_LOSS_UPDATES_RECEIVED];
}

// Keeps one ping under way per player. In ping_sent_ms and ping_due a negative value means none:
// after a send only the first is set, after a pong only the second.
void multi_stats_frame(player *p) {
    if (!p || !p->net || !game_in_netgame() || !game_is_server()) return;
    multi_stats &s = p->net->stats;
    int32_t now = multi_now_ms();
    // Neither waiting for a pong nor for a due time, so the first ping goes out at once.
    bool idle = s.ping_due < 0 && s.ping_sent_ms < 0;
    // Without this, one lost ping or pong would end the measuring, as the next due time is set
    // only when a pong arrives.
    bool given_up =
        s.ping_sent_ms >= 0 && multi_ms_since(s.ping_sent_ms, now) > MULTI_PING_GIVE_UP_MS;
    bool timer_out = s.ping_due >= 0 && multi_due(s.ping_due, now);
    if (!idle && !given_up && !timer_out) return;
    multi_send_ping(p);
    s.ping_sent_ms = now;
    s.ping_due = -1;
}

void multi_stats_pong(multi_stats &s) {
    // A pong with no ping under way, such as a duplicate, adds no sample.
    if (s.ping_sent_ms < 0) return;
    int32_t now = multi_now_ms();
    int32_t rtt = multi_ms_since(s.ping_sent_ms, now);
    // Keeps the last two samples, the older first: after 40, 60 and 100 it holds 60 and 100, and
    // the average is 80.
    if (s.ping_count < 2) {
        s.ping_samples[s.ping_count++] = rtt;
    } else {
        s.ping_samples[0] = s.ping_samples[1];
        s.ping_samples[1] = rtt;
    }
    s.ping_sent_ms = -1;
    s.ping_due = multi_ms_after(now, MULTI_PING_EVERY_MS);
}

int multi_stats_ping_average(const multi_stats &s) {
    // No sample yet reads as 0, which also avoids dividing by zero.
    if (s.ping_count <= 0) return 0;
    int64_t sum = 0;
    for (int i = 0; i < s.ping_count; ++i)
        sum += s.ping_samples[i];
    return static_cast<int>(sum / s.ping_count);
}

void multi_stats_reset_loss_window(multi_stats &s) {
    for (int32_t &c : s.loss)
        c = 0;
    s.loss_window_due = multi_ms_after(multi_now_ms(), MULTI_LOSS_WINDOW_MS);
}

void multi_stats_print(const char *name, const multi_stats &s) {
    console_printf("%s - sent %d bytes, received %d bytes\n", name, s.bytes_sent, s.bytes_received);
    for (int t = 0; t < MULTI_NUM_MESSAGE_TYPES; ++t) {
        // Types with no message either way are left out to keep the list short.
        if (!s.type_sent[t] && !s.type_received[t]) continue;
        console_printf("  %-22s sent %d (%d bytes), received %d (%d bytes)\n",
                       multi_message_name(t), s.type_sent[t], s.type_bytes_sent[t],
                       s.type_received[t], s.type_bytes_received[t]);
    }
}

// ---- the log

void multi_log_file_name(char *out, int size, const char *dir, int64_t seconds) {
    char user[128] = "";
    plat_user_name(user, sizeof user);
    // The name becomes part of a path.
    for (char *c = user; *c; ++c)
        if (*c == '/' || *c == '\\') *c = '_';
    std::tm tm = local_tm(seconds);
    char date[64];
    std::strftime(date, sizeof date, "%a%b%d_%I%M", &tm);
    size_t n = std::strlen(dir);
    const char *sep = n && (dir[n - 1] == '/' || dir[n - 1] == '\\') ? "" : "/";
    std::snprintf(out, static_cast<size_t>(size), "%s%s%s_%s.txt", dir, sep, user, date);
}

// Does nothing when the log is already open or its switch is off. If the directory or the file
// cannot be had, the log simply stays closed.
void multi_log_open() {
    if (log_file || !zq_switches.multilog) return;
    char dir[512];
    if (!plat_root_dir(dir, sizeof dir)) return;
    int64_t now = plat_time_seconds();
    char name[768];
    multi_log_file_name(name, sizeof name, dir, now);
    log_file = plat_fopen(name, "w");
    if (!log_file) return;
    // Starting both from now makes the first uptime line wait a full period after opening.
    opened_s = last_uptime_s = now;
    std::tm tm = local_tm(now);
    char banner[256];
    std::strftime(banner, sizeof banner,
                  "Cindrath Multi Log - Opened %a, %b %d, %Y  at %I:%M%p\n----\n----\n----\n", &tm);
    write_line(banner, false);
}

void multi_log_close() {
    if (!log_file) return;
    std::tm tm = local_tm(plat_time_seconds());
    char banner[256];
    std::strftime(banner, sizeof banner,
                  "\n\n----\n----\n----\nCindrath Multi Log - Closing on %a, %b %d, %Y  at %I:%M%p",
                  &tm);
    write_line(banner, false);
    std::fclose(log_file);
    // Lets the log be opened again and stops later writes from reaching a closed file.
    log_file = nullptr;
}

bool multi_log_is_open() {
    return log_file != nullptr;
}

void multi_log_printf(const char *format, ...) {
    if (!log_file) return;
    char text[1024];
    va_list ap;
    va_start(ap, format);
    // Longer lines are cut at 1023 characters.
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    write_line(text, true);
}

// Takes the text as it stands, so percent signs in it are harmless here, unlike in
// multi_log_printf.
void multi_log_write(const char *text, bool stamped) {
    if (!log_file || !text) return;
    write_line(text, stamped);
}

// An uptime of 3725 seconds prints as 1 hour, 2 minutes (62 whole minutes, modulo 60) and 5
// seconds. It also restarts the period that multi_log_uptime_due measures.
void multi_log_uptime() {
    if (!log_file) return;
    int64_t now = plat_time_seconds();
    int64_t up = now - opened_s;
    last_uptime_s = now;
    multi_log_printf("Cindrath has been active for %d hours, %d minutes, and %d seconds",
                     static_cast<int>(up / 3600), static_cast<int>(up / 60 % 60),
                     static_cast<int>(up % 60));
}

bool multi_log_uptime_due() {
    return log_file && plat_time_seconds() - last_uptime_s > MULTI_LOG_UPTIME_EVERY_S;
}

// ---- the ping exchange

void multi_send_ping(player *p) {
    // Only the server pings and only a client answers, so the two handlers cannot set off an
    // endless exchange.
    if (!p || !p->net || !game_in_netgame() || !game_is_server()) return;
    multi_writer w(MULTI_MSG_PING);
    multi_send_raw(p->net->addr, w.data(), w.finish());
}

void multi_send_pong() {
    if (!game_in_netgame() || game_is_server()) return;
    multi_writer w(MULTI_MSG_PONG);
    multi_send_raw(netgame.server_addr, w.data(), w.finish());
}

void multi_handle_ping(multi_reader &, const multi_msg_in &) {
    // The dispatcher took it only from the server.
    multi_send_pong();
}

void multi_handle_pong(multi_reader &, const multi_msg_in &m) {
    // The sample belongs to a player's record, so a pong whose sender is not a known player is
    // ignored.
    if (!game_in_netgame() || !game_is_server() || !m.sender || !m.sender->net) return;
    multi_stats_pong(m.sender->net->stats);
}
