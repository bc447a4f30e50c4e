#include "../../bmpman/bm_test_root.h"
#include "../gr_fixture.h"

#include "ysdk/gr/directx/gr_d3d_render.h"
#include "ysdk/gr/directx/gr_direct3d_texture.h"

namespace {

// Blits on the null device with 256-texel sections; the quads written to
// the vertex buffer are read back.
class SectionBlit : public BmRoot {
  protected:
    temp_dir report_{"gr_test"};
    void SetUp() override {
        BmRoot::SetUp();
        plat_gfx_caps caps = gr_good_card();
        plat_gfx_null_caps(&caps);
        gr_report_into(report_);
        gr_init(640, 480, 32, GR_RENDERER_DIRECT3D, GR_WINDOW_AS_IS, nullptr, 1000.0f, 0, 0, -1);
        gr_direct3d_texture_init();
    }
    void TearDown() override {
        gr_direct3d_texture_close();
        gr_close();
        plat_gfx_null_caps(nullptr);
        // The texture formats the device chose would outlive it and steer
        // later texture tests.
        gr_direct3d_opaque_format = gr_direct3d_argb1555_format = gr_direct3d_alpha_format =
            PLAT_FMT_NONE;
        BmRoot::TearDown();
    }
    // Left and right x of the quads written since vertex `first`.
    std::vector<std::pair<float, float>> quads(int first) {
        gr_direct3d_flush_batch();
        std::vector<std::pair<float, float>> out;
        const plat_gfx_vertex *v = plat_gfx_lock_vertices(first, PLAT_LOCK_NO_OVERWRITE);
        for (int i = first; i + 4 <= gr_direct3d_vertex_cursor; i += 4, v += 4)
            out.push_back({v[0].x, v[1].x});
        plat_gfx_unlock_vertices();
        return out;
    }
};

TEST_F(SectionBlit, SourceAcrossTwoSectionsIsCutAndMirrored) {
    const bm_handle bm = bm_create(BM_FORMAT_565, 300, 16);
    ASSERT_EQ(gr_direct3d_get_section_count(bm), 2);
    // From column 250: 60 asked for, 50 left in the bitmap, drawn 50 wide.
    int first = gr_direct3d_vertex_cursor;
    gr_direct3d_bitmap(bm, 0, 0, 50, 16, 250, 0, 60, 16, false, false, gr_mode_bitmap_point);
    auto q = quads(first);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_FLOAT_EQ(q[0].first, -0.5f);
    EXPECT_FLOAT_EQ(q[0].second, 5.5f);
    EXPECT_FLOAT_EQ(q[1].first, 5.5f);
    EXPECT_FLOAT_EQ(q[1].second, 49.5f);

    first = gr_direct3d_vertex_cursor;
    gr_direct3d_bitmap(bm, 0, 0, 50, 16, 250, 0, 60, 16, true, false, gr_mode_bitmap_point);
    q = quads(first);
    ASSERT_EQ(q.size(), 2u);
    // The first section's six columns land on the right, read backwards.
    EXPECT_FLOAT_EQ(q[0].first, 43.5f);
    EXPECT_FLOAT_EQ(q[0].second, 49.5f);
    EXPECT_FLOAT_EQ(q[1].first, -0.5f);
    EXPECT_FLOAT_EQ(q[1].second, 43.5f);

    // A source that misses the second section draws one quad.
    first = gr_direct3d_vertex_cursor;
    gr_direct3d_bitmap(bm, 0, 0, 10, 16, 0, 0, 10, 16, false, false, gr_mode_bitmap_point);
    EXPECT_EQ(quads(first).size(), 1u);
}

} // namespace
