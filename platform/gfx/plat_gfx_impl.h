#pragma once

// Shared between the device front and its back ends; not for callers.

#include "platform/gfx/plat_gfx.h"

#include <cstdint>
#include <memory>
#include <vector>

struct gfx_level {
    int w = 0, h = 0, pitch = 0;
    std::vector<uint8_t> pixels;
};

struct gfx_texture {
    bool used = false;
    plat_gfx_format fmt = PLAT_FMT_NONE;
    std::vector<gfx_level> levels;
    uint32_t native = 0; // back end's name for it
    bool stale = true;   // CPU copy differs from what the back end holds
    // Else only this rectangle of one level does (level -1: none).
    int dirty_level = -1;
    int dirty_x0 = 0, dirty_y0 = 0, dirty_x1 = 0, dirty_y1 = 0;
};

struct gfx_state {
    uint32_t rs[PLAT_RS_COUNT];
    uint32_t ts[2][PLAT_TS_COUNT];
    int tex[2];
    int vp_x, vp_y, vp_w, vp_h;
};

class gfx_backend {
  public:
    virtual ~gfx_backend() = default;
    // Fills in what the device can do; false when it cannot start.
    virtual bool start(const plat_gfx_params &params, plat_gfx_caps &caps) = 0;
    virtual void stop() = 0;
    virtual void draw(plat_gfx_prim prim, const plat_gfx_vertex *verts, int min_vertex,
                      int vertex_count, const uint16_t *indices, int count, const gfx_state &st,
                      bool state_changed) = 0;
    virtual void clear(int x1, int y1, int x2, int y2, uint32_t flags, uint32_t argb, float z,
                       const gfx_state &st) = 0;
    virtual void present(const uint16_t ramp[3][256]) = 0;
    virtual bool read(int x, int y, int w, int h, uint8_t *dst, bool shown,
                      const uint16_t ramp[3][256]) = 0;
    virtual void texture_forget(gfx_texture &tex) = 0;
};

std::unique_ptr<gfx_backend> gfx_make_null_backend();
// What the GL back end needs of the window it draws on.
struct gfx_surface {
    bool (*make_current)();
    void (*swap)();
    void (*drawable_size)(int *w, int *h);
    void (*swap_interval)(int interval);
};

// A private window's surface takes the place of the game window's; null
// gives it back.
void gfx_set_private_surface(const gfx_surface *surface);
std::unique_ptr<gfx_backend> gfx_make_gl_backend(const gfx_surface &surface);
// Called once a GL context exists: the driver and every library it brought
// in stay loaded for the rest of the process. Closing the window would
// otherwise unload them and the next window load them again, leaving what
// the driver keeps in its own globals behind at every cycle.
void gfx_keep_driver_loaded();
gfx_texture *gfx_texture_get(int tex);
int gfx_format_bytes(plat_gfx_format fmt);
void gfx_standin_caps(plat_gfx_caps &caps);
