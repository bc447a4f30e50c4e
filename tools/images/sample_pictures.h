#pragma once

// The sample content's pictures, drawn by code: each is a complete image
// file under the name the game loads it by.

#include <cstdint>
#include <string>
#include <vector>

struct sample_picture {
    std::string name;
    std::vector<uint8_t> bytes;
};

std::vector<sample_picture> sample_pictures();
// The animated ones (.ybm).
std::vector<sample_picture> sample_animations();
// Pale glass of the given alpha with faint streaks, 64 x 64, tiling without
// a seam: windows and the shards they break into.
std::vector<uint8_t> sample_glass_picture(int alpha);
