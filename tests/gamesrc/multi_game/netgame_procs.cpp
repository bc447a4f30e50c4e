/*
 * Runs a dedicated server and whole game clients as child processes, so that tests can drive a
 * netgame end to end. Command lines go down one pipe and the process's text comes back up another
 * into an output, where a caller notes the position, sends its command and waits for an answer
 * after that position. In a client child, client_trace takes the waiting commands at the console
 * step, then prints new console lines and state changes. A sim_player has no process: the test
 * calls its frame, which works through the messages that came and sends what is due.
 */
#include "tests/gamesrc/multi_game/netgame_procs.h"

#include "gamesrc/camera/camera.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/multi_game/multi_session.h"
#include "gamesrc/multi_game/serverlist.h"
#include "gamesrc/item/item.h"
#include "gamesrc/level/level.h"
#include "gamesrc/entity/ai_info.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_rules/multi_ctf.h"
#include "gamesrc/multi_game/multi_hud.h"
#include "gamesrc/multi_game/multi_obj.h"
#include "gamesrc/object/object.h"
#include "gamesrc/object/physics.h"
#include "gamesrc/player/player_controls.h"
#include "gamesrc/entity/weapon_class.h"
#include "gamesrc/player/player.h"
#include "platform/net/plat_net.h"
#include "tests/support/game_start.h"
#include "ysdk/console/console.h"
#include "ysdk/strings/crc32.h"

#include <SDL.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace netgame_procs {

std::string game_root() {
    return std::string(CINDRATH_BINARY_DIR) + "/game";
}

bool sample_built() {
    return std::filesystem::exists(game_root() + "/levels1.ypp") &&
           std::filesystem::exists(game_root() + "/cindrath");
}

// Opening on port 0 lets the system pick the number. The socket is closed again before the return
// because the process given the port has to bind it itself.
uint16_t free_port() {
    int s = plat_udp_open(0);
    uint16_t port = plat_udp_port(s);
    plat_udp_close(s);
    return port;
}

// Size and checksum are taken from the same bytes of the server's own tables.ypp, so the request
// describes the very file in that root.
join_request_fields join_request_for(const std::string &root, const std::string &name) {
    std::ifstream in(root + "/tables.ypp", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    crc32 c;
    crc32_update(c, bytes.data(), static_cast<int>(bytes.size()));
    join_request_fields f;
    f.name = name;
    f.tables_size = static_cast<uint32_t>(bytes.size());
    f.tables_checksum = c.value;
    return f;
}

// ---- a player of the transport alone

bool sim_player::join(uint16_t server_port, const std::string &root, const std::string &name) {
    peer.server = {NET_LOOPBACK, server_port};
    return peer.join(
        join_request_for(root, name), [] { usleep(2000); }, 20000);
}

// The messages are worked through first, since they decide which one of four things the player
// does next: wait in limbo, ask for the level title, ask for a body, or play. The first three
// return early, so updates and shots go out only while it has a body.
void sim_player::frame(int ms) {
    peer.work();
    for (const game_msg_in &m : peer.inbox) {
        if (m.type == MULTI_MSG_ENTITY_CREATE) {
            entity_create_fields f;
            if (!read_entity_create(m.payload, f)) continue;
            bodies[f.net_id] = f;
            if (f.net_id == peer.net_id) {
                // The place it came at becomes both the anchor of the walk and the current
                // position, and the clip counts from zero again, so a respawn carries nothing over
                // from the last life.
                std::copy(f.pos, f.pos + 3, home_);
                std::copy(f.pos, f.pos + 3, pos);
                clip_ = 0;
            }
        } else if (m.type == MULTI_MSG_OBJ_KILL && m.payload.size() >= 10) {
            // The victim's id is the tenth byte, hence the size check above. When it is this
            // player's own id, the erase below makes alive() false and the respawn requests start.
            const uint8_t victim = m.payload[9];
            killed.push_back(victim);
            bodies.erase(victim);
        } else if (m.type == MULTI_MSG_WEAPON_FIRE) {
            ++shots_heard;
        } else if (m.type == MULTI_MSG_ENTER_LIMBO) {
            in_limbo_ = true;
            // No body outlives the round. With its own entry gone too, the player has to ask for a
            // new body in the next level.
            bodies.clear();
        } else if (m.type == MULTI_MSG_LEAVE_LIMBO) {
            in_limbo_ = false;
            asking_title_ = true;
            // Due at once: the title request leaves in this same frame, and is then repeated once
            // a second until an answer can be read.
            next_ask_ = ms;
        } else if (m.type == MULTI_MSG_GAME_INFO && asking_title_) {
            game_info_fields info;
            if (!read_game_info(m.payload, info)) continue;
            // Cleared only after a good read, so a garbled answer keeps the requests going. Later
            // game infos are passed over, as the branch asks for this flag.
            asking_title_ = false;
            peer.level_title = info.level_title;
            peer.send_reliable(state_info_req_msg(info.level_title));
        } else if (m.type == MULTI_MSG_STATE_INFO_DONE) {
            peer.send_reliable(client_in_game_msg(peer.net_id));
            // Makes the first respawn request due in this frame instead of after what is left of
            // an earlier wait.
            next_ask_ = ms;
        }
    }
    peer.inbox.clear();
    if (in_limbo_) return;
    if (asking_title_) {
        if (ms >= next_ask_) {
            peer.send_raw(game_msg(MULTI_MSG_GAME_INFO_REQUEST));
            next_ask_ = ms + 1000;
        }
        return;
    }
    if (!alive()) {
        if (ms >= next_ask_) {
            peer.send_raw(
                game_msg(MULTI_MSG_RESPAWN_REQUEST, respawn_request_payload(0, peer.net_id)));
            next_ask_ = ms + 1000;
        }
        return;
    }
    // The alive() check above guarantees the entry, so the lookup by [] does not add an empty body
    // to the map.
    const entity_create_fields &me = bodies[peer.net_id];
    net_bytes d;
    if (ms >= next_update_) {
        if (walking) {
            // One radian a second, so a round takes about 6.3 seconds. The circle has radius 1 and
            // its centre one unit to the -x side of home_: at angle 0 the offset is (0, 0), at
            // half a turn it is (-2, 0).
            const float a = static_cast<float>(ms) * 0.001f;
            pos[0] = home_[0] + std::cos(a) - 1.0f;
            pos[2] = home_[2] + std::sin(a);
        }
        // The time stamp is 16 bits wide and wraps: at ms 70000 it carries 4464.
        d = body_update_msg(me.handle, static_cast<uint16_t>(ms), pos, 0.0f);
        next_update_ = ms + 50;
    }
    if (shot_ms > 0 && ms >= next_shot_ && me.weapon >= 0) {
        // The twelfth shot leaves clip_ at 12, so the next shot due becomes a reload request
        // instead, and firing rests for two seconds.
        if (clip_ == 12) {
            net_bytes reload;
            put_u32le(reload, static_cast<uint32_t>(me.weapon));
            peer.send_reliable(game_msg(MULTI_MSG_RELOAD_REQUEST, reload));
            clip_ = 0;
            next_shot_ = ms + 2000;
        } else {
            const float muzzle[3] = {pos[0], pos[1] + 1.5f, pos[2]};
            const float ahead[3] = {0.0f, 0.0f, 1.0f};
            net_bytes shot =
                weapon_fire_msg(static_cast<uint8_t>(me.weapon), muzzle, ahead, ++shots_);
            // The shot joins the body update when both are due in one frame, so they leave in a
            // single raw send with the position first.
            d.insert(d.end(), shot.begin(), shot.end());
            ++clip_;
            next_shot_ = ms + shot_ms;
        }
    }
    if (!d.empty()) peer.send_raw(d);
}

testing::AssertionResult lists(dedicated_server &server, std::vector<std::string> names) {
    size_t at = server.out.size();
    server.command("info");
    size_t line = server.out.wait_for("Clients:\n", LONG_MS, at);
    if (line == std::string::npos) return testing::AssertionFailure() << server.out.text();
    // Steps over "Clients:\n", nine characters, to the first client's line.
    line += 9;
    std::vector<std::string> listed;
    // Reads as many lines as there are names, then compares both lists sorted, as the server's
    // order does not matter. A line that never comes leaves the list short and the comparison
    // fails.
    for (size_t i = 0; i < names.size(); ++i) {
        size_t end = server.out.wait_for("\n", LONG_MS, line);
        if (end == std::string::npos) break;
        std::string l = server.out.text().substr(line, end - line);
        // Keeps what stands before the first " - ". A line without one is kept whole, as find then
        // gives npos.
        listed.push_back(l.substr(0, l.find(" - ")));
        line = end + 1;
    }
    std::sort(names.begin(), names.end());
    std::sort(listed.begin(), listed.end());
    if (listed == names) return testing::AssertionSuccess();
    return testing::AssertionFailure() << server.out.text();
}

void end_process(pid_t pid, int ms) {
    // A server or client that never forked has pid -1. To kill(), 0 means the whole process group
    // and -1 every process it may signal, so neither may get through.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int waited = 0; waited < ms; waited += 10) {
        int status;
        // Collecting the status here also removes the zombie. With the default 5000 ms this is
        // tried 500 times, 10 ms apart.
        if (waitpid(pid, &status, WNOHANG) == pid) return;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    int status;
    // May block: SIGKILL cannot be caught or ignored, and the child still has to be reaped.
    waitpid(pid, &status, 0);
}

double cpu_seconds(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The name in parentheses may hold blanks: the fields count from its end.
    size_t at = text.rfind(')');
    if (at == std::string::npos) return -1.0;
    unsigned long long ticks[2] = {};
    // Skips the state and the ten numbers after it to reach the user and system ticks. At 100
    // ticks a second, 200 and 50 ticks give 2.5 seconds.
    if (std::sscanf(text.c_str() + at + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu",
                    &ticks[0], &ticks[1]) != 2)
        return -1.0;
    return static_cast<double>(ticks[0] + ticks[1]) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long udp_drops(uint16_t port) {
    std::ifstream f("/proc/net/udp");
    std::string line;
    // The first line holds the column titles.
    std::getline(f, line);
    // Stays -1 until a socket matches, which tells "no such socket" from "no drops". The max()
    // below lifts it to 0 before the first addition: two sockets with 3 and 4 drops go -1, 3, 7.
    long drops = -1;
    while (std::getline(f, line)) {
        unsigned local_port = 0;
        unsigned long long d = 0;
        // slot: local address:port, remote, state, queues, timers, retransmits,
        // uid, timeout, inode, references, pointer, drops
        if (std::sscanf(line.c_str(),
                        " %*d: %*x:%x %*x:%*x %*x %*x:%*x %*x:%*x %*x %*u %*u %*u %*d %*x %llu",
                        &local_port, &d) == 2 &&
            local_port == port)
            drops = std::max(drops, 0L) + static_cast<long>(d);
    }
    return drops;
}

// ---- output

output::~output() {
    if (fd_ >= 0) close(fd_);
}

// Waits up to ms for the first bytes only, then takes whatever else is ready. The descriptor is a
// blocking one, so each read follows a poll that reported something; without that an empty pipe
// would hang the test.
void output::read_some(int ms) {
    pollfd p{fd_, POLLIN, 0};
    if (fd_ < 0 || poll(&p, 1, ms) <= 0) return;
    char buf[8192];
    for (;;) {
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0) return;
        text_.append(buf, static_cast<size_t>(n));
        p.revents = 0;
        if (poll(&p, 1, 0) <= 0) return;
    }
}

// Searches before it reads, so text already gathered is found at once, and ms 0 means one search
// with no read. Each turn searches again from the same start, so a text split over two reads is
// still found.
size_t output::wait_for(const std::string &text, int ms, size_t from) {
    for (int waited = 0;; waited += 20) {
        size_t at = text_.find(text, std::min(from, text_.size()));
        if (at != std::string::npos) return at;
        if (waited >= ms) return std::string::npos;
        read_some(20);
    }
}

std::optional<std::string> output::rest_of_line(const std::string &text, int ms, size_t from) {
    const size_t at = wait_for(text, ms, from);
    if (at == std::string::npos) return std::nullopt;
    const size_t end = wait_for("\n", ms, at);
    if (end == std::string::npos) return std::nullopt;
    // From the end of the text up to the line end: with "POPUP 1\n" at 10 and the text "POPUP ",
    // end is 17 and the result is the one character at 16.
    return text_.substr(at + text.size(), end - at - text.size());
}

// The reference is to the growing buffer itself: a later read changes it, so positions are the
// thing to keep, not pointers into it.
const std::string &output::text() {
    read_some(0);
    return text_;
}

namespace {

// Only files directly in the game folder with these two endings are copied; the program itself is
// run from where it was built.
void copy_packs(const std::string &to) {
    for (const auto &e : std::filesystem::directory_iterator(game_root())) {
        std::string ext = e.path().extension().string();
        if (ext == ".ypp" || ext == ".bty")
            std::filesystem::copy_file(e.path(), to + "/" + e.path().filename().string());
    }
}

// A table file as the game reads them: CR LF line ends.
void write_table(const std::string &path, const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    // The stream is a temporary, so the file is written out and closed when this statement ends,
    // before any process is started to read it.
    std::ofstream(path, std::ios::binary) << out;
}

// ---- the client child

int command_fd = -1;
// Bytes taken from the pipe but not yet run. It can hold several lines, and its end may be half a
// line whose rest is still to come.
std::string pending_commands;
int state_shown = -1;
std::string level_shown;
int lines_seen = 0;
int frames = 0;

// Uses write() and not stdio, so the line reaches the pipe at once and does not sit in a buffer.
void say(const std::string &line) {
    std::string l = line + "\n";
    ssize_t ignored = write(STDOUT_FILENO, l.data(), l.size());
    (void)ignored;
}

void push_key(SDL_Scancode code, bool down) {
    SDL_Event ev{};
    ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    ev.key.keysym.scancode = code;
    SDL_PushEvent(&ev);
}

// The order matters: Shift has to be down before the key and let go after it, or the key would
// arrive unshifted.
void tap(SDL_Scancode code, bool shift) {
    if (shift) push_key(SDL_SCANCODE_LSHIFT, true);
    push_key(code, true);
    push_key(code, false);
    if (shift) push_key(SDL_SCANCODE_LSHIFT, false);
}

// Text still to type, a character a frame: the game's key ring holds 16.
std::string typing;

// SDL numbers the letters in a row and the digits 1 to 9 in a row with 0 after 9, so 0 needs a
// case of its own. 'c' becomes A + 2. The shifted signs follow the US layout, and a character with
// no case here is dropped.
void type_char(char c) {
    if (c >= 'a' && c <= 'z')
        tap(static_cast<SDL_Scancode>(SDL_SCANCODE_A + (c - 'a')), false);
    else if (c >= 'A' && c <= 'Z')
        tap(static_cast<SDL_Scancode>(SDL_SCANCODE_A + (c - 'A')), true);
    else if (c == '0')
        tap(SDL_SCANCODE_0, false);
    else if (c >= '1' && c <= '9')
        tap(static_cast<SDL_Scancode>(SDL_SCANCODE_1 + (c - '1')), false);
    else if (c == ' ')
        tap(SDL_SCANCODE_SPACE, false);
    else if (c == '_' || c == '-')
        tap(SDL_SCANCODE_MINUS, c == '_');
    else if (c == '.')
        tap(SDL_SCANCODE_PERIOD, false);
    else if (c == ':')
        tap(SDL_SCANCODE_SEMICOLON, true);
}

// Every player's body as this client sees it: "BODY <name> <x> <y> <z>
// <life> <weapon> <clip>", or "BODY <name> none".
void show_bodies() {
    // The players form a ring, so the loop below stops on coming back to the first. With no
    // players nothing is said at all, the end line included.
    if (!player_list) return;
    player *p = player_list;
    do {
        char line[160];
        if (const entity *e = player_get_entity(p)) {
            // The weapon can be negative when none is held; the range check below keeps it from
            // indexing the clips, and the clip shows as 0.
            const int w = e->ai.weapon;
            std::snprintf(line, sizeof line, "BODY %s %.3f %.3f %.3f %.0f %d %d", p->name, e->pos.x,
                          e->pos.y, e->pos.z, e->life, w,
                          w >= 0 && w < MAX_WEAPON_TYPES ? e->ai.clip[w] : 0);
        } else {
            std::snprintf(line, sizeof line, "BODY %s none", p->name);
        }
        say(line);
        p = p->next;
    } while (p != player_list);
    say("BODIES END");
}

entity *body_of(const char *name) {
    player *p = player_list;
    // The count bounds the walk, as the ring has no null end.
    for (int i = 0, n = game_player_count(); p && i < n; ++i, p = p->next)
        if (std::strcmp(p->name, name) == 0) return player_get_entity(p);
    return nullptr;
}

// Turns the body and its eyes onto a point, as the mouse would.
void face(entity *e, const vector &at) {
    const vector d = at - e->eye_pos;
    const float flat = std::sqrt(d.x * d.x + d.z * d.z);
    // A point straight above or below the eyes gives no heading, and the division below needs a
    // flat distance above zero. Written as a negation, it turns away NaN as well.
    if (!(flat > 0.0f)) return;
    // The look's up share is sin(pitch) against 1 - |sin(pitch)| across.
    const float rise = d.y / flat;
    entity_motion &m = e->motion;
    m.angles.heading = std::atan2(d.x, d.z);
    // Solves rise = s / (1 - |s|) for s, the sine of the pitch. A rise of 1 gives s = 1 / 2, so
    // the pitch is 30 degrees and not the 45 of plain geometry.
    m.head.pitch = std::asin(rise / (1.0f + std::fabs(rise)));
    m.eye_orient = physics_matrix_from_angles({m.head.pitch, m.angles.heading, 0.0f});
    e->eye_orient = m.eye_orient;
}

// The test's hands on the local body: a step aside or a place, a turn to
// another body, a shot, a weapon, and
// an update no client may send (full life and a weapon it lacks).
bool body_command(const std::string &line) {
    entity *e = local_player ? player_get_entity(local_player) : nullptr;
    if (line == "BODIES") {
        show_bodies();
    } else if (line.rfind("HEARD ", 0) == 0) {
        // The count is printed only for a name that matches a message type, so an unknown name
        // gets no answer.
        const std::string type = line.substr(6);
        const net_player *n = multi_local_net();
        for (int t = 0; n && t < MULTI_NUM_MESSAGE_TYPES; ++t)
            if (type == multi_message_name(t))
                say("HEARD " + type + " " + std::to_string(n->stats.type_received[t]));
    } else if (line.rfind("STEP ", 0) == 0) {
        // The height comes last because it may be left out: "STEP 2 3" moves x by 2 and z by 3 and
        // leaves y alone.
        float dx = 0, dz = 0, dy = 0;
        std::sscanf(line.c_str() + 5, "%f %f %f", &dx, &dz, &dy);
        if (e) obj_set_pos(e, e->pos + vector{dx, dy, dz});
    } else if (line.rfind("PLACE ", 0) == 0) {
        vector at{0, 0, 0};
        if (e && std::sscanf(line.c_str() + 6, "%f %f %f", &at.x, &at.y, &at.z) == 3)
            obj_set_pos(e, at);
    } else if (line.rfind("FACE ", 0) == 0) {
        // At the chest, three quarters up from the feet to the eyes: the
        // feet are where a body's position is, between its legs.
        if (entity *t = body_of(line.c_str() + 5); e && t && t != e)
            face(e, t->eye_pos.y > t->pos.y ? t->pos + (t->eye_pos - t->pos) * 0.75f
                                            : t->pos + vector{0, 1.3f, 0});
    } else if (line == "SCOREBOARD") {
        // Each text is added with " | " before it, and substr(3) takes off the first one: " | a |
        // b" becomes "a | b".
        std::string said;
        for (const std::string &t : scoreboard_texts())
            said += " | " + t;
        say("SCOREBOARD " + (scoreboard_shown() ? said.substr(3) : std::string("none")));
    } else if (line == "CAMERA") {
        // The view the player sees through: its mode and where it stands.
        const camera *c = local_player ? local_player->camera : nullptr;
        char text[96] = "CAMERA none";
        if (c && c->entity)
            std::snprintf(text, sizeof text, "CAMERA %d %.3f %.3f %.3f", c->mode, c->entity->pos.x,
                          c->entity->pos.y, c->entity->pos.z);
        say(text);
    } else if (line == "CAPTURES") {
        say("CAPTURES " + std::to_string(multi_ctf_red_captures()) + " " +
            std::to_string(multi_ctf_blue_captures()));
    } else if (line.rfind("GOTO ", 0) == 0) {
        // Onto the first item of the class, where the server sees it taken.
        for (item *it = item_first(); e && it; it = item_next(it)) {
            const item_info *c = item_class_get(it->class_index);
            // Dead items are passed over, so the body is not put where an item has already gone.
            if (c && c->class_name == line.c_str() + 5 && !(it->flags & OF_DEAD)) {
                obj_set_pos(e, it->pos + vector{0, 0.1f, 0});
                break;
            }
        }
    } else if (line.rfind("AIM ", 0) == 0) {
        // Heading and pitch in degrees (positive pitch looks down).
        float heading = 0, pitch = 0;
        std::sscanf(line.c_str() + 4, "%f %f", &heading, &pitch);
        if (e) {
            e->motion.angles.heading = heading * 3.14159265f / 180.0f;
            e->motion.head.pitch = pitch * 3.14159265f / 180.0f;
        }
    } else if (line == "FIRE") {
        if (e) player_fire_weapon(local_player, false, true);
    } else if (line.rfind("HAS ", 0) == 0) {
        // An unknown weapon name or a missing body answers 0 and not silence, so holds_weapon gets
        // its reply either way.
        const int w = weapon_lookup(line.c_str() + 4);
        say(line + " " + (e && w >= 0 && ai_has_weapon(e->ai, w) ? "1" : "0"));
    } else if (line == "POPUP") {
        say(popup_is_open() ? "POPUP 1" : "POPUP 0");
    } else if (line == "SERVERS") {
        // In the screen's order: a key acts on these rows.
        for (int i = 0; i < serverlist_view_count(); ++i)
            if (const server_entry *r = serverlist_entry(serverlist_view_entry(i)))
                say("SERVER " + std::to_string(r->port) + " " + std::to_string(r->ping) + " " +
                    r->name);
        say("SERVERS END");
    } else if (line.rfind("SELECT ", 0) == 0) {
        if (e) player_select_weapon(local_player, weapon_lookup(line.c_str() + 7), false, false);
    } else if (line == "FORGE") {
        // Looks for the lowest weapon index that has a class and that the body does not hold.
        // Without a body, or with every weapon held, nothing is sent and nothing is said.
        int lacking = 0;
        while (e && lacking < MAX_WEAPON_TYPES &&
               (!entity_weapon_class_get(lacking) || ai_has_weapon(e->ai, lacking)))
            ++lacking;
        if (!e || lacking == MAX_WEAPON_TYPES) return true;
        // Only the message makes the claim; the local body's own life and weapons are not touched
        // here. "FORGED" then tells the test which weapon index was claimed.
        multi_writer w(MULTI_MSG_OBJ_UPDATE);
        w.u32(static_cast<uint32_t>(e->net_int));
        w.u8(OBJF_WEAPON | OBJF_LIFE | OBJF_POWERUPS);
        w.u8(OBJP_INVULNERABLE);
        w.u8(static_cast<uint8_t>(lacking));
        w.u8(255), w.u8(255), w.u8(0);
        w.u32(MULTI_OBJ_END);
        multi_send_unreliable(local_player, w.data(), w.finish());
        say("FORGED " + std::to_string(lacking));
    } else {
        return false;
    }
    return true;
}

// Console lines run as they come; a key or typing waits for the frame
// after the last one, so that each meets what the one before it did.
void run_commands() {
    // Typing goes before everything else, one character a frame. After "TYPE ab" the letters come
    // in the next two frames, and the line behind it runs in the third.
    if (!typing.empty()) {
        type_char(typing[0]);
        typing.erase(0, 1);
        return;
    }
    char buf[1024];
    for (;;) {
        ssize_t n = read(command_fd, buf, sizeof buf);
        // The pipe does not block, so a result of 0 or less means there is nothing more to take
        // now.
        if (n <= 0) break;
        pending_commands.append(buf, static_cast<size_t>(n));
    }
    size_t nl;
    while ((nl = pending_commands.find('\n')) != std::string::npos) {
        std::string line = pending_commands.substr(0, nl);
        // The line is taken out before it runs, because the key cases return early and what stands
        // behind them must wait for the next frame. For "KEY M\nPOPUP\n" the tap happens now and
        // POPUP is answered a frame later.
        pending_commands.erase(0, nl + 1);
        if (line.rfind("KEY ", 0) == 0) {
            std::string name = line.substr(4);
            bool shift = name.rfind("Shift+", 0) == 0;
            tap(SDL_GetScancodeFromName(name.c_str() + (shift ? 6 : 0)), shift);
            return;
        }
        if (line.rfind("HOLD ", 0) == 0 || line.rfind("RELEASE ", 0) == 0) {
            const bool down = line[0] == 'H';
            push_key(SDL_GetScancodeFromName(line.c_str() + (down ? 5 : 8)), down);
            return;
        }
        if (line.rfind("TYPE ", 0) == 0) {
            typing = line.substr(5);
            return;
        }
        if (!line.empty() && !body_command(line)) console_execute(line.c_str());
    }
}

void show_news() {
    int written = console_lines_written();
    // Age 0 is the newest line, so counting down prints the oldest first: with 10 written and 7
    // seen, the ages are 2, 1, 0. An age for which the ring has no line is skipped.
    for (int age = written - lines_seen - 1; age >= 0; --age)
        if (const char *line = console_ring_line(age, nullptr)) say(std::string("CON: ") + line);
    lines_seen = written;
    int state = gameseq_get_state();
    // Printed only on a change of state or level file, so a test that waits for a STATE line must
    // take its start position before causing the change.
    if (state != state_shown || level_shown != level.current_file_name) {
        state_shown = state;
        level_shown = level.current_file_name;
        say("STATE " + std::to_string(state) + " " + level_shown);
    }
}

void client_trace(const char *step) {
    std::string s = step;
    if (s == "game_constants_read") game_give_focus();
    if (s == "console_process") {
        // Commands come before the news, so console lines they write at once are shown in the same
        // frame.
        run_commands();
        show_news();
        ++frames;
    }
}

[[noreturn]] void client_main(const std::string &root, const std::string &runtime, uint16_t port,
                              int cmd_fd, const std::string &extra) {
    command_fd = cmd_fd;
    // Keeps run_commands from stalling the game's frame while the test has nothing to say.
    fcntl(command_fd, F_SETFL, O_NONBLOCK);
    setenv("CINDRATH_ROOT", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", runtime.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The child starts as a copy of the test program: what tests before it
    // left there must not reach the game (a level asked for starts it).
    multi_forget();
    player_delete_all();
    level_requested.file[0] = level_requested.restore[0] = level.pending_level_name[0] = 0;
    int rc = game_run_here("-nosound -multilog -framestep " + std::to_string(FRAME_STEP_MS) +
                               " -port " + std::to_string(port) + " " + extra,
                           320, 240, client_trace);
    std::fflush(stdout);
    // Leaves without exit handlers or static destructors, which here are the test program's own,
    // copied by the fork. It need not flush stdio either, hence the fflush before it.
    std::_Exit(rc);
}

} // namespace

testing::AssertionResult open_multiplayer_menu(game_client &c) {
    size_t from = c.out.size();
    c.command("KEY M");
    // Without an address on the open internet the menu asks first: the
    // question is answered once it shows.
    for (int waited = 0; waited < LONG_MS; waited += 100) {
        // The blank after 14 keeps a longer state number from matching.
        if (c.out.wait_for("STATE 14 ", 100, from) != std::string::npos)
            return testing::AssertionSuccess();
        // Taken anew before each question, so that an older POPUP answer is not read as this one.
        const size_t asked = c.out.size();
        c.command("POPUP");
        const size_t at = c.out.wait_for("POPUP ", LONG_MS, asked);
        if (at == std::string::npos || c.out.wait_for("\n", LONG_MS, at) == std::string::npos)
            break;
        if (c.out.text()[at + 6] == '1') {
            c.command("KEY Up");
            c.command("KEY Return");
            return shows(c, "STATE 14 ", from);
        }
    }
    return shows(c, "STATE 14 ", from);
}

// ---- the server

dedicated_server::dedicated_server(const std::string &config, const char *block) {
    copy_packs(root_.path());
    write_table(root_.path() + "/dedicated_server.txt", config);
    port = free_port();
    int in[2], outp[2];
    // On failure pid stays -1, which end_process ignores.
    if (pipe(in) != 0 || pipe(outp) != 0) return;
    std::string program = game_root() + "/cindrath";
    std::string port_text = std::to_string(port);
    pid = fork();
    if (pid == 0) {
        // The console's input and both output streams go onto the pipes, so errors land in the
        // same text as the rest. The child then closes the test's ends, and the test closes the
        // child's further down.
        dup2(in[0], STDIN_FILENO);
        dup2(outp[1], STDOUT_FILENO);
        dup2(outp[1], STDERR_FILENO);
        close(in[1]);
        close(outp[0]);
        // Set after the fork, so the test program's own environment stays as it was.
        setenv("CINDRATH_ROOT", root_.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", runtime_.path().c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "none", 1);
        const std::string step = std::to_string(FRAME_STEP_MS);
        if (block)
            execl(program.c_str(), program.c_str(), "-dedicated", block, "-port", port_text.c_str(),
                  "-notracker", "-framestep", step.c_str(), static_cast<char *>(nullptr));
        else
            execl(program.c_str(), program.c_str(), "-dedicated", "-port", port_text.c_str(),
                  "-notracker", "-framestep", step.c_str(), static_cast<char *>(nullptr));
        // Reached only when execl fails. _exit leaves the copied test program without running its
        // cleanup.
        _exit(127);
    }
    close(in[0]);
    close(outp[1]);
    in_ = in[1];
    out.attach(outp[0]);
}

dedicated_server::~dedicated_server() {
    // The process is ended before the members are destroyed, so it no longer runs when its output
    // pipe and folders go.
    end_process(pid);
    if (in_ >= 0) close(in_);
}

void dedicated_server::command(const std::string &line) {
    std::string l = line + "\n";
    ssize_t ignored = write(in_, l.data(), l.size());
    (void)ignored;
}

bool dedicated_server::wait_ready(const std::string &level, int ms) {
    // The line end is part of the text, so a level whose name merely begins with this one does not
    // match.
    std::string want = "Level name - " + level + "\n";
    for (int waited = 0; waited < ms; waited += 500) {
        size_t from = out.text().size();
        command("info");
        if (out.wait_for(want, 500, from) != std::string::npos) return true;
    }
    return false;
}

int dedicated_server::level_seconds() {
    const size_t from = out.text().size();
    command("info");
    const size_t at = out.wait_for("Level time - ", LONG_MS, from);
    if (at == std::string::npos || out.wait_for("s\n", LONG_MS, at) == std::string::npos) return -1;
    int d = 0, h = 0, m = 0, sec = 0;
    if (std::sscanf(out.text().c_str() + at, "Level time - %dd %dh %dm %ds", &d, &h, &m, &sec) != 4)
        return -1;
    // "0d 1h 2m 3s" gives ((0 * 24 + 1) * 60 + 2) * 60 + 3 = 3723.
    return ((d * 24 + h) * 60 + m) * 60 + sec;
}

bool dedicated_server::wait_game_seconds(int seconds) {
    const int start = level_seconds();
    if (start < 0) return false;
    // Whole seconds: one more makes sure of the span.
    for (int waited = 0; waited < LONG_MS; waited += 100) {
        const int now = level_seconds();
        if (now < 0 || now < start) return false; // a new level began
        // From 10 with 2 seconds asked, it waits for 13: going from 10.9 to 12.0 would be only 1.1
        // seconds, while reaching 13.0 is at least 2.
        if (now > start + seconds) return true;
        usleep(100000);
    }
    return false;
}

// ---- the client

bool holds_weapon(game_client &c, const std::string &weapon) {
    const size_t from = c.out.size();
    c.command("HAS " + weapon);
    const std::string asked = "HAS " + weapon + " ";
    const size_t at = c.out.wait_for(asked, LONG_MS, from);
    // Waits for the line end so that the digit after the echoed question is sure to have arrived
    // before it is read.
    return at != std::string::npos && c.out.wait_for("\n", LONG_MS, at) != std::string::npos &&
           c.out.text()[at + asked.size()] == '1';
}

game_client::game_client(const std::string &name, uint16_t server_port,
                         void (*prepare)(const std::string &root), const std::string &extra) {
    copy_packs(root_.path());
    std::string start = "name " + name + "\n";
    if (server_port) start += "connect 127.0.0.1:" + std::to_string(server_port) + "\n";
    write_table(root_.path() + "/gamestart.txt", start);
    // Runs after the packs and gamestart.txt are in place, so it can change or replace either, and
    // before the fork, so the game starts with the result.
    if (prepare) prepare(root_.path());
    port = free_port();
    int cmd[2], outp[2];
    if (pipe(cmd) != 0 || pipe(outp) != 0) return;
    // Empties the buffer before the fork; otherwise the child would hold a copy of the waiting
    // text and print it into its own pipe.
    std::fflush(stdout);
    pid = fork();
    if (pid == 0) {
        dup2(outp[1], STDOUT_FILENO);
        close(outp[0]);
        close(cmd[1]);
        // Does not return, so the child never reaches the test's side of the code below.
        client_main(root_.path(), runtime_.path(), port, cmd[0], extra);
    }
    close(cmd[0]);
    close(outp[1]);
    cmd_ = cmd[1];
    out.attach(outp[0]);
}

game_client::~game_client() {
    end_process(pid);
    if (cmd_ >= 0) close(cmd_);
}

void game_client::command(const std::string &line) {
    std::string l = line + "\n";
    ssize_t ignored = write(cmd_, l.data(), l.size());
    (void)ignored;
}

} // namespace netgame_procs
