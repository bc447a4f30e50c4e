#pragma once

// Writes characters (.y3c): the static-mesh header with the magic "ZQCM",
// a BONE chunk (count, then per bone a 24-byte name, a quaternion, a
// position and the parent index), one submesh and collision spheres. The
// submesh and sphere chunks are the static-mesh writer's.

#include "tools/y3m_writer.h"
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
y3m_chunk y3c_bone_chunk(const std::vector<y3c_bone> &bones);
// A valid character: bones, the submesh, then the spheres.
y3m_file y3c_file_of(const std::vector<y3c_bone> &bones, const y3m_submesh &sub,
                     const std::vector<y3m_csphere> &spheres = {});

// Skin bytes that give each vertex of the batch wholly to one bone.
void y3c_skin_to_bone(y3m_batch &b, int bone);
// Appends a batch's vertices, triangles and skin to another of the same
// texture slot.
void y3c_append_batch(y3m_batch &to, const y3m_batch &from);
// Bounds of a character's set around the mesh origin, which the skeleton's
// space shares: centre (0, 0, 0), the radius of the farthest vertex, the box.
void y3c_fit_set(y3m_lod_set &set);
