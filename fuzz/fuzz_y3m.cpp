// A static mesh file as the game takes it, through a mesh handle: the
// queries that walk what it read, then vertex colours lit into a level's
// shared buffer after another object's block of odd size, and the mesh drawn
// with them on the null device.
#include "fuzz/fuzz_common.h"

#include "tools/meshes/sample_meshes.h"
#include "tools/y3m_writer.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/mesh/mesh.h"
#include "ysdk/geom/mesh_collide.h"
#include "ysdk/geom/mesh_render.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/yfile/yfile.h"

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
        fuzz_start_null_device();
        return true;
    }();
    (void)ready;
    fuzz_put_file("fuzz.y3m", data, size);
    yfile_add_path_type("", ".y3m", true);
    ymesh *handle = ymesh_create_static("fuzz.y3m");
    if (!handle) {
        mesh_cache_free_all();
        return 0;
    }
    const static_mesh *m = static_cast<const static_mesh *>(ymesh_get_instance(handle));
    vector centre, lo, hi;
    float radius;
    mesh_get_bsphere(m, &centre, &radius);
    mesh_get_bbox(m, &lo, &hi);
    mesh_find_prop(m, "a");
    for (float r : {0.0f, 0.3f}) {
        mesh_query q;
        q.start = {-3, -2, -4};
        q.delta = {6, 4, 8};
        q.radius = r;
        mesh_hit hit;
        mesh_collide(m, &q, &hit, true);
    }
    const vector at = {0, 0, 5};
    std::vector<uint8_t> colours(1 + static_cast<size_t>(ymesh_vertex_color_size(handle)));
    uint8_t *block = colours.data() + 1;
    fuzz_frame_start();
    if (ymesh_light_vertex_colors(handle, nullptr, at, identity_matrix, block)) {
        ymesh_render_info info;
        info.vertex_colors = block;
        ymesh_render_ex(handle, -1, at, identity_matrix, info);
    }
    fuzz_frame_end();
    ymesh_free(handle);
    mesh_cache_free_all();
    return 0;
}
