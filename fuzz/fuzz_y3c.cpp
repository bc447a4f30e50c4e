// A character file as the character reader takes it, then a pose evaluated
// over every attachment point and the skinned mesh collided with. A
// material without a texture ends the program by design (exit 1).
#include "fuzz/fuzz_common.h"

#include "tools/characters/sample_figure.h"
#include "tools/y3c_writer.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/ca/ca_anim.h"
#include "ysdk/geom/mesh_collide.h"

#include <cstdint>
#include <vector>

std::vector<std::vector<uint8_t>> fuzz_seeds() {
    // The figure; and one with a WAIT chunk, a prop point on a far bone and
    // a second skeleton.
    y3m_file f = figure_file();
    f.chunks.insert(f.chunks.begin(), y3m_chunk{y3m_fourcc("WAIT"), {}, 0});
    f.chunks.push_back(y3c_bone_chunk({{"extra", {0, 0, 0, 1}, {0, 1, 0}, -1}}));
    f.prop_count = 2;
    return {y3m_build(figure_file()), y3m_build(f)};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = [] {
        bm_init();
        ca_init();
        return true;
    }();
    (void)ready;
    character_table_init();
    base_character *c = character_get(0);
    if (!character_read(*c, data, static_cast<int>(size), "fuzz.y3c")) {
        character_table_init();
        return 0;
    }
    c->flags |= CHARACTER_USED;
    {
        ca_anim_instance a(c);
        a.stamp++;
        for (int i = -1; i <= character_attach_count(c); i++)
            ca_get_bone_matrix(&a, i);
        ca_evaluate(&a);
        for (float r : {0.0f, 0.3f}) {
            mesh_query q;
            q.start = {-3, -2, -4};
            q.delta = {6, 4, 8};
            q.radius = r;
            mesh_hit hit;
            character_collide(c->first_submesh->lod_set, &a, &q, &hit, true);
        }
    }
    character_table_init();
    return 0;
}
