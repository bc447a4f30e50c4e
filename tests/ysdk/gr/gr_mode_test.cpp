/*
 * Checks how a mode word packs its six fields and which device states each field sends. The word
 * tests compare constants, while the rest mostly set a mode on the null device and read the
 * recorded states back against tables. Globals such as gr_direct3d_modulate2x change what a source
 * sends, so a test sets the ones its rows depend on before its first mode. Where a state must stay
 * untouched, the test first plants a marker or an opposite value, so that silence can be told from
 * a resend. The last tests start the device with a capability missing.
 */
#include "gr_fixture.h"

#include <cstring>
#include <vector>

namespace {

TEST(GrModeWord, PacksSixFiveBitFieldsWithoutMasking) {
    // The texture source sits in the low five bits, with colour op, alpha op, blend, depth and fog
    // above it at shifts 5, 10, 15, 20 and 25. Here 3, 2 << 5, 3 << 10 and 3 << 15 are 0x3, 0x40,
    // 0xc00 and 0x18000, which add up to 0x18c43.
    EXPECT_EQ(gr_mode_make(3, 2, 3, 3, 0, 0), 0x18c43);
    EXPECT_EQ(gr_mode_make(11, 2, 3, 2, 1, 3), 0x6110c4b);
    EXPECT_EQ(gr_mode_bitmap_point, 0x18c43);
    EXPECT_EQ(gr_mode_detail_add, 0x6110c4b);
    // An oversized field spills into the next one.
    EXPECT_EQ(gr_mode_make(32, 0, 0, 0, 0, 0), gr_mode_make(0, 1, 0, 0, 0, 0));
    // The six values all differ, so a getter that read a neighbouring field could not pass by
    // chance.
    gr_mode m = gr_mode_make(9, 4, 2, 7, 5, 3);
    EXPECT_EQ(gr_mode_texture_source(m), 9);
    EXPECT_EQ(gr_mode_colour_op(m), 4);
    EXPECT_EQ(gr_mode_alpha_op(m), 2);
    EXPECT_EQ(gr_mode_blend(m), 7);
    EXPECT_EQ(gr_mode_zbuffer(m), 5);
    EXPECT_EQ(gr_mode_fog(m), 3);
    // The old source must be cleared before the new one goes in: or-ing 2 onto 9 would give 11.
    // The other five fields keep their values.
    EXPECT_EQ(gr_mode_set_texture_source(m, 2), gr_mode_make(2, 4, 2, 7, 5, 3));
    // The step from one texture to two lies between sources 3 and 4.
    EXPECT_TRUE(gr_mode_is_multitexture(gr_mode_make(4, 0, 0, 0, 0, 0)));
    EXPECT_FALSE(gr_mode_is_multitexture(gr_mode_make(3, 0, 0, 0, 0, 0)));
}

// Every shared mode's word, field by field as the table of modes gives them.
TEST(GrModeWord, SharedModesHoldTheirTableWords) {
    // Two names may carry the same word, as gr_mode_bitmap_point and gr_mode_bitmap_point_b do. To
    // check a row by hand, split its word: 0x18821 for gr_mode_icon is source 1, colour op 1
    // (0x20), alpha op 2 (0x800) and blend 3 (0x18000), with depth and fog 0.
    const struct {
        gr_mode mode, word;
    } rows[] = {
        {gr_mode_bitmap_point, 0x18c43},
        {gr_mode_bitmap_point_b, 0x18c43},
        {gr_mode_bitmap_fade, 0x18021},
        {gr_mode_bitmap_scaled, 0x6018c41},
        {gr_mode_bitmap_fade_add, 0x10021},
        {gr_mode_bitmap_clamp, 0x6018c42},
        {gr_mode_bitmap_clamp_add, 0x6010042},
        {gr_mode_flat, 0x0},
        {gr_mode_flat_alpha, 0x18000},
        {gr_mode_flat_alpha_b, 0x18000},
        {gr_mode_clamp_alpha_ztest, 0x118c42},
        {gr_mode_flat_alpha_zbuf, 0x418000},
        {gr_mode_flat_alpha_zbuf_b, 0x418000},
        {gr_mode_icon, 0x18821},
        {gr_mode_bitmap_wrap, 0x18c41},
        {gr_mode_sprite, 0x118c42},
        {gr_mode_glow, 0x6110c42},
        {gr_mode_glow_wrap, 0x6110c41},
        {gr_mode_glow_noz, 0x10c41},
        {gr_mode_mesh_vertex_alpha, 0x418041},
        {gr_mode_mesh_vertex_alpha_b, 0x418041},
        {gr_mode_mesh_2x, 0x418c81},
        {gr_mode_mesh, 0x418c41},
        {gr_mode_mesh_ztest, 0x118c41},
        {gr_mode_mesh_ztest_b, 0x118c41},
        {gr_mode_face_vertex_alpha, 0x2400042},
        {gr_mode_glow_fog1, 0x2110c42},
        {gr_mode_lightmap_multiply, 0x4428821},
        {gr_mode_flat_add, 0x110000},
        {gr_mode_lightmap_alpha, 0x418c44},
        {gr_mode_lightmap2x_alpha, 0x418c45},
        {gr_mode_lightmap_add, 0x110c44},
        {gr_mode_lightmap_add_zbuf, 0x410c44},
        {gr_mode_wrap_white_zbuf, 0x418821},
        {gr_mode_detail_add, 0x6110c4b},
        {gr_mode_face_lightmap, 0x400024},
        {gr_mode_face_lightmap_see_through, 0x518824},
        {gr_mode_face_alpha, 0x118821},
        {gr_mode_face_detail, 0x640082a},
        {gr_mode_face_detail_alpha, 0x611882a},
        {gr_mode_face_mul2x_equal, 0x6238822},
        {gr_mode_face_flat_equal, 0x6218000},
        {gr_mode_face_lightmap_clamp, 0x118c26},
        {gr_mode_face_clamp_alpha, 0x118822},
        {gr_mode_face_lightmap_wrapu, 0x118c28},
        {gr_mode_face_lightmap_wrapv, 0x118c29},
        {gr_mode_clamp_additive, 0x6108c42},
    };
    int i = 0;
    for (const auto &rw : rows)
        EXPECT_EQ(rw.mode, rw.word) << "row " << i++;
}

// Reads back what a mode sent: t0 and t1 return a state of texture stage 0 or 1, and r returns a
// render state. NullScreen opens the device before each test and closes it after.
class ModeState : public NullScreen {
  protected:
    uint32_t t0(plat_gfx_ts s) { return plat_gfx_get_ts(0, s); }
    uint32_t t1(plat_gfx_ts s) { return plat_gfx_get_ts(1, s); }
    uint32_t r(plat_gfx_rs s) { return plat_gfx_get_rs(s); }
    // Setting the current mode to -1 first makes gr_direct3d_set_mode treat m as a change even if
    // it is already set. Otherwise a repeated mode would send nothing, and a marker planted by
    // hand would survive for the wrong reason.
    void apply(gr_mode m) {
        gr_direct3d_current_mode = -1;
        gr_direct3d_set_mode(m);
    }
};

// The uint32_t base matches the type of the states read back, so the comparisons do not mix signed
// and unsigned values.
enum : uint32_t {
    OFF = PLAT_OP_OFF,
    A1 = PLAT_OP_ARG1,
    A2 = PLAT_OP_ARG2,
    MUL = PLAT_OP_MUL,
    M2X = PLAT_OP_MUL2X,
    ADD = PLAT_OP_ADD,
    ADS = PLAT_OP_ADD_SIGNED,
};

// Colour operations by texture source and colour op 0-4: the stage each
// source combines on, and its op.
TEST_F(ModeState, ColourOperationsFollowTheSourceTable) {
    struct row {
        int src, stage;
        uint32_t ops[5];
    };
    // The index into ops is the colour op: source 6 with op 3 must put ADD on stage 1, while
    // source 11 multiplies on stage 0 whatever the op. Source 7 has no row because it sends no
    // stage operation.
    const row rows[] = {
        {1, 0, {A1, A1, MUL, ADD, M2X}},   {2, 0, {A1, A1, MUL, ADD, M2X}},
        {3, 0, {MUL, MUL, MUL, ADD, MUL}}, {4, 1, {MUL, MUL, MUL, ADD, MUL}},
        {5, 0, {A1, A1, MUL, A1, A1}},     {8, 0, {A1, A1, MUL, A1, A1}},
        {9, 0, {A1, A1, MUL, A1, A1}},     {10, 0, {A1, A1, MUL, A1, A1}},
        {6, 1, {M2X, M2X, M2X, ADD, M2X}}, {11, 0, {MUL, MUL, MUL, MUL, MUL}},
    };
    gr_direct3d_modulate2x = 0; // keep source 4 as it is
    for (const row &rw : rows)
        for (int op = 0; op < 5; op++) {
            apply(gr_mode_make(rw.src, op, 0, 0, 0, 0));
            EXPECT_EQ(plat_gfx_get_ts(rw.stage, PLAT_TS_COLOR_OP), rw.ops[op])
                << "source " << rw.src << " op " << op;
            // When the sources combine on stage 1, stage 0 has to hand on its first argument
            // unchanged, or the colour op would be applied to an already altered colour.
            if (rw.stage == 1) {
                EXPECT_EQ(t0(PLAT_TS_COLOR_OP), A1) << "source " << rw.src;
            }
        }
}

TEST_F(ModeState, AlphaOperationsFollowTheSourceTable) {
    const uint32_t none = 99;
    struct row {
        int src;
        uint32_t ops[4];
    };
    // For sources 1 and 6 with alpha op 1 the expected value is the marker itself, meaning that no
    // alpha operation was sent.
    const row rows[] = {
        {1, {A2, none, A1, MUL}},   {6, {A2, none, A1, MUL}},  {2, {A1, A1, A1, MUL}},
        {5, {A1, A1, A1, MUL}},     {8, {A1, A1, A1, MUL}},    {9, {A1, A1, A1, MUL}},
        {10, {A1, A1, A1, MUL}},    {3, {MUL, MUL, MUL, MUL}}, {4, {A1, A1, A1, A1}},
        {11, {MUL, MUL, MUL, MUL}},
    };
    // With doubling on, source 4 would be sent as source 5, whose alpha op 3 multiplies, and the
    // last entry of the row for source 4 would no longer hold.
    gr_direct3d_modulate2x = 0;
    for (const row &rw : rows)
        for (int op = 0; op < 4; op++) {
            // A marker the mode must leave alone when it sends nothing.
            plat_gfx_set_ts(0, PLAT_TS_ALPHA_OP, none);
            apply(gr_mode_make(rw.src, 2, op, 0, 0, 0));
            EXPECT_EQ(t0(PLAT_TS_ALPHA_OP), rw.ops[op]) << "source " << rw.src << " op " << op;
        }
}

TEST_F(ModeState, TextureSourcesSetAddressingFiltersAndSecondStage) {
    gr_direct3d_modulate2x = 1;
    gr_direct3d_voodoo_class = 0;
    // The plain u, v and filter belong to stage 0 and the s1_ values to stage 1. Where s1_op is
    // OFF the other s1_ zeros are fillers that the loop does not compare.
    struct row {
        int src;
        uint32_t u, v, filter;
        uint32_t s1_op, s1_alpha, s1_u, s1_v;
    };
    const uint32_t W_ = PLAT_ADDR_WRAP, C_ = PLAT_ADDR_CLAMP, L_ = PLAT_FILTER_LINEAR,
                   P_ = PLAT_FILTER_POINT;
    // Source 4 has no row, since doubling is on and it would become source 5; the next test checks
    // it with doubling off. Sources 8 and 9 mirror each other: one wraps u and clamps v, the other
    // clamps u and wraps v.
    const row rows[] = {
        {1, W_, W_, L_, OFF, 0, 0, 0},     {2, C_, C_, L_, OFF, 0, 0, 0},
        {3, C_, C_, P_, OFF, 0, 0, 0},     {5, W_, W_, L_, M2X, A2, C_, C_},
        {6, C_, C_, L_, M2X, A2, C_, C_},  {8, W_, C_, L_, M2X, OFF, C_, C_},
        {9, C_, W_, L_, M2X, OFF, C_, C_}, {10, W_, W_, L_, ADS, A1, W_, W_},
        {11, C_, C_, L_, M2X, A1, W_, W_},
    };
    for (const row &rw : rows) {
        apply(gr_mode_make(rw.src, 2, 3, 0, 0, 0));
        SCOPED_TRACE(rw.src);
        EXPECT_EQ(t0(PLAT_TS_ADDRESS_U), rw.u);
        EXPECT_EQ(t0(PLAT_TS_ADDRESS_V), rw.v);
        EXPECT_EQ(t0(PLAT_TS_MIN_FILTER), rw.filter);
        EXPECT_EQ(t0(PLAT_TS_MAG_FILTER), rw.filter);
        EXPECT_EQ(t1(PLAT_TS_COLOR_OP), rw.s1_op);
        if (rw.s1_op != OFF) {
            EXPECT_EQ(t1(PLAT_TS_ALPHA_OP), rw.s1_alpha);
            EXPECT_EQ(t1(PLAT_TS_ADDRESS_U), rw.s1_u);
            EXPECT_EQ(t1(PLAT_TS_ADDRESS_V), rw.s1_v);
            EXPECT_EQ(t1(PLAT_TS_COORD_SET), 1u);
            EXPECT_EQ(t0(PLAT_TS_COORD_SET), 0u);
            // From source 10 up, the second stage filters between mip levels and its first alpha
            // argument is the current value. The A1 in those rows therefore passes the alpha of
            // stage 0 on, where the same op with a texture argument would replace it.
            EXPECT_EQ(t1(PLAT_TS_MIP_FILTER), rw.src >= 10 ? L_ : (uint32_t)PLAT_FILTER_NONE);
            EXPECT_EQ(t1(PLAT_TS_ALPHA_ARG1),
                      rw.src >= 10 ? (uint32_t)PLAT_ARG_CURRENT : (uint32_t)PLAT_ARG_TEXTURE);
        }
    }
    // The old cards take the second stage's alpha from its texture.
    gr_direct3d_voodoo_class = 1;
    // The table above has OFF for the second alpha op of source 8 and A2 for source 5; with this
    // flag set both must change to A1.
    apply(gr_mode_make(8, 2, 3, 0, 0, 0));
    EXPECT_EQ(t1(PLAT_TS_ALPHA_OP), A1);
    apply(gr_mode_make(5, 2, 3, 0, 0, 0));
    EXPECT_EQ(t1(PLAT_TS_ALPHA_OP), A1);
    gr_direct3d_voodoo_class = 0;
    // The mip bias goes out with every mode.
    float bias;
    // The state holds the bit pattern of a float in an integer, so the bytes are copied; a cast
    // would convert the number instead.
    uint32_t bits = t0(PLAT_TS_LOD_BIAS);
    std::memcpy(&bias, &bits, 4);
    EXPECT_FLOAT_EQ(bias, -0.75f);
}

// The arguments the stages combine, and the lightmap source without doubling.
TEST_F(ModeState, StageArgumentsAndTheUndoubledLightmapSource) {
    const uint32_t none = 99, TEX = PLAT_ARG_TEXTURE, DIF = PLAT_ARG_DIFFUSE,
                   CUR = PLAT_ARG_CURRENT;
    gr_direct3d_modulate2x = 0;
    for (int src : {1, 2, 3, 4, 5, 6, 8, 9, 10, 11}) {
        SCOPED_TRACE(src);
        // Source 0 leaves the diffuse as first argument for colour and alpha, so finding the
        // texture there afterwards proves that the source under test sent it.
        apply(gr_mode_make(0, 0, 0, 0, 0, 0)); // stage-0 arguments on the diffuse
        // Sources 10 and 11 send no second alpha argument for stage 1, so they must leave this
        // marker standing.
        plat_gfx_set_ts(1, PLAT_TS_ALPHA_ARG2, none);
        apply(gr_mode_make(src, 2, 3, 0, 0, 0));
        EXPECT_EQ(t0(PLAT_TS_COLOR_ARG1), TEX);
        EXPECT_EQ(t0(PLAT_TS_COLOR_ARG2), DIF);
        EXPECT_EQ(t0(PLAT_TS_ALPHA_ARG1), TEX);
        EXPECT_EQ(t0(PLAT_TS_ALPHA_ARG2), DIF);
        // Sources 1 to 3 switch stage 1 off, which leaves its arguments without effect.
        if (src < 4) continue;
        EXPECT_EQ(t1(PLAT_TS_COLOR_ARG1), TEX);
        EXPECT_EQ(t1(PLAT_TS_COLOR_ARG2), CUR);
        EXPECT_EQ(t1(PLAT_TS_ALPHA_ARG1), src >= 10 ? CUR : TEX);
        EXPECT_EQ(t1(PLAT_TS_ALPHA_ARG2), src >= 10 ? none : CUR);
        EXPECT_EQ(t1(PLAT_TS_MIN_FILTER), (uint32_t)PLAT_FILTER_LINEAR);
        EXPECT_EQ(t1(PLAT_TS_MAG_FILTER), (uint32_t)PLAT_FILTER_LINEAR);
    }
    // Source 4 wraps the first texture and clamps the second. Colour op 3 shows up as ADD on stage
    // 1, and the alpha of that stage stays off.
    apply(gr_mode_make(4, 3, 0, 0, 0, 0));
    EXPECT_EQ(t0(PLAT_TS_ADDRESS_U), (uint32_t)PLAT_ADDR_WRAP);
    EXPECT_EQ(t0(PLAT_TS_ADDRESS_V), (uint32_t)PLAT_ADDR_WRAP);
    EXPECT_EQ(t0(PLAT_TS_MIN_FILTER), (uint32_t)PLAT_FILTER_LINEAR);
    EXPECT_EQ(t1(PLAT_TS_ADDRESS_U), (uint32_t)PLAT_ADDR_CLAMP);
    EXPECT_EQ(t1(PLAT_TS_ADDRESS_V), (uint32_t)PLAT_ADDR_CLAMP);
    EXPECT_EQ(t1(PLAT_TS_COORD_SET), 1u);
    EXPECT_EQ(t0(PLAT_TS_COORD_SET), 0u);
    EXPECT_EQ(t1(PLAT_TS_ALPHA_OP), OFF);
    EXPECT_EQ(t1(PLAT_TS_COLOR_OP), ADD);
    // Source 7 sends only the mip bias; blend, depth and fog above their
    // tables send nothing either.
    uint64_t calls = plat_gfx_state_call_count();
    apply(gr_mode_make(7, 0, 0, 8, 6, 4));
    EXPECT_EQ(plat_gfx_state_call_count(), calls + 1);
}

TEST_F(ModeState, SourceZeroUnbindsBothStagesWhateverTheOps) {
    // A lambda without captures can still reach a static local, which lets the hook record its
    // calls here.
    static std::vector<std::pair<int, int>> binds;
    // The vector outlives the test, so a repeated run in one process would otherwise start with
    // the old pairs.
    binds.clear();
    gr_direct3d_bind_texture = [](int stage, int bm, float *, float *) {
        binds.push_back({stage, bm});
    };
    // With source 1 these ops would give M2X and MUL. Source 0 must ignore them and pass the
    // diffuse through stage 0 alone.
    apply(gr_mode_make(0, 4, 3, 0, 0, 0));
    // Taken out again so that later modes with source 0 do not go on recording into the vector.
    gr_direct3d_bind_texture = nullptr;
    EXPECT_EQ(binds, (std::vector<std::pair<int, int>>{{0, -1}, {1, -1}}));
    EXPECT_EQ(t0(PLAT_TS_COLOR_OP), A1);
    EXPECT_EQ(t0(PLAT_TS_COLOR_ARG1), (uint32_t)PLAT_ARG_DIFFUSE);
    EXPECT_EQ(t0(PLAT_TS_ALPHA_OP), A1);
    EXPECT_EQ(t0(PLAT_TS_ALPHA_ARG1), (uint32_t)PLAT_ARG_DIFFUSE);
    EXPECT_EQ(t1(PLAT_TS_COLOR_OP), OFF);
}

TEST_F(ModeState, BlendTable) {
    struct row {
        int blend;
        uint32_t on, src, dst;
    };
    // Blend values 2 and 4 expect the same pair of factors, so the device states alone cannot tell
    // those two modes apart.
    const row rows[] = {
        {1, 1, PLAT_BLEND_ONE, PLAT_BLEND_ONE},
        {2, 1, PLAT_BLEND_SRC_ALPHA, PLAT_BLEND_ONE},
        {3, 1, PLAT_BLEND_SRC_ALPHA, PLAT_BLEND_INV_SRC_ALPHA},
        {4, 1, PLAT_BLEND_SRC_ALPHA, PLAT_BLEND_ONE},
        {5, 1, PLAT_BLEND_DST_COLOR, PLAT_BLEND_ZERO},
        {6, 1, PLAT_BLEND_INV_DST_COLOR, PLAT_BLEND_ZERO},
        {7, 1, PLAT_BLEND_DST_COLOR, PLAT_BLEND_SRC_COLOR},
    };
    for (const row &rw : rows) {
        apply(gr_mode_make(0, 0, 0, rw.blend, 0, 0));
        EXPECT_EQ(r(PLAT_RS_BLEND_ON), rw.on) << rw.blend;
        EXPECT_EQ(r(PLAT_RS_SRC_BLEND), rw.src) << rw.blend;
        EXPECT_EQ(r(PLAT_RS_DST_BLEND), rw.dst) << rw.blend;
    }
    // Blend 0 is checked only for turning blending off; the factors have no effect then.
    apply(gr_mode_make(0, 0, 0, 0, 0, 0));
    EXPECT_EQ(r(PLAT_RS_BLEND_ON), 0u);
    // Above 7 the previous blending stays.
    apply(gr_mode_make(0, 0, 0, 7, 0, 0));
    apply(gr_mode_make(0, 0, 0, 8, 0, 0));
    EXPECT_EQ(r(PLAT_RS_BLEND_ON), 1u);
    EXPECT_EQ(r(PLAT_RS_SRC_BLEND), (uint32_t)PLAT_BLEND_DST_COLOR);
    EXPECT_EQ(r(PLAT_RS_DST_BLEND), (uint32_t)PLAT_BLEND_SRC_COLOR);
}

TEST_F(ModeState, DepthAndAlphaTestTable) {
    struct row {
        int zbuf;
        uint32_t test, write, func, alpha_test;
    };
    // Marks rows with the depth test off, where the comparison function is not checked.
    const uint32_t any = 99;
    const row rows[] = {
        {0, 0, 0, any, 0},
        {1, 1, 0, PLAT_CMP_GREATER_EQUAL, 0},
        {2, 1, 0, PLAT_CMP_EQUAL, 0},
        {3, 0, 1, any, 0},
        {4, 1, 1, PLAT_CMP_GREATER_EQUAL, 0},
        {5, 1, 1, PLAT_CMP_GREATER_EQUAL, 1},
    };
    for (const row &rw : rows) {
        // Without this the zeros in the alpha_test column would also pass if the mode sent
        // nothing.
        apply(gr_mode_make(0, 0, 0, 0, 5, 0)); // alpha test on before each
        apply(gr_mode_make(0, 0, 0, 0, rw.zbuf, 0));
        EXPECT_EQ(r(PLAT_RS_DEPTH_TEST), rw.test) << rw.zbuf;
        EXPECT_EQ(r(PLAT_RS_DEPTH_WRITE), rw.write) << rw.zbuf;
        if (rw.func != any) {
            EXPECT_EQ(r(PLAT_RS_DEPTH_FUNC), rw.func) << rw.zbuf;
        }
        EXPECT_EQ(r(PLAT_RS_ALPHA_TEST), rw.alpha_test) << rw.zbuf;
    }
    // The last row left depth value 5 in force, so these are the alpha reference and comparison
    // that go with its alpha test.
    EXPECT_EQ(r(PLAT_RS_ALPHA_REF), 16u);
    EXPECT_EQ(r(PLAT_RS_ALPHA_FUNC), (uint32_t)PLAT_CMP_GREATER_EQUAL);
    // Above 5 the previous depth states stay.
    apply(gr_mode_make(0, 0, 0, 0, 2, 0));
    apply(gr_mode_make(0, 0, 0, 0, 6, 0));
    EXPECT_EQ(r(PLAT_RS_DEPTH_FUNC), (uint32_t)PLAT_CMP_EQUAL);
}

TEST_F(ModeState, FogFieldFollowsTheGlobalFogOrTurnsItOff) {
    gr_set_fog(true, 10, 20, 30, 0.0f, 100.0f);
    for (int fog = 0; fog <= 2; fog++) {
        // Field 3 turns fog off first, so fog found on afterwards must come from the field under
        // test.
        apply(gr_mode_make(0, 0, 0, 0, 0, 3));
        apply(gr_mode_make(0, 0, 0, 0, 0, fog));
        EXPECT_EQ(r(PLAT_RS_FOG_ON), 1u) << fog;
    }
    apply(gr_mode_make(0, 0, 0, 0, 0, 3));
    EXPECT_EQ(r(PLAT_RS_FOG_ON), 0u);
    // Field 4 sends no fog state, so the result is whatever the mode before left: off after field
    // 3 here, on after field 0 below.
    apply(gr_mode_make(0, 0, 0, 0, 0, 4));
    EXPECT_EQ(r(PLAT_RS_FOG_ON), 0u);
    apply(gr_mode_make(0, 0, 0, 0, 0, 0));
    apply(gr_mode_make(0, 0, 0, 0, 0, 4));
    EXPECT_EQ(r(PLAT_RS_FOG_ON), 1u);
    // With the global fog off, a field that follows it must turn the device fog off too; it was
    // left on just above.
    gr_set_fog(false, 0, 0, 0, -1, -1);
    apply(gr_mode_make(0, 0, 0, 0, 0, 1));
    EXPECT_EQ(r(PLAT_RS_FOG_ON), 0u);
}

TEST_F(ModeState, SameModeTwiceSendsNothingAndKeepsTheBatchOpen) {
    // These calls go straight to gr_direct3d_set_mode, because apply clears the current mode and
    // would force the resend this test rules out.
    gr_direct3d_set_mode(gr_mode_flat_alpha);
    gr_direct3d_begin_batch(PLAT_PRIM_TRIANGLES, 3);
    uint64_t calls = plat_gfx_state_call_count();
    gr_direct3d_set_mode(gr_mode_flat_alpha);
    EXPECT_EQ(plat_gfx_state_call_count(), calls);
    EXPECT_TRUE(gr_direct3d_batch_open);
    gr_direct3d_set_mode(gr_mode_flat);
    EXPECT_GT(plat_gfx_state_call_count(), calls);
    EXPECT_TRUE(gr_direct3d_batch_open); // a fresh one
}

TEST_F(ModeState, SourceFourIsStoredAsSourceFiveWhereTheCardDoublesTheSecondTexture) {
    gr_direct3d_modulate2x = 1;
    // The word 0x418c44 is kept as 0x418c45. Since the stored word is the one compared, asking for
    // the source 5 mode next counts as no change and sends nothing.
    gr_direct3d_set_mode(gr_mode_lightmap_alpha);
    EXPECT_EQ(gr_direct3d_current_mode, gr_mode_lightmap2x_alpha);
    uint64_t calls = plat_gfx_state_call_count();
    gr_direct3d_set_mode(gr_mode_lightmap2x_alpha);
    EXPECT_EQ(plat_gfx_state_call_count(), calls);
}

TEST_F(ModeState, VertexWriterFlagsFollowColourAndAlphaOps) {
    // Both ops pass the texture alone on source 1, so neither the vertex colour nor the vertex
    // alpha is used and both flags go to 0.
    apply(gr_mode_icon); // colour op 1, alpha op 2
    EXPECT_EQ(gr_direct3d_colour_enabled, 0);
    EXPECT_EQ(gr_direct3d_alpha_enabled, 0);
    apply(gr_mode_make(1, 9, 9, 3, 0, 0)); // out of range: unchanged
    EXPECT_EQ(gr_direct3d_colour_enabled, 0);
    EXPECT_EQ(gr_direct3d_alpha_enabled, 0);
    // Colour op 2 and alpha op 3 multiply by the diffuse, so the vertices must carry both again.
    apply(gr_mode_mesh);
    EXPECT_EQ(gr_direct3d_colour_enabled, 1);
    EXPECT_EQ(gr_direct3d_alpha_enabled, 1);
}

// SetUp is empty so that the device is not opened with default capabilities; each test opens it
// through with, and the inherited TearDown closes it and restores the defaults.
class WeakCard : public ModeState {
  protected:
    void SetUp() override {}
    void with(void (*change)(plat_gfx_caps &)) {
        plat_gfx_caps c = gr_good_card();
        change(c);
        start(640, 480, 32, GR_WINDOW_AS_IS, -1, &c);
    }
};

TEST_F(WeakCard, AlphaBlendWithoutSourceAlphaUsesBothSourceAlphaAndLeavesDestination) {
    with([](plat_gfx_caps &c) { c.src_alpha = false; });
    // Blend 7 leaves SRC_COLOR as destination factor. Finding it again after blend 3 shows that
    // only the source factor was sent.
    apply(gr_mode_make(0, 0, 0, 7, 0, 0));
    apply(gr_mode_make(0, 0, 0, 3, 0, 0));
    EXPECT_EQ(r(PLAT_RS_SRC_BLEND), (uint32_t)PLAT_BLEND_BOTH_SRC_ALPHA);
    EXPECT_EQ(r(PLAT_RS_DST_BLEND), (uint32_t)PLAT_BLEND_SRC_COLOR);
}

TEST_F(WeakCard, MultiplyBlendWithoutDestColourSendsNoBlendState) {
    with([](plat_gfx_caps &c) { c.src_dst_color = false; });
    // Blend 1 sets ONE and ONE. Blend 5 would normally change them to DST_COLOR and ZERO, so their
    // survival shows that nothing was sent.
    apply(gr_mode_make(0, 0, 0, 1, 0, 0));
    apply(gr_mode_make(0, 0, 0, 5, 0, 0));
    EXPECT_EQ(r(PLAT_RS_SRC_BLEND), (uint32_t)PLAT_BLEND_ONE);
    EXPECT_EQ(r(PLAT_RS_DST_BLEND), (uint32_t)PLAT_BLEND_ONE);
}

TEST_F(WeakCard, SupportedModesDependOnMultitextureAndDoubling) {
    with([](plat_gfx_caps &c) { c.simultaneous = 1; });
    EXPECT_TRUE(gr_mode_supported(gr_mode_make(3, 0, 0, 0, 0, 0)));
    EXPECT_FALSE(gr_mode_supported(gr_mode_make(4, 0, 0, 0, 0, 0)));
    // The first device has to be closed before with opens another; TearDown closes only the last
    // one.
    gr_close();
    with([](plat_gfx_caps &c) { c.op_modulate2x = false; });
    // Of these three two-texture sources, only 5 is refused when the card cannot double.
    EXPECT_FALSE(gr_mode_supported(gr_mode_make(5, 0, 0, 0, 0, 0)));
    EXPECT_TRUE(gr_mode_supported(gr_mode_make(6, 0, 0, 0, 0, 0)));
    EXPECT_TRUE(gr_mode_supported(gr_mode_make(4, 0, 0, 0, 0, 0)));
}

} // namespace
