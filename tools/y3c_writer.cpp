/*
 * Adds a skeleton and skin weights to what the static-mesh writer makes. y3c_file_of takes a
 * finished y3m_file, changes its magic and puts the bone chunk first. The batch helpers and
 * y3c_fit_set change a submesh's data, so they must run before y3c_file_of turns it into bytes.
 */
#include "tools/y3c_writer.h"

#include "tools/byte_builder.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

std::vector<uint8_t> y3c_bone_body(const std::vector<y3c_bone> &bones, int count) {
    byte_builder o;
    o.i32(byte_pick(count, (int)bones.size()));
    for (const y3c_bone &bone : bones) {
        o.field(bone.name, 24);
        for (float v : {bone.q.x, bone.q.y, bone.q.z, bone.q.w, bone.pos.x, bone.pos.y, bone.pos.z})
            o.f32(v);
        o.i32(bone.parent);
    }
    return o.b;
}

y3m_chunk y3c_bone_chunk(const std::vector<y3c_bone> &bones) {
    return {y3m_fourcc("BONE"), y3c_bone_body(bones), -1};
}

y3m_file y3c_file_of(const std::vector<y3c_bone> &bones, const y3m_submesh &sub,
                     const std::vector<y3m_csphere> &spheres) {
    y3m_file f = y3m_file_of({sub}, spheres);
    f.magic = y3m_fourcc("ZQCM");
    // The header counts were set from the submesh and the spheres, so the added chunk does not
    // change them.
    f.chunks.insert(f.chunks.begin(), y3c_bone_chunk(bones));
    return f;
}

void y3c_skin_to_bone(y3m_batch &b, int bone) {
    // The number of positions sets the number of skin records, so the positions must be in place
    // before this call.
    b.skin.clear();
    // 255 + 1 = 256 of 256: the whole vertex follows the bone.
    for (size_t i = 0; i < b.positions.size(); i++)
        b.skin.insert(b.skin.end(), {255, 1, 0, 0, (uint8_t)bone, (uint8_t)bone, 0, 0});
}

void y3c_append_batch(y3m_batch &to, const y3m_batch &from) {
    // Taken before the positions are appended, as it is the index of the first new vertex. With 4
    // vertices already there, triangle 0, 1, 2 becomes 4, 5, 6; the fourth element holds flags and
    // is not shifted.
    const auto base = (uint16_t)to.positions.size();
    to.positions.insert(to.positions.end(), from.positions.begin(), from.positions.end());
    to.normals.insert(to.normals.end(), from.normals.begin(), from.normals.end());
    to.uvs.insert(to.uvs.end(), from.uvs.begin(), from.uvs.end());
    to.duplicates.insert(to.duplicates.end(), from.duplicates.begin(), from.duplicates.end());
    to.skin.insert(to.skin.end(), from.skin.begin(), from.skin.end());
    for (std::array<uint16_t, 4> t : from.triangles) {
        for (int k = 0; k < 3; k++)
            t[k] = (uint16_t)(t[k] + base);
        to.triangles.push_back(t);
    }
}

void y3c_fit_set(y3m_lod_set &set) {
    vector lo = {FLT_MAX, FLT_MAX, FLT_MAX}, hi = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    set.centre = {0, 0, 0};
    set.radius = 0.0f;
    for (const y3m_lod &lod : set.lods)
        for (const y3m_batch &b : lod.batches)
            for (const vector &p : b.positions) {
                for (int k = 0; k < 3; k++) {
                    lo[k] = std::min(lo[k], p[k]);
                    hi[k] = std::max(hi[k], p[k]);
                }
                // Measured from the origin, not from the middle of the box: a vertex at (3, 4, 0)
                // asks for a radius of 5.
                set.radius = std::max(set.radius, std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z));
            }
    // Without a vertex the bounds are still reversed, and the box keeps its old values while
    // centre and radius are already 0.
    if (lo.x > hi.x) return;
    set.box_min = lo;
    set.box_max = hi;
}
