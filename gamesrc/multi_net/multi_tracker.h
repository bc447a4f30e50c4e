#pragma once

// The game tracker client: a server of an internet game announces itself
// with heartbeats, and the server list asks for the servers' addresses. Its
// records travel on network channel 2.

#include "ysdk/net/bxnet.h"

#include <cstdint>

constexpr uint16_t MULTI_TRACKER_PORT = 18411;
// The tracker asked when neither "-trackerip" nor the registry's
// "GameTracker" names one. No tracker runs there: set either to use one.
constexpr const char *MULTI_TRACKER_DEFAULT_HOST = "tracker.tarnwell.invalid";
constexpr int MULTI_TRACKER_LOOKUP_MS = 4000;
constexpr int MULTI_TRACKER_MAX_ADDRESSES = 500;
constexpr int MULTI_TRACKER_RECORD_SIZE = 10;
constexpr uint8_t MULTI_TRACKER_PROTOCOL = 6;

enum multi_tracker_record : uint16_t {
    TRACKER_ACK = 0,
    TRACKER_LIST_ACK = 1,
    TRACKER_SERVER_STOP = 3,
    TRACKER_HEARTBEAT = 4,
    TRACKER_LIST_REQUEST = 5,
    TRACKER_LIST_PART = 6,
    TRACKER_LIST_END = 7,
};

// 1 once the tracker's address is known, 0 when it cannot be resolved.
int multi_tracker_init();
void multi_tracker_start_heartbeat();
void multi_tracker_do_frame();
void multi_tracker_request_list();
// 1 with the next address (and the list's value); 0 while the request runs;
// -1 when the list is empty and nothing is asked; -2 once after a request
// timed out; -3 before init. *value is 0xFFFFFFFF unless an address is given.
int multi_tracker_next_address(net_addr *out, uint32_t *value);
// 1 before init, else 0: sends the stop notice, or runs the frame while one
// is pending.
int multi_tracker_server_stop();
void multi_tracker_reset_list();

// Back to the state before init; tests run the client again from scratch.
void multi_tracker_forget();
// The tracker's port; tests move it so that parallel runs do not meet.
void multi_tracker_set_port(uint16_t port);
// The tracker's address once known.
net_addr multi_tracker_address();
