#pragma once

// A UDP port nobody holds now, for a server a test starts: tests run in
// parallel, and two servers on one port would refuse each other.

#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

inline std::string free_udp_port() {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    socklen_t len = sizeof sa;
    int port = 0;
    if (s >= 0 && bind(s, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr *>(&sa), &len) == 0)
        port = ntohs(sa.sin_port);
    if (s >= 0) close(s);
    return std::to_string(port);
}
