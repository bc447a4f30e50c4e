#include "gamesrc/entity/net_motion_record.h"

void net_motion_construct(net_motion &m) {
    m = net_motion{};
    spline_ctor(m.curve);
}

void net_motion_reset(net_motion &m) {
    m.last_arrival = -1;
    m.count = 0;
    m.mean_interval = 0.0f;
    m.view_count = 0;
    m.flags = NET_MOTION_RESET;
    m.last_advance_us = -1;
}

net_motion *net_motion_create() {
    auto *m = new net_motion;
    net_motion_construct(*m);
    net_motion_reset(*m);
    return m;
}

void net_motion_free(net_motion *m) {
    delete m;
}
