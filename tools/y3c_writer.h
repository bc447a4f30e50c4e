#pragma once

// Writes characters (.y3c): the static-mesh header with its own magic, a
// BONE chunk (count, then per bone a 24-byte name, a quaternion, a position
// and the parent index), collision spheres and one submesh.

#include "ysdk/math/quat.h"
#include "ysdk/math/vector.h"

#include <cstdint>
#include <string>
#include <vector>

struct y3c_bone {
    std::string name;
    quat q = {0, 0, 0, 1}; // written as four floats, as given
    vector pos = {0, 0, 0};
    int parent = -1;
};

// The body of a BONE chunk; count -1 writes the bones' number.
std::vector<uint8_t> y3c_bone_body(const std::vector<y3c_bone> &bones, int count = -1);
