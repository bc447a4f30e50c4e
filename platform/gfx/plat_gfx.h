#pragma once

// The graphics device: pre-transformed vertices in one dynamic vertex buffer
// and one index buffer, render and texture-stage states, textures, clears,
// viewport, present and gamma. A GL back end draws on the window's context;
// a null back end accepts everything and reads back black.

#include <cstdint>

// Render states.
enum plat_gfx_rs : int {
    PLAT_RS_BLEND_ON,
    PLAT_RS_SRC_BLEND,
    PLAT_RS_DST_BLEND,
    PLAT_RS_DEPTH_TEST,
    PLAT_RS_DEPTH_WRITE,
    PLAT_RS_DEPTH_FUNC,
    PLAT_RS_ALPHA_TEST,
    PLAT_RS_ALPHA_REF,
    PLAT_RS_ALPHA_FUNC,
    PLAT_RS_FOG_ON,
    PLAT_RS_FOG_COLOR,
    PLAT_RS_FOG_VERTEX_MODE,
    PLAT_RS_FOG_TABLE_MODE,
    PLAT_RS_FOG_START, // float bits
    PLAT_RS_FOG_END,   // float bits
    PLAT_RS_RANGE_FOG,
    PLAT_RS_CULL,
    PLAT_RS_SMOOTH_SHADE,
    PLAT_RS_SPECULAR_ON,
    PLAT_RS_AMBIENT,
    PLAT_RS_DITHER,
    PLAT_RS_COUNT
};

// Texture-stage states.
enum plat_gfx_ts : int {
    PLAT_TS_COLOR_OP,
    PLAT_TS_COLOR_ARG1,
    PLAT_TS_COLOR_ARG2,
    PLAT_TS_ALPHA_OP,
    PLAT_TS_ALPHA_ARG1,
    PLAT_TS_ALPHA_ARG2,
    PLAT_TS_ADDRESS_U,
    PLAT_TS_ADDRESS_V,
    PLAT_TS_MIN_FILTER,
    PLAT_TS_MAG_FILTER,
    PLAT_TS_MIP_FILTER,
    PLAT_TS_LOD_BIAS, // float bits
    PLAT_TS_COORD_SET,
    PLAT_TS_COUNT
};

enum plat_gfx_factor : uint32_t {
    PLAT_BLEND_ZERO,
    PLAT_BLEND_ONE,
    PLAT_BLEND_SRC_COLOR,
    PLAT_BLEND_INV_SRC_COLOR,
    PLAT_BLEND_SRC_ALPHA,
    PLAT_BLEND_INV_SRC_ALPHA,
    PLAT_BLEND_DST_COLOR,
    PLAT_BLEND_INV_DST_COLOR,
    PLAT_BLEND_BOTH_SRC_ALPHA, // source alpha, destination inverse source alpha
};

enum plat_gfx_cmp : uint32_t {
    PLAT_CMP_NEVER,
    PLAT_CMP_LESS,
    PLAT_CMP_EQUAL,
    PLAT_CMP_LESS_EQUAL,
    PLAT_CMP_GREATER,
    PLAT_CMP_NOT_EQUAL,
    PLAT_CMP_GREATER_EQUAL,
    PLAT_CMP_ALWAYS,
};

enum plat_gfx_op : uint32_t {
    PLAT_OP_OFF, // ends the stage cascade
    PLAT_OP_ARG1,
    PLAT_OP_ARG2,
    PLAT_OP_MUL,
    PLAT_OP_MUL2X,
    PLAT_OP_ADD,
    PLAT_OP_ADD_SIGNED,
};

enum plat_gfx_arg : uint32_t { PLAT_ARG_DIFFUSE, PLAT_ARG_CURRENT, PLAT_ARG_TEXTURE };
enum plat_gfx_address : uint32_t { PLAT_ADDR_WRAP, PLAT_ADDR_CLAMP };
enum plat_gfx_filter : uint32_t { PLAT_FILTER_NONE, PLAT_FILTER_POINT, PLAT_FILTER_LINEAR };
enum plat_gfx_fog_mode : uint32_t { PLAT_FOG_NONE, PLAT_FOG_LINEAR };

enum plat_gfx_prim : int { PLAT_PRIM_TRIANGLES, PLAT_PRIM_LINES };

// Lock flags of the dynamic buffers.
enum : uint32_t { PLAT_LOCK_DISCARD = 1, PLAT_LOCK_NO_OVERWRITE = 2 };

// Clear flags.
enum : uint32_t { PLAT_CLEAR_COLOR = 1, PLAT_CLEAR_DEPTH = 2 };

// Pixel formats of textures and of the frame.
enum plat_gfx_format : int {
    PLAT_FMT_NONE,
    PLAT_FMT_RGB565,   // 16-bit 5-6-5
    PLAT_FMT_XRGB1555, // 16-bit, top bit unused
    PLAT_FMT_ARGB1555,
    PLAT_FMT_ARGB4444,
    PLAT_FMT_ARGB8888, // bytes b, g, r, a in memory
    PLAT_FMT_XRGB8888,
};

// The one vertex layout: screen position, depth, reciprocal w, colours
// (a << 24 | r << 16 | g << 8 | b; the specular alpha is the fog factor,
// 255 = no fog) and two texture coordinate sets.
struct plat_gfx_vertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u0, v0, u1, v1;
};
static_assert(sizeof(plat_gfx_vertex) == 40);

inline constexpr int PLAT_GFX_VERTICES = 6000;
inline constexpr int PLAT_GFX_INDICES = 10000;

// What the device can do, chosen once when it is made.
struct plat_gfx_caps {
    int stages;       // texture stages that blend
    int simultaneous; // textures bound at once
    bool op_modulate; // stage ops available
    bool op_modulate2x;
    bool op_select_arg2;
    bool src_alpha; // source blend factors
    bool src_both_alpha;
    bool src_dst_color;
    bool dst_inv_src_alpha; // destination blend factors
    bool dst_both_inv_src_alpha;
    bool hw_transform; // the device clips and projects by itself
    bool pow2_only;
    bool square_only;
    int max_texture_w, max_texture_h;
    float guard_left, guard_top, guard_right, guard_bottom;
    uint32_t vendor_id, device_id, subsys_id, revision;
    char description[512];
    char driver[512];
    uint32_t driver_version_hi, driver_version_lo;
    char vendor_text[256], renderer_text[256], version_text[256]; // as the driver reports them
    unsigned texture_formats; // bit per accepted plat_gfx_format
    uint32_t texture_memory;
};

struct plat_gfx_params {
    int width, height; // frame size in pixels
    bool windowed;
    bool vsync;
    plat_gfx_format frame_format;
};

enum plat_gfx_backend : int { PLAT_GFX_NULL, PLAT_GFX_GL };

// Device status after a present.
enum plat_gfx_status : int { PLAT_GFX_OK, PLAT_GFX_LOST, PLAT_GFX_NEEDS_RESET };

// True when a window with a GL context exists to draw on: the game's
// window, or a private one (plat_gfx_window.h).
bool plat_gfx_has_window();
// Capabilities the null back end reports instead of its own (tests use that
// to play cards without a feature); null restores its own.
void plat_gfx_null_caps(const plat_gfx_caps *caps);

bool plat_gfx_create(plat_gfx_backend kind, const plat_gfx_params &params);
void plat_gfx_destroy();
bool plat_gfx_exists();
plat_gfx_backend plat_gfx_kind();
const plat_gfx_caps &plat_gfx_get_caps();
// The format the desktop shows (the windowed frame format).
plat_gfx_format plat_gfx_desktop_format();

void plat_gfx_set_rs(plat_gfx_rs state, uint32_t value);
void plat_gfx_set_ts(int stage, plat_gfx_ts state, uint32_t value);
uint32_t plat_gfx_get_rs(plat_gfx_rs state);
uint32_t plat_gfx_get_ts(int stage, plat_gfx_ts state);
// Number of state calls made so far (tests see whether a call sent state).
uint64_t plat_gfx_state_call_count();

// Dynamic buffers. A lock gives the rest of the buffer from the first vertex
// (index) on; the caller writes, then unlocks. Discard may hand back fresh
// storage; no-overwrite promises not to touch what earlier draws use.
plat_gfx_vertex *plat_gfx_lock_vertices(int first, uint32_t flags);
void plat_gfx_unlock_vertices();
uint16_t *plat_gfx_lock_indices(int first, uint32_t flags);
void plat_gfx_unlock_indices();
// Draws count primitives from the index buffer at first_index; the indices
// refer to vertices min_vertex .. min_vertex + vertex_count - 1.
void plat_gfx_draw(plat_gfx_prim prim, int min_vertex, int vertex_count, int first_index,
                   int count);
uint64_t plat_gfx_draw_call_count();
// Hears every draw as the device sends it: the vertices and the indices it
// uses (a benchmark replays a frame's triangles in a minimal program). Null
// stops it.
using plat_gfx_draw_observer = void (*)(plat_gfx_prim prim, const plat_gfx_vertex *vertices,
                                        const uint16_t *indices, int index_count);
void plat_gfx_observe_draws(plat_gfx_draw_observer observer);

// Textures: a CPU copy of each level is kept for locks and sent on unlock.
int plat_gfx_texture_create(int w, int h, int levels, plat_gfx_format fmt); // 0 on failure
void plat_gfx_texture_release(int tex);
// How many textures are alive.
int plat_gfx_texture_count();
void *plat_gfx_texture_lock(int tex, int level, int *pitch);
void plat_gfx_texture_unlock(int tex, int level);
// An unlock after writing only that rectangle of the level: only it is sent
// again (a texture the back end does not hold yet goes whole).
void plat_gfx_texture_unlock_rect(int tex, int level, int x, int y, int w, int h);
bool plat_gfx_texture_size(int tex, int level, int *w, int *h, plat_gfx_format *fmt);
void plat_gfx_set_texture(int stage, int tex); // 0 unbinds
// What a stage holds now (0 none).
int plat_gfx_get_texture(int stage);

// Rectangles are right and bottom exclusive, in frame pixels, y down.
void plat_gfx_clear(int x1, int y1, int x2, int y2, uint32_t flags, uint32_t argb, float z);
// Drawing is limited to this rectangle; coordinates are not moved by it.
void plat_gfx_set_viewport(int x, int y, int w, int h);
void plat_gfx_get_viewport(int *x, int *y, int *w, int *h);
void plat_gfx_begin_scene();
void plat_gfx_end_scene();
void plat_gfx_present();
plat_gfx_status plat_gfx_status_now();
bool plat_gfx_reset();
// Makes the null device report a lost device until it is reset.
void plat_gfx_null_lose(plat_gfx_status status);
uint64_t plat_gfx_resets();

// 256 entries per channel, 16 bits each; applied as the frame is shown.
void plat_gfx_set_gamma_ramp(const uint16_t red[256], const uint16_t green[256],
                             const uint16_t blue[256]);

// Copies the rectangle of the frame as drawn (before gamma) into dst, rows
// packed, 4 bytes a pixel b, g, r, a. False when nothing could be read.
bool plat_gfx_read_frame(int x, int y, int w, int h, uint8_t *dst);
// The same from the picture as shown, gamma applied (the GL back end only).
bool plat_gfx_read_shown(int x, int y, int w, int h, uint8_t *dst);
