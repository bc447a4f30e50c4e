/*
 * Draws primitives on a GL screen and checks the resulting pixels: coverage and clipping, colour
 * interpolation, blending, alpha and depth tests, fog, gamma and screen reads. Most tests compare
 * with colours worked out by hand. The last one uses a small software model instead: it reads back
 * the render and texture states recorded for a mode, runs them through the texture stages, the
 * tests and the blend, and expects the frame to agree. Depth is reversed throughout, so a larger
 * rhw is nearer and a cleared buffer holds 0.
 */
#include "gr_fixture.h"

#include <algorithm>
#include <vector>

namespace {

// Packs the channels as 0xRRGGBB, the form in which px() answers.
uint32_t rgb(int r, int g, int b) {
    return (uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)b;
}

class Draw : public GlScreen {
  protected:
    // A screen quad at the given reciprocal depth in the current colour.
    void quad(float x1, float y1, float x2, float y2, float rhw, gr_mode mode, float view_z = 0) {
        // The vertex colours stay zero and do not matter: quad passes no vertex-colour flag to
        // gr_tmap, so the current colour applies.
        gr_vertex v[4] = {};
        const float xs[4] = {x1, x2, x2, x1}, ys[4] = {y1, y1, y2, y2};
        gr_vertex *p[4];
        for (int i = 0; i < 4; i++) {
            v[i].sx = xs[i];
            v[i].sy = ys[i];
            // The two depths are independent: rhw decides the depth test, while z feeds only the
            // fog.
            v[i].rhw = rhw;
            v[i].z = view_z;
            p[i] = &v[i];
        }
        // Unbinding both textures leaves the colour as the only input.
        gr_set_bitmap(-1, -1);
        gr_tmap(4, p, 0, mode);
    }
};

TEST_F(Draw, RectanglesCoverTheirPixelsInsideTheClip) {
    background(0, 0, 0);
    gr_set_color(200, 100, 50, 255);
    // Columns 10 to 14 and rows 10 to 12: the far edges are exclusive.
    gr_rect(10, 10, 5, 3, gr_mode_flat);
    EXPECT_EQ(px(10, 10), rgb(200, 100, 50));
    EXPECT_EQ(px(14, 12), rgb(200, 100, 50));
    EXPECT_EQ(px(15, 10), 0u);
    EXPECT_EQ(px(9, 10), 0u);
    EXPECT_EQ(px(10, 13), 0u);
    EXPECT_EQ(px(10, 9), 0u);

    // Zero and negative widths reach back from x.
    gr_rect(30, 30, 0, 1, gr_mode_flat);
    EXPECT_EQ(px(30, 30), rgb(200, 100, 50));
    EXPECT_EQ(px(31, 30), rgb(200, 100, 50));
    EXPECT_EQ(px(32, 30), 0u);
    EXPECT_EQ(px(29, 30), 0u);
    gr_rect(40, 40, -3, 1, gr_mode_flat);
    EXPECT_EQ(px(38, 40), rgb(200, 100, 50));
    EXPECT_EQ(px(40, 40), rgb(200, 100, 50));
    EXPECT_EQ(px(37, 40), 0u);
    EXPECT_EQ(px(41, 40), 0u);

    // The clip both moves the origin and limits the rectangle.
    background(0, 0, 0);
    gr_set_clip(20, 20, 10, 10);
    gr_set_color(0, 255, 0, 255);
    // The origin makes -5 into screen 15, and the clip then cuts the rectangle to 20 to 29 both
    // ways.
    gr_rect(-5, -5, 100, 100, gr_mode_flat);
    EXPECT_EQ(px(20, 20), rgb(0, 255, 0));
    EXPECT_EQ(px(29, 29), rgb(0, 255, 0));
    EXPECT_EQ(px(19, 20), 0u);
    EXPECT_EQ(px(30, 25), 0u);
    EXPECT_EQ(px(25, 30), 0u);
    // gr_clear fills the clip rectangle only.
    gr_set_clip(2, 3, 4, 5);
    gr_set_color(9, 8, 7, 255);
    gr_clear();
    EXPECT_EQ(px(2, 3), rgb(9, 8, 7));
    EXPECT_EQ(px(5, 7), rgb(9, 8, 7));
    EXPECT_EQ(px(6, 7), 0u);
    EXPECT_EQ(px(5, 8), 0u);
}

TEST_F(Draw, LinesReachTheirLastPixelAndStayInTheClip) {
    background(0, 0, 0);
    gr_set_color(255, 255, 255, 255);
    // Unlike rectangles, lines include their end point: rows 5 to 20 are sixteen pixels.
    gr_line(10, 5, 10, 20, gr_mode_flat);
    for (int y = 5; y <= 20; y++)
        EXPECT_EQ(px(10, y), 0xFFFFFFu) << y;
    EXPECT_EQ(px(10, 4), 0u);
    EXPECT_EQ(px(10, 21), 0u);
    gr_line(3, 7, 20, 7, gr_mode_flat);
    for (int x = 3; x <= 20; x++)
        EXPECT_EQ(px(x, 7), 0xFFFFFFu) << x;
    EXPECT_EQ(px(2, 7), 0u);
    EXPECT_EQ(px(21, 7), 0u);
    // Drawn right to left the half pixel still goes to the right end.
    gr_line(20, 9, 3, 9, gr_mode_flat);
    EXPECT_EQ(px(20, 9), 0xFFFFFFu);
    EXPECT_EQ(px(21, 9), 0u);

    background(0, 0, 0);
    gr_set_clip(30, 10, 10, 10);
    gr_set_color(255, 0, 0, 255);
    // In screen terms this runs from x 10 to 80 at y 15, and the clip keeps 30 to 39.
    gr_line(-20, 5, 50, 5, gr_mode_flat);
    EXPECT_EQ(px(30, 15), rgb(255, 0, 0));
    EXPECT_EQ(px(39, 15), rgb(255, 0, 0));
    EXPECT_EQ(px(29, 15), 0u);
    EXPECT_EQ(px(40, 15), 0u);
    uint64_t draws = plat_gfx_draw_call_count();
    gr_line(-20, 50, -10, 60, gr_mode_flat); // wholly outside
    EXPECT_EQ(plat_gfx_draw_call_count(), draws);

    // The outline: four edges, nothing inside.
    background(0, 0, 0);
    gr_set_color(0, 0, 255, 255);
    // The size counts the outline itself: 6 x 4 from (5, 5) ends at column 10 and row 8.
    gr_rect_float(5, 5, 6, 4);
    for (int x = 5; x <= 10; x++) {
        EXPECT_EQ(px(x, 5), rgb(0, 0, 255)) << x;
        EXPECT_EQ(px(x, 8), rgb(0, 0, 255)) << x;
    }
    EXPECT_EQ(px(5, 7), rgb(0, 0, 255));
    EXPECT_EQ(px(10, 7), rgb(0, 0, 255));
    EXPECT_EQ(px(7, 7), 0u);
    EXPECT_EQ(px(11, 6), 0u);
}

TEST_F(Draw, GradientsInterpolateVertexColoursThroughTheGammaTable) {
    background(0, 0, 0);
    gr_vertex v[4] = {};
    const float xs[4] = {0, 64, 64, 0}, ys[4] = {0, 0, 48, 48};
    gr_vertex *p[4];
    for (int i = 0; i < 4; i++) {
        v[i].sx = xs[i];
        v[i].sy = ys[i];
        v[i].rhw = 1;
        v[i].a = 255;
        (i == 0 || i == 3 ? v[i].r : v[i].b) = 255;
        p[i] = &v[i];
    }
    // With a black current colour, whatever shows up must have come from the vertices.
    gr_set_color(0, 0, 0, 255);
    gr_tmap(4, p, GR_TMAP_RGB | GR_TMAP_ALPHA, gr_mode_flat);
    uint32_t left = px(0, 20), mid = px(32, 20), right = px(63, 20);
    EXPECT_GE(channel(left, 16), 250);
    EXPECT_LE(channel(left, 0), 5);
    EXPECT_GE(channel(right, 0), 250);
    EXPECT_NEAR(channel(mid, 16), 127, 4);
    EXPECT_NEAR(channel(mid, 0), 128, 4);
    // Red may stay level from one pixel to the next but must never rise towards the right.
    for (int x = 1; x < 64; x++)
        EXPECT_LE(channel(px(x, 20), 16), channel(px(x - 1, 20), 16));

    // Per-vertex colours go through the gamma table in software.
    gr_set_gamma(2.2f);
    for (auto &q : v)
        q.r = q.g = q.b = 128;
    // All vertices hold 128, so the result is flat and shows the table alone: 128 becomes 186 at
    // gamma 2.2.
    gr_tmap(4, p, GR_TMAP_RGB, gr_mode_flat);
    EXPECT_EQ(px(10, 10), rgb(186, 186, 186));
}

TEST_F(Draw, BlendModesCombineWithTheFrame) {
    const int sr = 200, sg = 100, sb = 50, sa = 128, dr = 100, dg = 150, db = 200;
    auto f = [](double v) { return (int)std::clamp(v, 0.0, 255.0); };
    auto expect = [&](int blend) {
        // One channel of the blend, s from the source and d from the frame. For blend 3 and red:
        // 200 * 0.502 + 100 * 0.498 = 150. For blend 7: 2 * 200 * 100 / 255 = 156.
        auto one = [&](int s, int d) {
            double a = sa / 255.0, sn = s / 255.0, dn = d / 255.0;
            switch (blend) {
            case 0:
                return f(s);
            case 1:
                return f(s + d);
            case 2:
            case 4:
                return f(s * a + d);
            case 3:
                return f(s * a + d * (1 - a));
            case 5:
                return f(255 * sn * dn);
            case 6:
                return f(255 * sn * (1 - dn));
            default:
                return f(255 * 2 * sn * dn);
            }
        };
        return rgb(one(sr, dr), one(sg, dg), one(sb, db));
    };
    for (int blend = 0; blend <= 7; blend++) {
        background(dr, dg, db);
        gr_set_color(sr, sg, sb, sa);
        // The fourth argument is the blend under test. Depth 0 and fog 3 keep those two stages out
        // of the result.
        gr_rect(0, 0, 8, 8, gr_mode_make(0, 0, 0, blend, 0, 3));
        SCOPED_TRACE(blend);
        EXPECT_RGB_NEAR(px(4, 4), expect(blend), 2);
    }
}

TEST_F(Draw, AlphaTestPassesFromSixteen) {
    gr_mode tested = gr_mode_make(0, 0, 0, 0, 5, 3);
    background(0, 0, 0);
    gr_zbuffer_clear(true);
    // 15 is rejected and 16 passes, so the reference value itself is let through.
    gr_set_color(255, 255, 255, 15);
    gr_rect(0, 0, 4, 4, tested);
    gr_set_color(255, 255, 255, 16);
    gr_rect(10, 0, 4, 4, tested);
    EXPECT_EQ(px(1, 1), 0u);
    EXPECT_EQ(px(11, 1), 0xFFFFFFu);
    // No other depth mode tests alpha.
    gr_set_color(255, 0, 0, 0);
    // Blend 0 ignores alpha, so with no alpha test even alpha 0 draws solid red.
    gr_rect(20, 0, 4, 4, gr_mode_make(0, 0, 0, 0, 4, 3));
    EXPECT_EQ(px(21, 1), rgb(255, 0, 0));
}

TEST_F(Draw, DepthModesTestAndWriteReversedDepth) {
    background(0, 0, 0);
    gr_zbuffer_clear(true); // to 0: everything is nearer
    // The fifth argument picks the depth mode: 0 neither tests nor writes, 1 tests, 2 passes on
    // equal depth, 3 writes without testing, 4 tests and writes.
    const gr_mode write = gr_mode_make(0, 0, 0, 0, 4, 3),
                  test_only = gr_mode_make(0, 0, 0, 0, 1, 3),
                  equal = gr_mode_make(0, 0, 0, 0, 2, 3),
                  write_only = gr_mode_make(0, 0, 0, 0, 3, 3),
                  none = gr_mode_make(0, 0, 0, 0, 0, 3);
    // Near is larger: rhw 1000 lies in front of rhw 500.
    gr_set_color(255, 0, 0, 255);
    quad(0, 0, 32, 16, 1000, write);
    gr_set_color(0, 255, 0, 255);
    quad(0, 0, 16, 16, 500, test_only); // behind: hidden
    gr_set_color(0, 0, 255, 255);
    quad(16, 0, 32, 16, 1500, test_only); // in front: shown, depth kept
    EXPECT_EQ(px(8, 8), rgb(255, 0, 0));
    EXPECT_EQ(px(24, 8), rgb(0, 0, 255));
    gr_set_color(255, 255, 0, 255);
    // 1200 is behind the blue quad drawn at 1500. It passes only because that quad left the stored
    // depth at 1000.
    quad(16, 0, 32, 16, 1200, test_only); // still in front of 1000
    EXPECT_EQ(px(24, 8), rgb(255, 255, 0));
    gr_set_color(0, 255, 255, 255);
    // Passing on equality shows that this half still holds 1000 and that the hidden green quad
    // wrote nothing.
    quad(0, 0, 16, 16, 1000, equal);
    EXPECT_EQ(px(8, 8), rgb(0, 255, 255));

    // Writing without testing: drawn although far behind, and it lowers
    // the depth so that farther things pass afterwards.
    gr_set_color(255, 0, 255, 255);
    quad(0, 16, 32, 32, 1000, write);
    gr_set_color(255, 255, 255, 255);
    quad(0, 16, 32, 32, 100, write_only);
    EXPECT_EQ(px(8, 24), 0xFFFFFFu);
    gr_set_color(0, 128, 0, 255);
    // 500 would have failed against 1000, but passes against the 100 written just before.
    quad(0, 16, 32, 32, 500, test_only);
    EXPECT_EQ(px(8, 24), rgb(0, 128, 0));
    // No test and no write.
    gr_set_color(10, 20, 30, 255);
    quad(0, 32, 32, 48, 1, none);
    EXPECT_EQ(px(8, 40), rgb(10, 20, 30));
    gr_set_color(1, 2, 3, 255);
    // The stored depth here is still the cleared 0, so even 0.5 passes; had the quad before
    // written its 1, this one would be hidden.
    quad(0, 32, 32, 48, 0.5f, test_only);
    EXPECT_EQ(px(8, 40), rgb(1, 2, 3));

    // The depth clear covers the whole clip, last row and column included.
    gr_set_color(255, 0, 0, 255);
    quad(0, 0, 64, 48, 1000, write);
    gr_set_clip(40, 0, 8, 8);
    gr_zbuffer_clear(true);
    gr_reset_clip();
    gr_set_color(0, 0, 255, 255);
    // rhw 10 is far behind the 1000 in the buffer, so blue can appear only where the clear
    // reached: columns 40 to 47, rows 0 to 7.
    quad(0, 0, 64, 48, 10, test_only);
    EXPECT_EQ(px(47, 7), rgb(0, 0, 255));
    EXPECT_EQ(px(40, 0), rgb(0, 0, 255));
    EXPECT_EQ(px(48, 8), rgb(255, 0, 0));
    EXPECT_EQ(px(39, 0), rgb(255, 0, 0));
}

TEST_F(Draw, FogComesFromTheVertexFogFactor) {
    background(0, 0, 0);
    gr_set_fog(true, 0, 255, 0, 0.0f, 10.0f);
    // Forgetting the current mode makes the next primitive send its states in full, so that they
    // include the changed fog setting. The same is done below after switching it off.
    gr_direct3d_current_mode = -1;
    // The view depth at which the scale yields 255, that is, the far end, where only the fog
    // colour is left.
    float full = 255.0f / gr_screen.fog_scale;
    gr_set_color(255, 0, 0, 255);
    // The last argument chooses the fog: 0 blends towards the fog colour, 3 leaves it out.
    const gr_mode fogged = gr_mode_make(0, 0, 0, 0, 0, 0), clear = gr_mode_make(0, 0, 0, 0, 0, 3);
    quad(0, 0, 8, 8, 1, fogged, 0.0f);
    quad(8, 0, 16, 8, 1, fogged, full);
    quad(16, 0, 24, 8, 1, fogged, full / 2);
    quad(24, 0, 32, 8, 1, clear, full);
    EXPECT_EQ(px(4, 4), rgb(255, 0, 0));
    EXPECT_EQ(px(12, 4), rgb(0, 255, 0));
    // Half way out the factor is about 127, which mixes red and green evenly.
    EXPECT_RGB_NEAR(px(20, 4), rgb(128, 127, 0), 2);
    EXPECT_EQ(px(28, 4), rgb(255, 0, 0));
    // Fog off: the factor is ignored.
    gr_set_fog(false, 0, 0, 0, -1, -1);
    gr_direct3d_current_mode = -1;
    quad(8, 0, 16, 8, 1, fogged, full);
    EXPECT_EQ(px(12, 4), rgb(255, 0, 0));
}

TEST_F(Draw, GammaRampAppliesAsTheFrameIsShown) {
    gr_set_gamma(2.2f);
    background(128, 64, 0);
    // The frame keeps the colour as drawn; the ramp comes in only on the way to the display. Flat
    // colours are thus not corrected twice.
    EXPECT_EQ(px(5, 5), rgb(128, 64, 0));
    EXPECT_EQ(shown(5, 5), rgb(gr_gamma_table[128], gr_gamma_table[64], gr_gamma_table[0]));
    gr_flip();
    gr_set_gamma(1.0f);
    // Back at gamma 1 the same colour shows unchanged, so the earlier ramp left no trace in the
    // frame.
    EXPECT_EQ(shown(5, 5), rgb(128, 64, 0));
}

TEST_F(Draw, ScreenReadsFollowTheClipAndFrameRows) {
    background(0, 0, 0);
    gr_set_color(1, 2, 3, 255);
    gr_rect(3, 4, 1, 1, gr_mode_flat);
    uint8_t buf[4 * 4 * 4];
    // A finished 32-bit read answers 7.
    ASSERT_EQ(gr_read_pixels(2, 3, 4, 4, buf), 7);
    // The read starts at (2, 3), so the pixel drawn at (3, 4) is row 1, column 1 of the block:
    // byte (1 * 4 + 1) * 4 = 20. Bytes are blue, green, red.
    const uint8_t *p = buf + (1 * 4 + 1) * 4;
    EXPECT_EQ(p[0], 3);
    EXPECT_EQ(p[1], 2);
    EXPECT_EQ(p[2], 1);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(gr_read_pixels(60, 40, 10, 10, buf), 0); // off the frame
}

// Model of the device: what a mode's recorded states make of a white
// texture, a vertex colour and the frame.
struct model {
    int c[3], a;
};

int op(uint32_t o, int x, int y) {
    switch (o) {
    case PLAT_OP_ARG1:
        return x;
    case PLAT_OP_ARG2:
        return y;
    case PLAT_OP_MUL:
        return x * y / 255;
    case PLAT_OP_MUL2X:
        // Doubling saturates: with the white texture 100 becomes 200, but 200 becomes 255, not
        // 400.
        return std::min(255, 2 * x * y / 255);
    case PLAT_OP_ADD:
        return std::min(255, x + y);
    case PLAT_OP_ADD_SIGNED:
        // 128 is the neutral value: smaller operands darken and larger ones brighten.
        return std::clamp(x + y - 128, 0, 255);
    default:
        return x;
    }
}

// Runs the recorded states of both texture stages. The first one starts from the vertex colour,
// each result becomes the current colour of the next, and a colour operation that is off ends the
// chain.
model stages(const model &diffuse) {
    model cur = diffuse;
    for (int s = 0; s < 2; s++) {
        uint32_t cop = plat_gfx_get_ts(s, PLAT_TS_COLOR_OP);
        if (cop == PLAT_OP_OFF) break;
        auto arg = [&](uint32_t which, int ch) {
            // The texture is taken as white, so it gives 255 in every channel, alpha included.
            if (which == PLAT_ARG_TEXTURE) return 255;
            const model &m = which == PLAT_ARG_DIFFUSE ? diffuse : cur;
            return ch < 3 ? m.c[ch] : m.a;
        };
        model next = cur;
        for (int ch = 0; ch < 3; ch++)
            next.c[ch] = op(cop, arg(plat_gfx_get_ts(s, PLAT_TS_COLOR_ARG1), ch),
                            arg(plat_gfx_get_ts(s, PLAT_TS_COLOR_ARG2), ch));
        uint32_t aop = plat_gfx_get_ts(s, PLAT_TS_ALPHA_OP);
        // With the alpha operation off, the stage passes on the alpha it received.
        if (aop != PLAT_OP_OFF)
            next.a = op(aop, arg(plat_gfx_get_ts(s, PLAT_TS_ALPHA_ARG1), 3),
                        arg(plat_gfx_get_ts(s, PLAT_TS_ALPHA_ARG2), 3));
        cur = next;
    }
    return cur;
}

// The weight of one channel in the blend, from 0 to 1. Colour factors differ by channel, while
// alpha factors use the source alpha for all three.
double factor(uint32_t f, const model &s, const int d[3], int ch) {
    switch (f) {
    case PLAT_BLEND_ZERO:
        return 0;
    case PLAT_BLEND_ONE:
        return 1;
    case PLAT_BLEND_SRC_COLOR:
        return s.c[ch] / 255.0;
    case PLAT_BLEND_INV_SRC_COLOR:
        return 1 - s.c[ch] / 255.0;
    case PLAT_BLEND_SRC_ALPHA:
    case PLAT_BLEND_BOTH_SRC_ALPHA:
        return s.a / 255.0;
    case PLAT_BLEND_INV_SRC_ALPHA:
        return 1 - s.a / 255.0;
    case PLAT_BLEND_DST_COLOR:
        return d[ch] / 255.0;
    case PLAT_BLEND_INV_DST_COLOR:
        return 1 - d[ch] / 255.0;
    default:
        return 1;
    }
}

// Expected frame colour after drawing over dst, or dst when rejected.
uint32_t predict(const model &src, const int dst[3], float depth) {
    // An alpha equal to the reference passes, in line with the test from sixteen above.
    if (plat_gfx_get_rs(PLAT_RS_ALPHA_TEST) && src.a < (int)plat_gfx_get_rs(PLAT_RS_ALPHA_REF))
        return rgb(dst[0], dst[1], dst[2]);
    if (plat_gfx_get_rs(PLAT_RS_DEPTH_TEST)) {
        uint32_t f = plat_gfx_get_rs(PLAT_RS_DEPTH_FUNC);
        // The comparison is against the cleared depth 0. A primitive at 0.5 passes
        // greater-or-equal but fails equal, so modes that need equal depth are expected to leave
        // the frame as it was.
        bool pass = f == PLAT_CMP_GREATER_EQUAL ? depth >= 0
                    : f == PLAT_CMP_EQUAL       ? depth == 0
                                                : true;
        if (!pass) return rgb(dst[0], dst[1], dst[2]);
    }
    int out[3];
    for (int ch = 0; ch < 3; ch++) {
        if (!plat_gfx_get_rs(PLAT_RS_BLEND_ON)) {
            out[ch] = src.c[ch];
            continue;
        }
        uint32_t sf = plat_gfx_get_rs(PLAT_RS_SRC_BLEND), df = plat_gfx_get_rs(PLAT_RS_DST_BLEND);
        // This source factor stands for a pair: it overrides whatever destination factor was set.
        if (sf == PLAT_BLEND_BOTH_SRC_ALPHA) df = PLAT_BLEND_INV_SRC_ALPHA;
        double v = src.c[ch] * factor(sf, src, dst, ch) + dst[ch] * factor(df, src, dst, ch);
        // Adding 0.5 rounds to the nearest value, as the conversion to int only cuts off.
        out[ch] = (int)std::clamp(v + 0.5, 0.0, 255.0);
    }
    return rgb(out[0], out[1], out[2]);
}

TEST_F(Draw, EveryBuiltInModeDrawsRectanglesAndLinesAsItsStatesSay) {
    const gr_mode modes[] = {
        gr_mode_bitmap_point,
        gr_mode_bitmap_point_b,
        gr_mode_bitmap_fade,
        gr_mode_bitmap_scaled,
        gr_mode_bitmap_fade_add,
        gr_mode_bitmap_clamp,
        gr_mode_bitmap_clamp_add,
        gr_mode_flat,
        gr_mode_flat_alpha,
        gr_mode_flat_alpha_b,
        gr_mode_clamp_alpha_ztest,
        gr_mode_flat_alpha_zbuf,
        gr_mode_flat_alpha_zbuf_b,
        gr_mode_icon,
        gr_mode_bitmap_wrap,
        gr_mode_sprite,
        gr_mode_glow,
        gr_mode_glow_wrap,
        gr_mode_glow_noz,
        gr_mode_mesh_vertex_alpha,
        gr_mode_mesh_vertex_alpha_b,
        gr_mode_mesh_2x,
        gr_mode_mesh,
        gr_mode_mesh_ztest,
        gr_mode_mesh_ztest_b,
        gr_mode_face_vertex_alpha,
        gr_mode_glow_fog1,
        gr_mode_lightmap_multiply,
        gr_mode_flat_add,
        gr_mode_lightmap_alpha,
        gr_mode_lightmap2x_alpha,
        gr_mode_lightmap_add,
        gr_mode_lightmap_add_zbuf,
        gr_mode_wrap_white_zbuf,
        gr_mode_detail_add,
        gr_mode_face_lightmap,
        gr_mode_face_lightmap_see_through,
        gr_mode_face_alpha,
        gr_mode_face_detail,
        gr_mode_face_detail_alpha,
        gr_mode_face_mul2x_equal,
        gr_mode_face_flat_equal,
        gr_mode_face_lightmap_clamp,
        gr_mode_face_clamp_alpha,
        gr_mode_face_lightmap_wrapu,
        gr_mode_face_lightmap_wrapv,
        gr_mode_clamp_additive,
    };
    const int dst[3] = {100, 150, 200};
    int n = 0;
    for (gr_mode m : modes) {
        SCOPED_TRACE(testing::Message() << "mode " << n++ << " 0x" << std::hex << m);
        background(dst[0], dst[1], dst[2]);
        // Earlier modes in the list may have written depth, so each one starts from a cleared
        // buffer.
        gr_zbuffer_clear(true);
        gr_set_color(200, 100, 50, 128);
        gr_rect(2, 2, 10, 10, m);
        gr_line(20, 2, 20, 12, m);
        gr_direct3d_flush_batch();
        model v{{200, 100, 50}, 128};
        // A mode that does not take the current colour or alpha gets full white or full opacity in
        // the vertices, and the model must start from the same values.
        if (!gr_direct3d_colour_enabled) v.c[0] = v.c[1] = v.c[2] = 255;
        if (!gr_direct3d_alpha_enabled) v.a = 255;
        // Both primitives lie in front of the cleared depth.
        uint32_t want = predict(stages(v), dst, 0.5f);
        EXPECT_RGB_NEAR(px(6, 6), want, 3);
        EXPECT_RGB_NEAR(px(20, 6), want, 3);
    }
}

} // namespace
