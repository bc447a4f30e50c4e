#pragma once

// Game messages written and read byte for byte from their layouts, for tests,
// benchmarks and fuzz seeds, and a client made of the transport alone that
// joins a server the way the game does (join request, reliable connection,
// state request, in-game notice) and answers its pings.

#include "tools/net_loopback.h"
#include "tools/net_packets.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// {type, length, payload}; length_field < 0 writes the payload's length.
net_bytes game_msg(uint8_t type, const net_bytes &payload = {}, int length_field = -1);
void put_game_str(net_bytes &b, const std::string &s);

struct join_request_fields {
    uint8_t version = 13;
    std::string name = "Tester";
    uint32_t entity_class = 0;
    std::string password;
    uint32_t tables_size = 0;
    uint32_t tables_checksum = 0;
    uint32_t rate = 2600;
    // The server's value for the sender's address, brought back after the
    // fields (the server asked for it with a join_deny of reason 9).
    std::optional<uint32_t> value;
};
net_bytes join_request_msg(const join_request_fields &f);
// A join_deny payload asking for the request again with a value: true and
// the value; false for a refusal.
bool read_join_ask_again(const net_bytes &deny_payload, uint32_t *value);
net_bytes left_game_msg(uint8_t net_id, uint8_t reason);
net_bytes name_change_msg(uint8_t net_id, const std::string &name);
net_bytes state_info_req_msg(const std::string &title);
net_bytes client_in_game_msg(uint8_t net_id);
// {sender net id (255 the server), mode (0 all, 1 team), text}.
net_bytes chat_line_msg(uint8_t sender, uint8_t mode, const std::string &text);
net_bytes rcon_request_msg(const std::string &password);
net_bytes rcon_msg(const std::string &line);

struct game_msg_in {
    uint8_t type = 0;
    net_bytes payload;
    bool reliable = false;
};
// Splits a buffer into whole messages (what is cut short is left out).
std::vector<game_msg_in> split_game_msgs(const uint8_t *data, int length, bool reliable);

// A payload read field by field; reads past the end give zero and set bad.
struct game_payload_reader {
    const net_bytes &b;
    size_t at = 0;
    bool bad = false;
    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    float f32();
    std::string str();
};

struct join_accept_fields {
    std::string level;
    uint32_t checksum = 0, game_type = 0, flags = 0;
    float level_time = 0, limit_end = 0, extra = 0;
    uint8_t net_id = 255;
    uint32_t player_flags = 0;
};
bool read_join_accept(const net_bytes &payload, join_accept_fields &out);

struct game_info_fields {
    uint8_t version = 0;
    std::string server_name;
    uint8_t game_type = 0, players = 0, max_players = 0;
    std::string level_title, reserved;
    uint8_t flags = 0;
};
bool read_game_info(const net_bytes &payload, game_info_fields &out);

// A client on an endpoint of its own (on a free port, of a loopback
// address of its own when given one). Its calls select its endpoint and
// give the one selected before back.
class game_peer {
  public:
    explicit game_peer(uint32_t local = 0);
    ~game_peer();
    game_peer(const game_peer &) = delete;
    game_peer &operator=(const game_peer &) = delete;

    net_endpoint *e = nullptr;
    uint16_t port = 0;
    net_addr server;
    int socket = -1;
    uint8_t net_id = 255;
    std::string level_title; // from the server's information, for the state request
    std::vector<game_msg_in> inbox;

    // A datagram of game messages on the game channel to the server.
    void send_raw(const net_bytes &messages);
    // Game messages in one reliable packet.
    void send_reliable(const net_bytes &messages);
    // The reliable layer's work, then every arrived message into the inbox;
    // pings are answered at once.
    void work();
    // Makes the reliable connection (blocking; the sleep hook of the clock
    // runs meanwhile).
    bool connect();
    // The first message of a type in the inbox, taken out; false when none.
    bool take(uint8_t type, game_msg_in *out = nullptr);
    // Sends a join request and waits for the acceptance, pumping run() (the
    // server's work) between its own, and asks again with the value of its
    // address when the server wants it; then connects, asks for the state
    // and says it is in the game. The reason of a refusal in *deny_reason.
    bool join(const join_request_fields &f, void (*run)(), int limit_ms,
              int *deny_reason = nullptr);
    // The join's first step alone: the request until it is accepted
    // (false when refused or after limit_ms), asked a second at most apart;
    // f takes the value the server asked for.
    bool request_join(join_request_fields &f, void (*run)(), int limit_ms,
                      join_accept_fields *accepted, int *deny_reason = nullptr);

  private:
    net_endpoint *was_ = nullptr;
    void select();
    void unselect();
};
