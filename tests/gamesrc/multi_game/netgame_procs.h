#pragma once

// Real processes over 127.0.0.1 for the netgame's end-to-end tests: the
// dedicated server is the built program, run with its console on pipes; a
// client is the whole game run in a forked child on the sample packs,
// headless, which takes console lines from the test and shows the test its
// console and its game state. Each has a root, settings and a port of its
// own; every process is ended by its owner, by its pid.

#include "tests/support/temp_dir.h"
#include "tools/net_entity.h"
#include "tools/net_game.h"

#include <chrono>
#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace netgame_procs {

// Servers and clients step this much game time a frame (-framestep): what
// they do in a given number of frames does not depend on the machine's load.
constexpr int FRAME_STEP_MS = 20;

std::string game_root();
bool sample_built();
// A UDP port nobody holds now.
uint16_t free_port();

// Text a process writes to a pipe, gathered as it comes.
class output {
  public:
    output() = default;
    ~output();
    void attach(int fd) { fd_ = fd; }
    // Waits until text shows up after position from (or ms pass); its
    // position, or npos.
    size_t wait_for(const std::string &text, int ms, size_t from = 0);
    // Waits for text after from and for the end of its line: what follows
    // the text on that line, or nothing if either never came. A number read
    // before its line ends may be cut short.
    std::optional<std::string> rest_of_line(const std::string &text, int ms, size_t from = 0);
    // Everything read so far (after a short read of what waits).
    const std::string &text();
    size_t size() const { return text_.size(); }

  private:
    void read_some(int ms);
    int fd_ = -1;
    std::string text_;
};

class dedicated_server {
  public:
    // The program with "-dedicated [block]" on a free port, its root holding
    // the sample packs and this dedicated_server.txt.
    dedicated_server(const std::string &config, const char *block = nullptr);
    ~dedicated_server();
    dedicated_server(const dedicated_server &) = delete;
    dedicated_server &operator=(const dedicated_server &) = delete;

    void command(const std::string &line);
    // Asks "info" until the level named is running: its round takes joins.
    bool wait_ready(const std::string &level, int ms = 60000);
    // The level's time in whole seconds as "info" tells it, or -1.
    int level_seconds();
    // Waits until at least that much game time has passed on the server
    // (its frames, not the wall clock): what a client sent before has been
    // taken in.
    bool wait_game_seconds(int seconds);
    output out;
    uint16_t port = 0;
    pid_t pid = -1;
    std::string root() const { return root_.path(); }

  private:
    temp_dir root_{"netgame_server"};
    temp_dir runtime_{"netgame_server_run"};
    int in_ = -1;
};

class game_client {
  public:
    // The game with its own root (the sample packs, then what prepare does
    // to the folder) and port; gamestart.txt sets the name and, with a
    // server port, joins. Extra switches go after the game's own.
    game_client(const std::string &name, uint16_t server_port,
                void (*prepare)(const std::string &root) = nullptr, const std::string &extra = "");
    ~game_client();
    game_client(const game_client &) = delete;
    game_client &operator=(const game_client &) = delete;

    // A console line, run at the client's next frame. Two lines are the
    // user's hands instead, taken one a frame: "KEY <SDL key name>" taps a
    // key ("KEY Shift+<name>" with Shift held), "HOLD <name>" and "RELEASE
    // <name>" press and let go of one, "TYPE <text>" types the
    // text (letters, digits, blanks, "_-.:"). And on the local body:
    // "STEP <dx> <dz> [<dy>]", "PLACE <x> <y> <z>", "GOTO <item class>"
    // (onto the first such item), "FACE <player name>" (turns it onto that
    // player's chest), "AIM <heading> <pitch>" (degrees, positive pitch
    // down), "FIRE", "SELECT <weapon name>", "FORGE" (an update giving it
    // full life and a weapon it lacks), and "BODIES", which shows every
    // player's body as "BODY <name> <x> <y> <z> <life>
    // <weapon> <clip>" (or "BODY <name> none"), then "BODIES END"; "HAS
    // <weapon name>" shows "HAS <weapon name> 1" when the local body holds
    // that weapon (else 0); "SERVERS" shows the rows the server list's
    // screen lists, in its order, as "SERVER <port> <ping> <name>", then
    // "SERVERS END"; "POPUP" shows
    // "POPUP 1" while a popup is open (else 0); "HEARD
    // <message name>" shows "HEARD <name> <count received>"; "CAPTURES"
    // shows the teams' flag captures as "CAPTURES <red> <blue>"; "CAMERA"
    // the player's camera as "CAMERA <mode> <x> <y> <z>";
    // "SCOREBOARD" shows the texts of the scoreboard as last drawn,
    // "SCOREBOARD <text> | <text> | ...", or "SCOREBOARD none" when it is
    // not on the screen.
    void command(const std::string &line);
    // Console lines come as "CON: ...", state changes as
    // "STATE <game state> <level file>".
    output out;
    pid_t pid = -1;
    uint16_t port = 0; // the game's own
    std::string root() const { return root_.path(); }

  private:
    temp_dir root_{"netgame_client"};
    temp_dir runtime_{"netgame_client_run"};
    int cmd_ = -1;
};

// A join request as the sample tables make it, from the server's root: what
// a peer made of the transport alone sends to join a real server.
join_request_fields join_request_for(const std::string &root, const std::string &name);

// A player made of the transport alone that plays as an honest client
// does: once joined it asks for a body until it has one, reports it 20
// times a second walking a small circle where it came, and fires its
// weapon every shot_ms (a reload asked after each clip of 12). At the end
// of a round it waits, and in the next level asks for the game's state
// (with the level's title from the server's information) before it plays
// on.
class sim_player {
  public:
    explicit sim_player(uint32_t local = 0) : peer(local) {}
    bool join(uint16_t server_port, const std::string &root, const std::string &name);
    // Its work at ms of the test's clock: what came, and what is due.
    void frame(int ms);
    // The bodies the server told of, by their players' net ids.
    std::map<uint8_t, entity_create_fields> bodies;
    bool alive() const { return bodies.count(peer.net_id) > 0; }
    // Net ids of the bodies the server said were killed, in order.
    std::vector<uint8_t> killed;
    // Other players' shots the server passed on.
    int shots_heard = 0;
    // Where its body is now (while it lives).
    float pos[3] = {0, 0, 0};
    int shot_ms = 500;
    bool walking = true;
    game_peer peer;

  private:
    // Waiting out the round's end; then the next level's title asked for.
    bool in_limbo_ = false, asking_title_ = false;
    int next_ask_ = 0, next_update_ = 0, next_shot_ = 0, clip_ = 0;
    uint32_t shots_ = 0;
    float home_[3] = {0, 0, 0};
};

// Ends a process: SIGTERM, then SIGKILL when it does not go within ms.
void end_process(pid_t pid, int ms = 5000);
// The processor time a process has had so far (user and system), in
// seconds; -1 when it cannot be read.
double cpu_seconds(pid_t pid);
// Datagrams the system dropped for want of room in the receive buffer of
// the UDP socket on that port (IPv4); -1 when there is none.
long udp_drops(uint16_t port);

constexpr int LONG_MS = 90000;

// The text shows up in the process's output after position from.
template <class P> testing::AssertionResult shows(P &p, const std::string &what, size_t from) {
    if (p.out.wait_for(what, LONG_MS, from) != std::string::npos)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "waited for: " << what << "\n---\n" << p.out.text();
}

// Asks again, a quarter second apart, until ok() holds: the answers come
// with the processes' frames. The wall-clock bound only stops a run that
// hangs.
template <class F> bool eventually(F ok, int ms = LONG_MS) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (ok()) return true;
        if (std::chrono::steady_clock::now() >= give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
}

// "info" on the server lists these clients, in any order.
testing::AssertionResult lists(dedicated_server &server, std::vector<std::string> names);

// Whether the client's body holds the weapon, as the server granted it.
bool holds_weapon(game_client &c, const std::string &weapon);

// The main menu's Multiplayer on a client at the main menu, past the
// connection question when it is asked: the multiplayer menu shows.
testing::AssertionResult open_multiplayer_menu(game_client &c);

} // namespace netgame_procs
