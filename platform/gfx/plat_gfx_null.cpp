/*
 * Makes a back end for running the device where nothing is to be drawn: starting succeeds, drawing
 * calls return at once, and reading the frame yields opaque black.
 */
#include "platform/gfx/plat_gfx_impl.h"

#include <cstdio>
#include <cstring>

namespace {

// Accepts every call and draws nothing; the frame reads back black.
class null_backend final : public gfx_backend {
  public:
    bool start(const plat_gfx_params &, plat_gfx_caps &caps) override {
        gfx_standin_caps(caps);
        std::snprintf(caps.description, sizeof caps.description, "null device");
        std::snprintf(caps.driver, sizeof caps.driver, "none");
        std::snprintf(caps.vendor_text, sizeof caps.vendor_text, "none");
        std::snprintf(caps.renderer_text, sizeof caps.renderer_text, "null device");
        std::snprintf(caps.version_text, sizeof caps.version_text, "0");
        return true;
    }
    void stop() override {}
    void draw(plat_gfx_prim, const plat_gfx_vertex *, int, int, const uint16_t *, int,
              const gfx_state &, bool) override {}
    void clear(int, int, int, int, uint32_t, uint32_t, float, const gfx_state &) override {}
    void present(const uint16_t (*)[256]) override {}
    // Position and ramp play no part. The caller's buffer must hold w * h * 4 bytes, packed
    // without row padding: a 2 by 1 read writes 0, 0, 0, 255 twice.
    bool read(int, int, int w, int h, uint8_t *dst, bool, const uint16_t (*)[256]) override {
        for (int i = 0; i < w * h; i++) {
            dst[i * 4] = dst[i * 4 + 1] = dst[i * 4 + 2] = 0;
            dst[i * 4 + 3] = 255;
        }
        return true;
    }
    void texture_forget(gfx_texture &) override {}
};

} // namespace

std::unique_ptr<gfx_backend> gfx_make_null_backend() {
    return std::make_unique<null_backend>();
}
