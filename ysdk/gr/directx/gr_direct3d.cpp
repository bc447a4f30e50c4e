/*
 * Brings a Direct3D-style device up, runs its frame cycle and shuts it down. Start-up fills the
 * presentation parameters from gr_screen, creates the device, and lets device_checks turn its
 * capabilities into the global formats, limits and quirk flags that the report and the drawing
 * code read. Each flip then flushes the batch, ends the scene, presents, and opens the next scene.
 * The ready flag gates scene calls and shutdown, while scene_open keeps begin and end paired.
 * Screen read-back packs pixels in the frame format chosen at start-up.
 */
#include "ysdk/gr/directx/gr_direct3d.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/gr/directx/gr_direct3d_texture.h"
#include "ysdk/gr/gr.h"

#include "platform/fs/plat_fs.h"
#include "platform/os/plat_msgbox.h"
#include "platform/os/plat_sysinfo.h"
#include "ysdk/os/cmdline.h"
#include "ysdk/os/error.h"
#include "ysdk/os/registry.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

uint8_t gr_direct3d_multitexture = 0;
uint8_t gr_direct3d_modulate2x = 0;
uint8_t gr_direct3d_voodoo2_mode = 0;
uint8_t gr_direct3d_voodoo_mode = 0;
uint8_t gr_direct3d_voodoo_class = 0;
uint8_t gr_direct3d_bad_guard_band = 0;
uint8_t gr_direct3d_gradient_pass = 0;
uint8_t gr_direct3d_pow2_textures = 0;
uint8_t gr_direct3d_square_textures = 0;
// Set by device_checks to 0.001 in voodoo mode and to 1 otherwise.
float gr_direct3d_rhw_factor = 1.0f;
int gr_direct3d_max_texture_w = 256, gr_direct3d_max_texture_h = 256;
int gr_direct3d_min_texture_w = 16, gr_direct3d_min_texture_h = 16;
// These stay PLAT_FMT_NONE until start-up settles them, and the report prints such a format as 0.
plat_gfx_format gr_direct3d_opaque_format = PLAT_FMT_NONE;
plat_gfx_format gr_direct3d_argb1555_format = PLAT_FMT_NONE;
plat_gfx_format gr_direct3d_alpha_format = PLAT_FMT_NONE;
plat_gfx_format gr_direct3d_screen_format = PLAT_FMT_NONE;
// Raised at the end of device_checks, before the first scene opens. gr_direct3d_started goes up
// only once the whole of gr_direct3d_init is done, so the two differ while textures are being
// loaded.
uint8_t gr_direct3d_device_ready = 0;
uint8_t gr_direct3d_started = 0;
uint8_t gr_direct3d_windowed = 0;
uint8_t gr_direct3d_option_voodoo = 0;
uint8_t gr_direct3d_option_voodoo3 = 0;
// When this is empty, write_report falls back to the platform's root directory.
char gr_direct3d_report_dir[260] = "";
int gr_direct3d_glograd = -1;
int gr_direct3d_metal_detail = -1;
int gr_direct3d_ground_detail = -1;
int gr_direct3d_gray16 = -1;

namespace {

cmdline_option opt_voodoo("-voodoo", "treat the card as a 3dfx Voodoo", false);
cmdline_option opt_voodoo3("-voodoo3", "treat the card as a 3dfx Voodoo3", false);

const char *const source_name = "ysdk\\gr\\directx\\gr_direct3d";

void *window = nullptr;
int adapter = 0;
// Nonzero between plat_gfx_begin_scene and plat_gfx_end_scene, so a repeated begin or end never
// reaches the device.
int scene_open = 0;
int client_rect[4];
plat_gfx_params params{};

// The registry's presentation-interval setting, off by default.
int registry_vsync() {
    int v = 0;
    reg_read_int(nullptr, "Vsync", &v, 0);
    return v;
}

bool contains_nocase(const char *hay, const char *needle) {
    std::string h(hay), n(needle);
    // The cast to unsigned char matters: tolower is undefined for negative values, which a plain
    // char can hold for non-ASCII bytes in a driver or card name.
    for (auto &c : h)
        c = (char)std::tolower((unsigned char)c);
    for (auto &c : n)
        c = (char)std::tolower((unsigned char)c);
    return h.find(n) != std::string::npos;
}

// Takes Direct3D's own format numbers and is the inverse of gr_direct3d_format_number. A number
// without a counterpart here gives PLAT_FMT_NONE, which callers treat as "not available".
plat_gfx_format format_from_number(int n) {
    switch (n) {
    case 21:
        return PLAT_FMT_ARGB8888;
    case 22:
        return PLAT_FMT_XRGB8888;
    case 23:
        return PLAT_FMT_RGB565;
    case 24:
        return PLAT_FMT_XRGB1555;
    case 25:
        return PLAT_FMT_ARGB1555;
    case 26:
        return PLAT_FMT_ARGB4444;
    default:
        return PLAT_FMT_NONE;
    }
}

// The order of the list is the order of preference, and each format is tested as one bit of the
// texture_formats mask. A card accepting only ARGB1555 and ARGB4444, asked for 23, 24, 25, 26,
// passes over the first two and returns ARGB1555. Numbers that format_from_number doesn't know are
// skipped.
plat_gfx_format first_accepted(const plat_gfx_caps &caps, std::initializer_list<int> numbers) {
    for (int n : numbers) {
        plat_gfx_format f = format_from_number(n);
        if (f != PLAT_FMT_NONE && caps.texture_formats & (1u << f)) return f;
    }
    return PLAT_FMT_NONE;
}

// Ends the process, so callers need no fallback path after it.
[[noreturn]] void missing(const char *title, const char *text) {
    plat_message_box(title, text);
    std::exit(1);
}

// Reads the globals that device_checks fills, so it must run after it. A report that can't be
// opened is dropped silently and start-up goes on.
void write_report(const plat_gfx_caps &caps) {
    std::string path = gr_direct3d_report_dir;
    char root[1024];
    if (path.empty() && plat_root_dir(root, sizeof root)) path = root;
    if (!path.empty() && path.back() != '/') path += '/';
    path += "zqd3d.id";
    FILE *f = plat_fopen(path.c_str(), "w");
    if (!f) return;
    auto on = [](int v) { return v ? "on" : "off"; };
    std::fprintf(f, "----------------------------\nD3D Device Information:\n\n");
    std::fprintf(f, "Device Description: %s\n", caps.description);
    std::fprintf(f, "Vendor ID: %d\n", (int)caps.vendor_id);
    std::fprintf(f, "Device ID: %d\n", (int)caps.device_id);
    std::fprintf(f, "Subsystem ID: %d\n", (int)caps.subsys_id);
    std::fprintf(f, "Revision: %d\n", (int)caps.revision);
    std::fprintf(f, "\n----------------------------\nD3D Driver Information:\n\n");
    std::fprintf(f, "Driver filename: %s\n", caps.driver);
    // Each 32-bit half of the driver version holds two 16-bit parts: a high half of 0x0004000A
    // prints as Product 0x4 and Version 0xa.
    std::fprintf(f, "Product: 0x%x\n", caps.driver_version_hi >> 16);
    std::fprintf(f, "Version: 0x%x\n", caps.driver_version_hi & 0xFFFF);
    std::fprintf(f, "SubVersion: 0x%x\n", caps.driver_version_lo >> 16);
    std::fprintf(f, "Build: 0x%x\n", caps.driver_version_lo & 0xFFFF);
    // The driver is a library of the GL implementation, not a file we look up.
    std::fprintf(f, "Unable to locate driver in path.\n");
    std::fprintf(f, "\n----------------------------\nZQ D3D State Information:\n\n");
    std::fprintf(f, "AlphaTextureFormat: %d\n",
                 gr_direct3d_format_number(gr_direct3d_alpha_format));
    std::fprintf(f, "NonAlphaTextureFormat: %d\n",
                 gr_direct3d_format_number(gr_direct3d_opaque_format));
    std::fprintf(f, "ARGB1555TextureFormat: %d\n",
                 gr_direct3d_format_number(gr_direct3d_argb1555_format));
    std::fprintf(f, "ScreenFormat: %d\n", gr_direct3d_format_number(gr_direct3d_screen_format));
    std::fprintf(f, "D3Dsc: %s\n", on(gr_projection_guard));
    std::fprintf(f, "D3Dbgb: %s\n", on(gr_direct3d_bad_guard_band));
    std::fprintf(f, "D3Dvm: %s\n", on(gr_direct3d_voodoo_mode));
    std::fprintf(f, "D3Dv2m: %s\n", on(gr_direct3d_voodoo2_mode));
    // A fixed value, not read from any state.
    std::fprintf(f, "D3Dzm: %f\n", 0.6);
    std::fprintf(f, "D3Drhw: %f\n", (double)gr_direct3d_rhw_factor);
    std::fprintf(f, "D3Dst: %s\n", on(gr_direct3d_square_textures));
    std::fprintf(f, "D3Dp2t: %s\n", on(gr_direct3d_pow2_textures));
    std::fprintf(f, "D3Dmt: %s\n", on(gr_direct3d_multitexture));
    std::fprintf(f, "D3Dm2x: %s\n", on(gr_direct3d_modulate2x));
    std::fclose(f);
}

// Turns the capabilities into the global settings, in an order that counts: the voodoo2 flag feeds
// the memory check and the voodoo flags, and those feed the guard-band test. Missing blend
// features or too little memory end the program before the device is marked ready.
void device_checks(const plat_gfx_caps &caps) {
    int mode = gr_screen.window_mode;
    if (mode == GR_WINDOWED || mode == GR_WINDOW_AS_IS) {
        gr_direct3d_windowed = 1;
        client_rect[0] = client_rect[1] = 0;
        client_rect[2] = gr_screen.max_w;
        client_rect[3] = gr_screen.max_h;
    } else if (mode == GR_FULLSCREEN) {
        gr_direct3d_windowed = 0;
    } else {
        error_fatal(source_name, 1045, "Invalid window_mode passed to gr_direct3d_init\n");
    }

    // The lists narrow with the alpha needed: opaque textures may fall back to formats with alpha,
    // but the alpha list leaves out the one-bit ARGB1555.
    gr_direct3d_opaque_format = first_accepted(caps, {23, 24, 25, 26, 29});
    gr_direct3d_argb1555_format = first_accepted(caps, {25, 26, 29});
    gr_direct3d_alpha_format = first_accepted(caps, {26, 29});
    if (!gr_direct3d_opaque_format || !gr_direct3d_argb1555_format || !gr_direct3d_alpha_format)
        error_fatal(source_name, 1094,
                    "Video card does not support suitable texture formats for Cindrath!");

    // The driver name counts only when both ids are zero, that is, when the card can't be told by
    // its numbers.
    bool driver_3dfx =
        contains_nocase(caps.driver, "3dfx") && caps.vendor_id == 0 && caps.device_id == 0;
    bool v2name = contains_nocase(caps.description, "voodoo2");
    // Either the card's name or the pattern of three stages with one simultaneous texture selects
    // this mode. Both cases leave multitexture off: the name excludes it directly, and one
    // simultaneous texture fails the test for two.
    gr_direct3d_voodoo2_mode = v2name || (caps.stages == 3 && caps.simultaneous == 1);
    gr_direct3d_multitexture = !v2name && caps.stages >= 2 && caps.simultaneous >= 2;
    gr_direct3d_modulate2x = caps.op_modulate2x;
    // A reported limit under 16 is not believed and becomes 256, so 0 gives 256 while 2048 is
    // kept. The result also sets the section size in gr_screen.
    gr_direct3d_max_texture_w = caps.max_texture_w < 16 ? 256 : caps.max_texture_w;
    gr_direct3d_max_texture_h = caps.max_texture_h < 16 ? 256 : caps.max_texture_h;
    gr_screen.section_w = gr_direct3d_max_texture_w;
    gr_screen.section_h = gr_direct3d_max_texture_h;
    gr_direct3d_min_texture_w = gr_direct3d_min_texture_h = 16;
    gr_direct3d_pow2_textures = caps.pow2_only;
    gr_direct3d_square_textures = caps.square_only;

    // Gathers every missing feature first, so one message lists them all. For each blend factor
    // either of the two variants is enough.
    std::string lacks;
    if (!caps.op_modulate) lacks += "Texture blending mode = Modulate\r\n";
    if (!caps.src_alpha && !caps.src_both_alpha)
        lacks += "Source blending mode = SRCALPHA or BOTHSRCALPHA\r\n";
    if (!caps.dst_inv_src_alpha && !caps.dst_both_inv_src_alpha)
        lacks += "Destination blending mode = INVSRCALPHA or BOTHINVSRCALPHA\r\n";
    if (!lacks.empty()) {
        std::string text =
            "Your video card is missing the following features required by Velmora:\r\n\r\n" +
            lacks;
        missing("Missing Video Card Features", text.c_str());
    }
    // The limit agrees with what the message says.
    if (!gr_direct3d_voodoo2_mode && !gr_direct3d_windowed && caps.texture_memory < 0x800000)
        missing("Missing Features",
                "At least 8 MB of available video memory is required to run Cindrath!");

    // The guard is only ever cleared here; without hardware transform, or with vendor 0x1002, it
    // keeps the value it already had.
    if (caps.hw_transform && caps.vendor_id != 0x1002) gr_projection_guard = 0;

    // Or-ing means the command line can switch these options on but never off, so a value set
    // before start-up survives.
    gr_direct3d_option_voodoo |= opt_voodoo.found;
    gr_direct3d_option_voodoo3 |= opt_voodoo3.found;
    gr_direct3d_voodoo_mode = caps.vendor_id == 0x121A || gr_direct3d_voodoo2_mode || driver_3dfx ||
                              gr_direct3d_option_voodoo || gr_direct3d_option_voodoo3;
    // A narrower group than voodoo mode: the -voodoo option alone turns on the mode but not the
    // class, whereas -voodoo3 turns on both.
    gr_direct3d_voodoo_class =
        gr_direct3d_voodoo_mode && (caps.device_id == 5 || gr_direct3d_voodoo2_mode ||
                                    driver_3dfx || gr_direct3d_option_voodoo3);
    gr_direct3d_rhw_factor = gr_direct3d_voodoo_mode ? 0.001f : 1.0f;

    float w = (float)gr_screen.max_w, h = (float)gr_screen.max_h;
    // The guard band is usable only if it strictly contains the screen on the right and bottom. At
    // 640x480 a guard_right of 640 already counts as bad, because the test is >=. Empty or
    // inverted bands fail too.
    gr_direct3d_bad_guard_band = gr_direct3d_voodoo_class || caps.guard_left > 0 ||
                                 caps.guard_top > 0 || h >= caps.guard_bottom ||
                                 w >= caps.guard_right || caps.guard_bottom <= caps.guard_top ||
                                 caps.guard_right <= caps.guard_left;

    gr_direct3d_startup_states();
    gr_direct3d_device_ready = 1;
}

// Sends the next primitives back to the start of the shared vertex and index buffers.
void reset_cursors() {
    gr_direct3d_vertex_cursor = 0;
    gr_direct3d_index_cursor = 0;
}

} // namespace

// Formats outside the list, PLAT_FMT_NONE included, give 0.
int gr_direct3d_format_number(plat_gfx_format fmt) {
    switch (fmt) {
    case PLAT_FMT_ARGB8888:
        return 21;
    case PLAT_FMT_XRGB8888:
        return 22;
    case PLAT_FMT_RGB565:
        return 23;
    case PLAT_FMT_XRGB1555:
        return 24;
    case PLAT_FMT_ARGB1555:
        return 25;
    case PLAT_FMT_ARGB4444:
        return 26;
    default:
        return 0;
    }
}

// Creates the device and everything that depends on it. The order is fixed: capabilities exist
// only after creation, device_checks must mark the device ready before the scene can open, and the
// started flag comes last.
void gr_direct3d_init(void *win, int, int adapter_arg, int backbuffer_format) {
    window = win;
    gr_screen.depth_kind = 0;
    gr_direct3d_started = 0;
    // A negative adapter keeps the earlier choice.
    if (adapter_arg >= 0) adapter = adapter_arg;
    // Any depth other than 16 or 32 is forced to 16, with the byte count kept in step; a request
    // for 24 bits therefore gives 16 bits and 2 bytes.
    if (gr_screen.bits_per_pixel != 16 && gr_screen.bits_per_pixel != 32) {
        gr_screen.bits_per_pixel = 16;
        gr_screen.bytes_per_pixel = 2;
    }

    params = plat_gfx_params{};
    params.width = gr_screen.max_w;
    params.height = gr_screen.max_h;
    params.windowed = gr_screen.window_mode != GR_FULLSCREEN;
    if (!params.windowed) {
        params.vsync = registry_vsync() != 0;
        plat_gfx_format f = format_from_number(backbuffer_format);
        // The requested format wins only if it is non-negative and known; otherwise the depth
        // decides. 23 gives RGB565, while 99 at 32 bits gives ARGB8888.
        params.frame_format = backbuffer_format >= 0 && f != PLAT_FMT_NONE ? f
                              : gr_screen.bits_per_pixel == 16             ? PLAT_FMT_RGB565
                                                                           : PLAT_FMT_ARGB8888;
    } else {
        params.frame_format = plat_gfx_desktop_format();
    }
    // Kept because gr_direct3d_read_pixels packs its output in this format.
    gr_direct3d_screen_format = params.frame_format;

    // Draw with GL on the window's context; without one (tests of state)
    // every call goes to the null device.
    plat_gfx_backend kind = plat_gfx_has_window() ? PLAT_GFX_GL : PLAT_GFX_NULL;
    if (!plat_gfx_create(kind, params))
        error_fatal(source_name, 1831,
                    "Unable to initialize DirectX 8.0 -- Device creation failed!");
    const plat_gfx_caps &caps = plat_gfx_get_caps();
    gr_direct3d_gradient_pass = (caps.vendor_id == 0x1002 && caps.device_id == 0x5144) ||
                                (caps.vendor_id == 0x10DE && caps.device_id >= 0x100) ||
                                (caps.vendor_id == 0x102B && caps.device_id == 0x2527);

    device_checks(caps);
    write_report(caps);
    reset_cursors();
    // No mode counts as current yet, so the first primitive's mode is sent in full.
    gr_direct3d_current_mode = -1;
    gr_direct3d_texture_init();
    gr_direct3d_begin_scene();
    // Kept for the level-face renderer.
    gr_direct3d_glograd = bm_load("glograd.tga", -1, true);
    gr_direct3d_metal_detail = bm_load("metal_detailmap01.tga", -1, true);
    gr_direct3d_ground_detail = bm_load("ground_detailmap01.tga", -1, true);
    gr_direct3d_gray16 = bm_load("gray16x16.tga", -1, true);
    gr_direct3d_started = 1;
}

// Does nothing unless the device is ready, so a second call is harmless. The last batch is flushed
// while the scene is still open, and textures are closed before the device that holds them is
// destroyed.
void gr_direct3d_close() {
    if (!gr_direct3d_device_ready) return;
    // Lifts the clip region first, so that the clear isn't confined to it.
    gr_reset_clip();
    gr_clear();
    gr_direct3d_flush_batch();
    gr_direct3d_end_scene();
    gr_direct3d_texture_close();
    plat_gfx_destroy();
    // Puts the flags back to their values before start-up, so a later gr_direct3d_init begins from
    // a known state.
    gr_direct3d_device_ready = 0;
    gr_direct3d_started = 0;
    gr_direct3d_batch_open = 0;
    gr_direct3d_current_mode = -1;
    scene_open = 0;
}

// The cursors go back to the start even if the scene is already open, so waiting vertices must be
// flushed before this call, as gr_direct3d_flip does.
void gr_direct3d_begin_scene() {
    reset_cursors();
    if (gr_direct3d_device_ready && !scene_open) {
        plat_gfx_begin_scene();
        scene_open = 1;
    }
}

void gr_direct3d_end_scene() {
    if (gr_direct3d_device_ready && scene_open) {
        plat_gfx_end_scene();
        scene_open = 0;
    }
}

// Pending primitives must reach the device before the scene ends, and the scene must end before
// presenting.
void gr_direct3d_flip() {
    if (gr_direct3d_batch_open) gr_direct3d_flush_batch();
    gr_direct3d_end_scene();
    plat_gfx_present();
    // The reset is tried only when the device asks for one. If it fails, no states are sent, and
    // the next flip checks the status again.
    if (plat_gfx_status_now() == PLAT_GFX_NEEDS_RESET && plat_gfx_reset()) {
        // A reset device has lost its states: send the start-up ones again
        // and forget the mode, so the next primitive's mode is sent in full.
        gr_direct3d_startup_states();
        gr_direct3d_set_fog();
        gr_direct3d_set_gamma_ramp();
        gr_direct3d_set_viewport();
        gr_direct3d_current_mode = -1;
        // Its stages hold no texture either: forget what they were bound to,
        // or the same bitmap next would not be bound again.
        gr_direct3d_stage_unbind(0);
        gr_direct3d_stage_unbind(1);
    }
    gr_direct3d_begin_scene();
}

// Moves each table level into the high byte of a 16-bit ramp entry, so 128 becomes 0x8000 and 255
// becomes 0xFF00. Red, green and blue share the one ramp.
void gr_direct3d_set_gamma_ramp() {
    uint16_t ramp[256];
    for (int i = 0; i < 256; i++)
        ramp[i] = (uint16_t)(gr_gamma_table[i] << 8);
    plat_gfx_set_gamma_ramp(ramp, ramp, ramp);
}

// 0 picks point and 1 linear filtering between mip levels, on stage 0 only; other values leave the
// filter as it is.
void gr_direct3d_set_mip_filter(int n) {
    if (n == 0) plat_gfx_set_ts(0, PLAT_TS_MIP_FILTER, PLAT_FILTER_POINT);
    if (n == 1) plat_gfx_set_ts(0, PLAT_TS_MIP_FILTER, PLAT_FILTER_LINEAR);
}

// Copies a screen rectangle to dst as tightly packed rows and returns a code for the layout
// written: 7 for 32-bit, 3 for RGB565, 4 for ARGB4444 and 5 for the 1555 formats. An empty
// rectangle, a failed read or another screen format returns 0. The caller must provide w * h * 4
// bytes for 32-bit formats and w * h * 2 for 16-bit ones.
int gr_direct3d_read_pixels(int x, int y, int w, int h, void *dst) {
    if (!dst) return 3;
    // Batched primitives haven't been drawn yet; without the flush they would be absent from the
    // pixels read.
    if (gr_direct3d_batch_open) gr_direct3d_flush_batch();
    if (w <= 0 || h <= 0) return 0;
    // Widening w first makes the whole product size_t, so a large rectangle doesn't overflow int.
    std::vector<uint8_t> bgra((size_t)w * h * 4);
    if (!plat_gfx_read_frame(x, y, w, h, bgra.data())) return 0;
    uint8_t *out = (uint8_t *)dst;
    size_t n = (size_t)w * h;
    switch (gr_direct3d_screen_format) {
    case PLAT_FMT_ARGB8888:
    case PLAT_FMT_XRGB8888:
        std::memcpy(out, bgra.data(), n * 4);
        return 7;
    case PLAT_FMT_RGB565:
    case PLAT_FMT_XRGB1555:
    case PLAT_FMT_ARGB1555:
    case PLAT_FMT_ARGB4444:
        for (size_t i = 0; i < n; i++) {
            // The frame arrives as blue, green, red, alpha, and each channel keeps only its top
            // bits. Red 255, green 128, blue 0 packs to 0xFC00 in RGB565, 0xFF80 in ARGB4444 and
            // 0xFE00 in the 1555 formats. The source alpha is ignored: formats with alpha bits get
            // them all set, making every pixel opaque.
            unsigned b = bgra[i * 4], g = bgra[i * 4 + 1], r = bgra[i * 4 + 2];
            unsigned p;
            if (gr_direct3d_screen_format == PLAT_FMT_RGB565)
                p = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
            else if (gr_direct3d_screen_format == PLAT_FMT_ARGB4444)
                p = 0xF000u | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4;
            else
                p = 0x8000u | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
            // Stores the low byte first whatever the host's byte order, and needs no alignment of
            // dst.
            out[i * 2] = (uint8_t)p;
            out[i * 2 + 1] = (uint8_t)(p >> 8);
        }
        return gr_direct3d_screen_format == PLAT_FMT_RGB565     ? 3
               : gr_direct3d_screen_format == PLAT_FMT_ARGB4444 ? 4
                                                                : 5;
    default:
        return 0;
    }
}
