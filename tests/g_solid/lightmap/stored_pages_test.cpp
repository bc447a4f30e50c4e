// Lightmap pages stored in a level file reach their bitmaps with no channel
// below 4 of 31, and a face's lightmap colour is read back from them.
#include "lightmap_fixture.h"

#include "g_solid/solid_file.h"
#include "tools/level_writer.h"
#include "ysdk/gr/gr_mode.h"
#include "ysdk/yfile/yfile_record.h"
#include "ysdk/yfile/yfile_stream.h"

namespace {

using StoredPages = LightmapFixture;

TEST_F(StoredPages, TexelsOfOldPagesReachTheBitmapAtLeastAtFour) {
    // White, black and a channel of 20 of 31 (167 once widened).
    zql_page page{3, 1, {0xFF, 0x7F, 0x00, 0x00, 20 << 10 & 0xFF, 20 << 10 >> 8}};
    zql_bytes body = zql_pages_body({page});
    yfile_stream s;
    yfile_stream_init_memory(s, body.data(), (int)body.size(), "test");
    yfile_stream_set_version(s, 127);
    ASSERT_TRUE(g_lightmap_read_pages(s)) << yrec_error();
    const g_lightmap_page *p = g_lightmap_get_page(0);
    ASSERT_NE(p, nullptr);
    ASSERT_GE(p->bitmap, 0);
    // Without the double-strength mode the bytes were brightened first.
    const bool doubled = !gr_mode_supported(gr_mode_make(5, 2, 3, 3, 4, 0));
    EXPECT_EQ(texel(p, 0, 0), packed({255, 255, 255}));
    EXPECT_EQ(texel(p, 1, 0), 0x8000 | 4 << 10 | 4 << 5 | 4);
    EXPECT_EQ(p->rgb[6], doubled ? 255 : 167);
    EXPECT_EQ(texel(p, 2, 0) >> 10 & 31, doubled ? 31 : 20);
    EXPECT_EQ(texel(p, 2, 0) & 31, 4);
}

} // namespace
