// One frame of a crowd: 50 sample figures (20 bones each) walking and
// running blended, every pose advanced, evaluated, and every vertex of the
// full-detail mesh skinned, as a draw does before the device sees it.
#include "tools/characters/sample_figure.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/ca/ca_anim.h"
#include "ysdk/mesh/mesh.h"
#include "ysdk/mesh/mesh_lod.h"
#include "ysdk/yfile/yfile.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int crowd = 50;

// Setup runs once before the timed loop, and each iteration is one 1/60 s frame for the whole
// crowd, so file writing and loading stay out of the measured time.
void BM_Pose50Figures(benchmark::State &state) {
    const auto dir = std::filesystem::temp_directory_path() / "bench_pose";
    std::filesystem::create_directories(dir);
    std::string error;
    // Leaving here needs no teardown, since none of the subsystems below has been started yet.
    if (!figure_write(dir.string(), &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    yfile_init(dir.c_str(), false);
    yfile_add_path_type("", ".tga .y3c .zqa", true);
    bm_init();
    ca_init();
    base_character *c = character_load("figure");
    // A null character yields -1 for both motions, so the single check below covers a failed
    // character load as well as a missing motion.
    const int walk = c ? character_load_skeleton(c, "figure_walk", true) : -1;
    const int run = c ? character_load_skeleton(c, "figure_run", true) : -1;
    if (walk < 0 || run < 0) {
        state.SkipWithError("the figure or its motions did not load");
    } else {
        std::vector<std::unique_ptr<ca_anim_instance>> people;
        for (int i = 0; i < crowd; i++) {
            people.push_back(std::make_unique<ca_anim_instance>(c));
            ca_set_weight(people.back().get(), walk, 0.6f);
            ca_set_weight(people.back().get(), run, 0.4f);
            // Out of step with each other.
            ca_advance(people.back().get(), 0.013f * (float)i);
        }
        const mesh_lod *lod = c->first_submesh->lod_set->lods[0];
        // Sized for the largest batch and overwritten by each one in turn, so the loop allocates
        // nothing per frame.
        std::vector<vector> pos(MESH_BATCH_MAX_VERTICES), nrm(MESH_BATCH_MAX_VERTICES);
        int64_t vertices = 0;
        for (auto _ : state) {
            for (auto &p : people) {
                ca_advance(p.get(), 1.0f / 60.0f);
                ca_evaluate(p.get());
                for (const mesh_batch &b : lod->batches) {
                    // The skin data holds eight entries per vertex, so vertex 3 reads from entry
                    // 24.
                    for (int v = 0; v < b.vertex_count; v++)
                        ca_skin_vertex(p->skin, b.skin + 8 * v, b.positions[v], b.normals[v],
                                       pos[(size_t)v], nrm[(size_t)v]);
                    vertices += b.vertex_count;
                    // Makes the skinned positions count as used, so the compiler cannot drop the
                    // work that fills them.
                    benchmark::DoNotOptimize(pos.data());
                }
            }
        }
        state.counters["vertices_per_frame"] = (double)vertices / (double)state.iterations();
    }
    // Also reached when loading failed; the instances in people are already destroyed, as their
    // scope ended with the else block.
    ca_shutdown();
    mesh_cache_free_all();
    bm_close();
    yfile_shutdown();
}

} // namespace

BENCHMARK(BM_Pose50Figures)->Unit(benchmark::kMicrosecond);
