#pragma once

#include "ysdk/sound/snd.h"

#include <cstdint>
#include <vector>

// The sounds started since the last look, by each instance's play count.
struct sounds_heard {
    uint32_t counts[SND_MAX_INSTANCES] = {};

    std::vector<int> operator()() {
        std::vector<int> out;
        for (int i = 0; i < SND_MAX_INSTANCES; i++) {
            const snd_instance *in = snd_get_instance(i);
            if (in->play_count != counts[i]) out.push_back(in->sound);
            counts[i] = in->play_count;
        }
        return out;
    }
};
