#include "platform/gfx/plat_gfx.h"
#include "platform/gfx/plat_gfx_window.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class GlDevice : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(plat_gfx_private_window_open(64, 48));
        plat_gfx_params p{64, 48, true, false, PLAT_FMT_XRGB8888};
        ASSERT_TRUE(plat_gfx_create(PLAT_GFX_GL, p));
    }
    void TearDown() override { plat_gfx_private_window_close(); }

    uint32_t pixel(int x, int y, bool shown = false)
    {
        uint8_t px[4];
        EXPECT_TRUE(shown ? plat_gfx_read_shown(x, y, 1, 1, px) : plat_gfx_read_frame(x, y, 1, 1, px));
        return (uint32_t)px[2] << 16 | px[1] << 8 | px[0];
    }
};

TEST_F(GlDevice, ClearsOnlyTheRectangleAndReadsRowsTopDown)
{
    plat_gfx_clear(0, 0, 64, 48, PLAT_CLEAR_COLOR, 0xFF000000, 0);
    plat_gfx_clear(2, 3, 5, 4, PLAT_CLEAR_COLOR, 0xFF112233, 0);
    EXPECT_EQ(pixel(2, 3), 0x112233u);
    EXPECT_EQ(pixel(4, 3), 0x112233u);
    EXPECT_EQ(pixel(5, 3), 0u);
    EXPECT_EQ(pixel(2, 4), 0u);
    EXPECT_EQ(pixel(1, 3), 0u);
    EXPECT_EQ(pixel(2, 2), 0u);
}

TEST_F(GlDevice, GammaRampShowsInThePictureButNotInTheFrame)
{
    uint16_t ramp[256];
    for (int i = 0; i < 256; i++)
        ramp[i] = (uint16_t)((255 - i) << 8);
    plat_gfx_set_gamma_ramp(ramp, ramp, ramp);
    plat_gfx_clear(0, 0, 64, 48, PLAT_CLEAR_COLOR, 0xFF102030, 0);
    plat_gfx_present();
    EXPECT_EQ(pixel(10, 10), 0x102030u);
    EXPECT_EQ(pixel(10, 10, true), 0xEFDFCFu);
}

} // namespace
