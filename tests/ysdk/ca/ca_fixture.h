#pragma once

// A private root for character and motion files, and a fresh character
// table and motion cache per test.

#include "tests/ysdk/geom/mesh_fixture.h"
#include "tools/zqa_writer.h"
#include "ysdk/ca/ca_anim.h"

#include <cstring>
#include <string>
#include <vector>

class CaRoot : public MeshRoot {
  protected:
    void SetUp() override {
        MeshRoot::SetUp();
        ca_init();
    }
    void TearDown() override {
        ca_shutdown();
        MeshRoot::TearDown();
    }
    void put_motion(const std::string &name, const zqa_motion &m) { put_bytes(name, zqa_build(m)); }

    // A character of bones with these parents (names "b0", "b1", ...),
    // every base matrix the identity, made in the table's first free slot.
    base_character *skeleton(const std::vector<int> &parents, const char *name = "figure") {
        base_character *c = nullptr;
        for (int i = 0; i < MAX_BASE_CHARACTERS && !c; i++)
            if (!(character_get(i)->flags & CHARACTER_USED)) c = character_get(i);
        std::snprintf(c->name, sizeof c->name, "%s", name);
        c->flags = CHARACTER_USED;
        c->bone_count = (int)parents.size();
        for (int i = 0; i < c->bone_count; i++) {
            std::snprintf(c->bones[i].name, sizeof c->bones[i].name, "b%d", i);
            matrix43_identity(c->bones[i].base);
            c->bones[i].parent = parents[(size_t)i];
        }
        character_order_bones(*c);
        return c;
    }
};

// A motion of n bones that turns bone `bone` about y from 0 to `degrees`
// over [start, end]; the other bones hold the identity.
inline zqa_motion turning_motion(int n, int bone, float degrees, int start = 0, int end = 4800) {
    zqa_motion m;
    m.start = start;
    m.end = end;
    for (int b = 0; b < n; b++)
        m.tracks.push_back(zqa_still_track(identity_quat));
    const float half = degrees * 3.14159265f / 360.0f;
    zqa_track &t = m.tracks[(size_t)bone];
    t.rot = {{start, identity_quat, 0, 0}, {end, {0, std::sin(half), 0, std::cos(half)}, 0, 0}};
    return m;
}

// The angle of the turn about y that made the matrix, as turning_motion
// counts it.
inline float turn_degrees(const matrix &m) {
    return std::atan2(-m.fvec.x, m.fvec.z) * 180.0f / 3.14159265f;
}
