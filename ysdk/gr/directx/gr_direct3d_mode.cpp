/*
 * Turns a packed gr_mode into device state. gr_direct3d_set_mode drives it: a mode that is already
 * current returns at once, otherwise an open batch is restarted and the texture stage, blend,
 * depth and fog states are sent in turn. Each helper sends only what its case names, so a state
 * that a case leaves out keeps its earlier value. gr_direct3d_startup_states gives the device its
 * first filters and the states that the modes do not touch, such as culling and shading.
 */
#include "ysdk/gr/directx/gr_direct3d.h"
#include "ysdk/gr/gr.h"

#include <bit>

// The mode last sent. Starting at -1 makes the first call with any other value send its states.
gr_mode gr_direct3d_current_mode = -1;
// Zero while the current mode has colour op 1. Ops above 4 leave it as it was.
uint8_t gr_direct3d_colour_enabled = 1;
// Zero while the current mode has alpha op 2. Ops above 3 leave it as it was.
uint8_t gr_direct3d_alpha_enabled = 1;
float gr_direct3d_lod_bias = -0.75f;

namespace {

void ts(int stage, plat_gfx_ts s, uint32_t v) {
    plat_gfx_set_ts(stage, s, v);
}
void rs(plat_gfx_rs s, uint32_t v) {
    plat_gfx_set_rs(s, v);
}

// Goes through the texture code when it is running, so that its note of what the stage holds is
// cleared too. Otherwise a later request for the same bitmap would be taken as already bound.
void unbind(int stage) {
    if (gr_direct3d_bind_texture)
        gr_direct3d_bind_texture(stage, -1, nullptr, nullptr);
    else
        plat_gfx_set_texture(stage, 0);
}

// With these arguments ARG1 means the texture alone, ARG2 the vertex colour alone and MUL their
// product. The op tables below rely on that order.
void stage0_args() {
    ts(0, PLAT_TS_COLOR_ARG1, PLAT_ARG_TEXTURE);
    ts(0, PLAT_TS_COLOR_ARG2, PLAT_ARG_DIFFUSE);
    ts(0, PLAT_TS_ALPHA_ARG1, PLAT_ARG_TEXTURE);
    ts(0, PLAT_TS_ALPHA_ARG2, PLAT_ARG_DIFFUSE);
}

void stage0_sampling(uint32_t u, uint32_t v, uint32_t filter) {
    ts(0, PLAT_TS_ADDRESS_U, u);
    ts(0, PLAT_TS_ADDRESS_V, v);
    ts(0, PLAT_TS_MIN_FILTER, filter);
    ts(0, PLAT_TS_MAG_FILTER, filter);
}

// Stage 1 of the two-texture sources: the second texture, its own coordinates.
void stage1_second(uint32_t u, uint32_t v, bool alpha_from_current) {
    ts(1, PLAT_TS_COLOR_ARG1, PLAT_ARG_TEXTURE);
    ts(1, PLAT_TS_COLOR_ARG2, PLAT_ARG_CURRENT);
    // Passing on stage 0's alpha needs only argument 1, because the callers that ask for it pair
    // it with PLAT_OP_ARG1.
    if (alpha_from_current) {
        ts(1, PLAT_TS_ALPHA_ARG1, PLAT_ARG_CURRENT);
    } else {
        ts(1, PLAT_TS_ALPHA_ARG1, PLAT_ARG_TEXTURE);
        ts(1, PLAT_TS_ALPHA_ARG2, PLAT_ARG_CURRENT);
    }
    ts(1, PLAT_TS_MIN_FILTER, PLAT_FILTER_LINEAR);
    ts(1, PLAT_TS_MAG_FILTER, PLAT_FILTER_LINEAR);
    ts(1, PLAT_TS_ADDRESS_U, u);
    ts(1, PLAT_TS_ADDRESS_V, v);
    // Stage 0 reads u0, v0 of the vertex and stage 1 reads u1, v1.
    ts(1, PLAT_TS_COORD_SET, 1);
    ts(0, PLAT_TS_COORD_SET, 0);
}

// Stage-0 colour op by source row and colour op 0-4.
uint32_t colour_op(int src, int op) {
    static const uint32_t rows[][5] = {
        {PLAT_OP_ARG1, PLAT_OP_ARG1, PLAT_OP_MUL, PLAT_OP_ADD, PLAT_OP_MUL2X},     // 1, 2
        {PLAT_OP_MUL, PLAT_OP_MUL, PLAT_OP_MUL, PLAT_OP_ADD, PLAT_OP_MUL},         // 3
        {PLAT_OP_MUL, PLAT_OP_MUL, PLAT_OP_MUL, PLAT_OP_ADD, PLAT_OP_MUL},         // 4
        {PLAT_OP_ARG1, PLAT_OP_ARG1, PLAT_OP_MUL, PLAT_OP_ARG1, PLAT_OP_ARG1},     // 5, 8, 9, 10
        {PLAT_OP_MUL2X, PLAT_OP_MUL2X, PLAT_OP_MUL2X, PLAT_OP_ADD, PLAT_OP_MUL2X}, // 6
    };
    // Sources without a row of their own fall to row 3. Source 6 with op 3 reads rows[4][3], which
    // is ADD.
    int row = src <= 2 ? 0 : src == 3 ? 1 : src == 4 ? 2 : src == 6 ? 4 : 3;
    // An op outside 0 to 4 gives ~0, and the callers then leave the device's op as it is.
    return op >= 0 && op <= 4 ? rows[row][op] : ~0u;
}

// Stage-0 alpha op by source and alpha op 0-3; ~0 sends nothing.
uint32_t alpha_op(int src, int op) {
    if (op < 0 || op > 3) return ~0u;
    switch (src) {
    case 1:
    case 6: {
        static const uint32_t r[4] = {PLAT_OP_ARG2, ~0u, PLAT_OP_ARG1, PLAT_OP_MUL};
        return r[op];
    }
    case 3:
    case 11:
        return PLAT_OP_MUL;
    case 4:
        return PLAT_OP_ARG1;
    default:
        return op == 3 ? PLAT_OP_MUL : PLAT_OP_ARG1;
    }
}

// Sources 0 to 3 switch stage 1 off, while 4 to 6 and 8 to 11 blend a second texture in there. An
// op of ~0 is skipped, not sent.
void texture_stages(int src, int cop, int aop) {
    auto s0_colour = [&](uint32_t v) {
        if (v != ~0u) ts(0, PLAT_TS_COLOR_OP, v);
    };
    auto s0_alpha = [&](uint32_t v) {
        if (v != ~0u) ts(0, PLAT_TS_ALPHA_OP, v);
    };
    // Given the arguments set by stage1_second, ARG1 takes the second texture's alpha and ARG2
    // passes on the alpha from stage 0.
    uint32_t stage1_alpha_lm = gr_direct3d_voodoo_class ? PLAT_OP_ARG1 : PLAT_OP_ARG2;
    switch (src) {
    case 0:
        unbind(0);
        unbind(1);
        ts(0, PLAT_TS_COLOR_OP, PLAT_OP_ARG1);
        ts(0, PLAT_TS_COLOR_ARG1, PLAT_ARG_DIFFUSE);
        ts(0, PLAT_TS_ALPHA_OP, PLAT_OP_ARG1);
        ts(0, PLAT_TS_ALPHA_ARG1, PLAT_ARG_DIFFUSE);
        ts(1, PLAT_TS_COLOR_OP, PLAT_OP_OFF);
        break;
    case 1:
    case 2:
    case 3:
        stage0_args();
        stage0_sampling(src == 1 ? PLAT_ADDR_WRAP : PLAT_ADDR_CLAMP,
                        src == 1 ? PLAT_ADDR_WRAP : PLAT_ADDR_CLAMP,
                        src == 3 ? PLAT_FILTER_POINT : PLAT_FILTER_LINEAR);
        s0_colour(colour_op(src, cop));
        s0_alpha(alpha_op(src, aop));
        ts(1, PLAT_TS_COLOR_OP, PLAT_OP_OFF);
        break;
    case 4:
        stage0_args();
        stage0_sampling(PLAT_ADDR_WRAP, PLAT_ADDR_WRAP, PLAT_FILTER_LINEAR);
        // Stage 0 hands on the bare texture colour. The mode's colour op is applied in stage 1
        // instead, between the second texture and that result, so op 3 adds the two.
        ts(0, PLAT_TS_COLOR_OP, PLAT_OP_ARG1);
        s0_alpha(alpha_op(src, aop));
        stage1_second(PLAT_ADDR_CLAMP, PLAT_ADDR_CLAMP, false);
        if (colour_op(src, cop) != ~0u) ts(1, PLAT_TS_COLOR_OP, colour_op(src, cop));
        ts(1, PLAT_TS_ALPHA_OP, PLAT_OP_OFF);
        break;
    case 5:
    case 8:
    case 9:
        stage0_args();
        // Source 9 clamps only u, source 8 clamps only v, and source 5 wraps both.
        stage0_sampling(src == 9 ? PLAT_ADDR_CLAMP : PLAT_ADDR_WRAP,
                        src == 8 ? PLAT_ADDR_CLAMP : PLAT_ADDR_WRAP, PLAT_FILTER_LINEAR);
        s0_colour(colour_op(src, cop));
        s0_alpha(alpha_op(src, aop));
        stage1_second(PLAT_ADDR_CLAMP, PLAT_ADDR_CLAMP, false);
        ts(1, PLAT_TS_COLOR_OP, PLAT_OP_MUL2X);
        ts(1, PLAT_TS_ALPHA_OP,
           src == 5                   ? stage1_alpha_lm
           : gr_direct3d_voodoo_class ? PLAT_OP_ARG1
                                      : PLAT_OP_OFF);
        break;
    case 6:
        stage0_args();
        stage0_sampling(PLAT_ADDR_CLAMP, PLAT_ADDR_CLAMP, PLAT_FILTER_LINEAR);
        ts(0, PLAT_TS_COLOR_OP, PLAT_OP_ARG1);
        s0_alpha(alpha_op(src, aop));
        stage1_second(PLAT_ADDR_CLAMP, PLAT_ADDR_CLAMP, false);
        if (colour_op(src, cop) != ~0u) ts(1, PLAT_TS_COLOR_OP, colour_op(src, cop));
        ts(1, PLAT_TS_ALPHA_OP, stage1_alpha_lm);
        break;
    case 10:
    case 11:
        stage0_args();
        stage0_sampling(src == 10 ? PLAT_ADDR_WRAP : PLAT_ADDR_CLAMP,
                        src == 10 ? PLAT_ADDR_WRAP : PLAT_ADDR_CLAMP, PLAT_FILTER_LINEAR);
        // Source 11 ignores the mode's ops and multiplies texture by vertex colour in both
        // channels.
        if (src == 10) {
            s0_colour(colour_op(src, cop));
            s0_alpha(alpha_op(src, aop));
        } else {
            ts(0, PLAT_TS_COLOR_OP, PLAT_OP_MUL);
            ts(0, PLAT_TS_ALPHA_OP, PLAT_OP_MUL);
        }
        stage1_second(PLAT_ADDR_WRAP, PLAT_ADDR_WRAP, true);
        ts(1, PLAT_TS_MIP_FILTER, PLAT_FILTER_LINEAR);
        // Both ops leave the colour nearly unchanged where the second texture is mid-grey: 0.6 +
        // 0.5 - 0.5 and 0.6 * 0.5 * 2 are both 0.6. Brighter texels lighten and darker ones
        // darken.
        ts(1, PLAT_TS_COLOR_OP, src == 10 ? PLAT_OP_ADD_SIGNED : PLAT_OP_MUL2X);
        ts(1, PLAT_TS_ALPHA_OP, PLAT_OP_ARG1);
        break;
    default: // 7 and anything else: no stage state
        break;
    }
}

void blending(int blend) {
    const plat_gfx_caps &caps = plat_gfx_get_caps();
    switch (blend) {
    case 0:
        rs(PLAT_RS_BLEND_ON, 0);
        break;
    case 1:
        rs(PLAT_RS_BLEND_ON, 1);
        rs(PLAT_RS_SRC_BLEND, PLAT_BLEND_ONE);
        rs(PLAT_RS_DST_BLEND, PLAT_BLEND_ONE);
        break;
    case 2:
    case 4:
        rs(PLAT_RS_BLEND_ON, 1);
        rs(PLAT_RS_SRC_BLEND, PLAT_BLEND_SRC_ALPHA);
        rs(PLAT_RS_DST_BLEND, PLAT_BLEND_ONE);
        break;
    case 3:
        rs(PLAT_RS_BLEND_ON, 1);
        // PLAT_BLEND_BOTH_SRC_ALPHA sets source and destination factors together, so this branch
        // sends no destination factor.
        if (caps.src_alpha) {
            rs(PLAT_RS_SRC_BLEND, PLAT_BLEND_SRC_ALPHA);
            rs(PLAT_RS_DST_BLEND, PLAT_BLEND_INV_SRC_ALPHA);
        } else {
            rs(PLAT_RS_SRC_BLEND, PLAT_BLEND_BOTH_SRC_ALPHA);
        }
        break;
    case 5:
        if (caps.src_dst_color) {
            rs(PLAT_RS_BLEND_ON, 1);
            rs(PLAT_RS_SRC_BLEND, PLAT_BLEND_DST_COLOR);
            rs(PLAT_RS_DST_BLEND, PLAT_BLEND_ZERO);
        }
        break;
    case 6:
        rs(PLAT_RS_BLEND_ON, 1);
        rs(PLAT_RS_SRC_BLEND, PLAT_BLEND_INV_DST_COLOR);
        rs(PLAT_RS_DST_BLEND, PLAT_BLEND_ZERO);
        break;
    case 7:
        rs(PLAT_RS_BLEND_ON, 1);
        // Adds source times destination to itself, giving twice the product: a source of 0.5
        // leaves the screen as it was.
        rs(PLAT_RS_SRC_BLEND, PLAT_BLEND_DST_COLOR);
        rs(PLAT_RS_DST_BLEND, PLAT_BLEND_SRC_COLOR);
        break;
    default:
        break;
    }
}

// Larger depth values win. Equal ones pass as well, so a second pass over the same surface still
// draws.
void depth(int zbuf) {
    struct row {
        uint32_t test, write, func;
    };
    // Rows 0 and 3 do not test, so ~0 leaves the compare function alone.
    static const row rows[5] = {
        {0, 0, ~0u}, {1, 0, PLAT_CMP_GREATER_EQUAL}, {1, 0, PLAT_CMP_EQUAL},
        {0, 1, ~0u}, {1, 1, PLAT_CMP_GREATER_EQUAL},
    };
    if (zbuf >= 0 && zbuf <= 4) {
        const row &r = rows[zbuf];
        // Must be switched off here because depth mode 5 switches it on.
        rs(PLAT_RS_ALPHA_TEST, 0);
        rs(PLAT_RS_DEPTH_TEST, r.test);
        rs(PLAT_RS_DEPTH_WRITE, r.write);
        if (r.func != ~0u) rs(PLAT_RS_DEPTH_FUNC, r.func);
    } else if (zbuf == 5) {
        rs(PLAT_RS_DEPTH_TEST, 1);
        rs(PLAT_RS_DEPTH_WRITE, 1);
        rs(PLAT_RS_DEPTH_FUNC, PLAT_CMP_GREATER_EQUAL);
        rs(PLAT_RS_ALPHA_TEST, 1);
        // Pixels with alpha below 16 of 255 are dropped and write neither colour nor depth.
        rs(PLAT_RS_ALPHA_REF, 16);
        rs(PLAT_RS_ALPHA_FUNC, PLAT_CMP_GREATER_EQUAL);
    }
}

} // namespace

void gr_direct3d_set_mode(gr_mode mode) {
    // Swapped before the comparison, so gr_direct3d_current_mode holds the mode really sent and a
    // repeated request for source 4 still returns early.
    if (gr_mode_texture_source(mode) == 4 && gr_direct3d_modulate2x)
        mode = gr_mode_set_texture_source(mode, 5);
    if (mode == gr_direct3d_current_mode) return;
    // Nothing queued under the old states may be drawn under the new ones.
    if (gr_direct3d_batch_open) gr_direct3d_begin_batch(PLAT_PRIM_TRIANGLES, 3);
    gr_direct3d_current_mode = mode;
    // The state takes raw bits, so the float is passed unconverted: -0.75f goes out as 0xBF400000.
    ts(0, PLAT_TS_LOD_BIAS, std::bit_cast<uint32_t>(gr_direct3d_lod_bias));
    int cop = gr_mode_colour_op(mode), aop = gr_mode_alpha_op(mode);
    texture_stages(gr_mode_texture_source(mode), cop, aop);
    if (cop <= 4) gr_direct3d_colour_enabled = cop != 1;
    if (aop <= 3) gr_direct3d_alpha_enabled = aop != 2;
    blending(gr_mode_blend(mode));
    depth(gr_mode_zbuffer(mode));
    int fog = gr_mode_fog(mode);
    // Fog settings 0 to 2 follow the screen's switch, which is read here only when the mode
    // changes.
    if (fog <= 2)
        rs(PLAT_RS_FOG_ON, gr_screen.fog_on ? 1 : 0);
    else if (fog == 3)
        rs(PLAT_RS_FOG_ON, 0);
}

// Without multitexture only sources 0 to 3 work, as the others need stage 1. Source 5 also needs
// the doubling multiply.
bool gr_direct3d_mode_supported(gr_mode mode) {
    int src = gr_mode_texture_source(mode);
    if (!gr_direct3d_multitexture) return src <= 3;
    if (src == 5) return gr_direct3d_modulate2x != 0;
    return true;
}

void gr_direct3d_startup_states() {
    rs(PLAT_RS_CULL, 0);
    // This first value holds until a mode whose source sets its own sampling is sent.
    uint32_t min = gr_direct3d_voodoo2_mode ? PLAT_FILTER_NONE : PLAT_FILTER_LINEAR;
    ts(0, PLAT_TS_MIN_FILTER, min);
    ts(1, PLAT_TS_MIN_FILTER, min);
    ts(0, PLAT_TS_MAG_FILTER, PLAT_FILTER_LINEAR);
    ts(1, PLAT_TS_MAG_FILTER, PLAT_FILTER_LINEAR);
    rs(PLAT_RS_SMOOTH_SHADE, 1);
    rs(PLAT_RS_SPECULAR_ON, 0);
    rs(PLAT_RS_AMBIENT, 0xFF545454);
    ts(0, PLAT_TS_MIP_FILTER, PLAT_FILTER_POINT);
    if (gr_direct3d_voodoo2_mode) ts(1, PLAT_TS_MIP_FILTER, PLAT_FILTER_POINT);
    const plat_gfx_caps &caps = plat_gfx_get_caps();
    // Dithering is used only at 16 bits per pixel, and not on devices of the vendor tested here.
    rs(PLAT_RS_DITHER, gr_screen.bits_per_pixel == 16 && caps.vendor_id != 0x1002);
}
