// A static mesh file as the mesh reader takes it, then the queries that walk
// what it read.
#include "fuzz/fuzz_common.h"

#include "tools/meshes/sample_meshes.h"
#include "tools/y3m_writer.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/geom/mesh.h"
#include "ysdk/geom/mesh_collide.h"

#include <cstdint>
#include <vector>

std::vector<std::vector<uint8_t>> fuzz_seeds() {
    std::vector<std::vector<uint8_t>> seeds;
    for (const auto &[name, file] : sample_mesh_set())
        seeds.push_back(y3m_build(file));
    // Two levels with morph maps and duplicates, a DUMB chunk and one unknown.
    y3m_submesh s = y3m_simple_submesh("ball", {y3m_sphere_batch({0, 0, 0}, 1, 4, 6, 0)}, "a.tga");
    s.set.lods.push_back(s.set.lods[0]);
    s.set.lods[0].flags |= 0x1;
    s.set.distances = {0, 10};
    y3m_file f = y3m_file_of({s}, {{"head", 0, {0, 1, 0}, 0.5f}});
    f.chunks.insert(f.chunks.begin(), y3m_chunk{y3m_fourcc("DUMB"), {}, 0});
    f.chunks.push_back({y3m_fourcc("XTRA"), {1, 2, 3}, -1});
    seeds.push_back(y3m_build(f));
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = [] {
        bm_init();
        return true;
    }();
    (void)ready;
    static_mesh m;
    if (mesh_read_memory(m, data, static_cast<int>(size), "fuzz.y3m") != 0) return 0;
    vector centre, lo, hi;
    float radius;
    mesh_get_bsphere(&m, &centre, &radius);
    mesh_get_bbox(&m, &lo, &hi);
    mesh_find_prop(&m, "a");
    for (float r : {0.0f, 0.3f}) {
        mesh_query q;
        q.start = {-3, -2, -4};
        q.delta = {6, 4, 8};
        q.radius = r;
        mesh_hit hit;
        mesh_collide(&m, &q, &hit, true);
    }
    return 0;
}
