#pragma once

// The record a netgame entity carries for the motion another machine
// drives: plain samples the netgame fills and plays back (net_motion.h).
// The entity makes and frees it with itself, so it lives here.

#include "ysdk/math/curve.h"
#include "ysdk/math/vector.h"

#include <cstdint>

constexpr int NET_MOTION_SAMPLES = 20;
constexpr int NET_VIEW_TIMES = 16;

enum : uint32_t {
    NET_MOTION_RESET = 0x1,
    NET_MOTION_SNAP_NOW = 0x2,
};

struct net_motion {
    vector pos[NET_MOTION_SAMPLES];
    vector body[NET_MOTION_SAMPLES];
    vector view[NET_MOTION_SAMPLES];
    vector vel[NET_MOTION_SAMPLES];
    vector input[NET_MOTION_SAMPLES];
    int32_t interval[NET_MOTION_SAMPLES];
    uint16_t stamp[NET_MOTION_SAMPLES];
    int32_t count = 0;
    int32_t last_arrival = -1; // local ms
    float mean_interval = 0.0f;
    uint16_t clock = 0; // in the producing machine's clock
    int64_t last_advance_us = -1;
    uint32_t flags = NET_MOTION_RESET;
    spline curve;
    // Who the shooter saw where: ids and playback times, with the local
    // ms at which the list came.
    uint8_t view_ids[NET_VIEW_TIMES];
    uint16_t view_times[NET_VIEW_TIMES];
    int32_t view_count = 0;
    int32_t view_stamp = 0;
};

void net_motion_construct(net_motion &m);
void net_motion_reset(net_motion &m);
// A new record, constructed and reset; freed with net_motion_free.
net_motion *net_motion_create();
void net_motion_free(net_motion *m);
