#pragma once

// A minimal GL program to measure against: the triangles one of our frames
// sent to the device, drawn in a context of its own from one vertex buffer
// and one index buffer, under the render state and texture of the first
// draw heard, cleared and swapped like ours. Each run of triangles is kept
// to the viewport it was drawn in, so that it covers the pixels ours
// covered: one draw when every viewport was the whole frame. What it
// reaches is what the driver makes of those triangles with nothing in
// between.
//
// It draws straight into the window, or, asked for, into a frame of its own
// with a float depth buffer that it shows in the window as ours is shown:
// scaled to the window keeping its aspect, the rest black. The depth our
// device keeps (reversed, 1/z) needs a float buffer, which a window does not
// offer, so that copy is the least any program drawing at our depth
// precision pays.
//
//   gl_minimal m;
//   m.listen();  draw one of our frames;  m.stop();
//   m.open(window, 640, 480, false, &why);  m.frame() ...  m.leave();  (ours)  m.enter() ...
#include "platform/gfx/plat_gfx.h"
#include "platform/window/plat_window.h"

#define GL_GLEXT_PROTOTYPES 1
#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class gl_minimal {
  public:
    ~gl_minimal() { close(); }

    // Hears the device's triangle draws from now on; the render state and
    // texture are those of the first draw heard, or of the first textured
    // one.
    void listen(bool textured_state = false) {
        heard_vertices.clear();
        heard_indices.clear();
        runs.clear();
        state_taken = false;
        state_from_textured = textured_state;
        listener() = this;
        plat_gfx_observe_draws(hear);
    }

    void stop() {
        plat_gfx_observe_draws(nullptr);
        listener() = nullptr;
    }

    int triangles() const { return (int)heard_indices.size() / 3; }

    // Pixels the heard triangles cover, overlaps counted each time.
    double pixels() const {
        double sum = 0.0;
        for (size_t i = 0; i + 2 < heard_indices.size(); i += 3) {
            const plat_gfx_vertex &a = heard_vertices[heard_indices[i]],
                                  &b = heard_vertices[heard_indices[i + 1]],
                                  &c = heard_vertices[heard_indices[i + 2]];
            const double area = ((double)b.x - a.x) * ((double)c.y - a.y) -
                                ((double)c.x - a.x) * ((double)b.y - a.y);
            sum += (area < 0.0 ? -area : area) * 0.5;
        }
        return sum;
    }

    // A context of its own on the window, made current, with the buffers
    // and the texture; false with the reason.
    bool open(void *window, int width, int height, bool float_depth_frame, std::string *why) {
        win = static_cast<SDL_Window *>(window);
        theirs = SDL_GL_GetCurrentContext();
        ctx = SDL_GL_CreateContext(win);
        if (!ctx || SDL_GL_MakeCurrent(win, ctx) != 0) return fail(why, SDL_GetError());
        if (!state_taken || heard_indices.empty()) return fail(why, "no triangles heard");
        SDL_GL_SetSwapInterval(0);
        if (float_depth_frame) {
            glGenTextures(1, &frame_tex);
            glBindTexture(GL_TEXTURE_2D, frame_tex);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                         nullptr);
            glGenRenderbuffers(1, &depth_rb);
            glBindRenderbuffer(GL_RENDERBUFFER, depth_rb);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT32F, width, height);
            glGenFramebuffers(1, &fbo);
            glBindFramebuffer(GL_FRAMEBUFFER, fbo);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frame_tex,
                                   0);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                      depth_rb);
            if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
                return fail(why, "no float depth frame");
            w = width;
            h = height;
        }
        frame_w = width;
        frame_h = height;
        glViewport(0, 0, width, height);
        glMatrixMode(GL_PROJECTION);
        // As our device: frame pixels (y down), depth 0..1, positions
        // multiplied by w.
        const float sx = 2.0f / (float)width, sy = -2.0f / (float)height;
        const float proj[16] = {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, 2, 0, -1, 1, -1, 1};
        glLoadMatrixf(proj);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_DEPTH_CLAMP);
        std::vector<vertex> vs;
        vs.reserve(heard_vertices.size());
        constexpr float centre = 0.5f - 1.0f / 64.0f;
        for (const plat_gfx_vertex &v : heard_vertices) {
            const float w = v.rhw > 0.0f ? 1.0f / v.rhw : 1.0f;
            vs.push_back({{(v.x + centre) * w, (v.y + centre) * w, v.z * w, w},
                          v.diffuse,
                          {v.u0, v.v0},
                          (float)(v.specular >> 24) / 255.0f});
        }
        glGenBuffers(2, buffers);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(vs.size() * sizeof(vertex)), vs.data(),
                     GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)(heard_indices.size() * 4),
                     heard_indices.data(), GL_STATIC_DRAW);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glVertexPointer(4, GL_FLOAT, sizeof(vertex), (void *)offsetof(vertex, pos));
        glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, sizeof(vertex), (void *)offsetof(vertex, colour));
        if (fog_on) {
            glEnableClientState(GL_FOG_COORD_ARRAY);
            glFogCoordPointer(GL_FLOAT, sizeof(vertex), (void *)offsetof(vertex, fog));
            glFogi(GL_FOG_MODE, GL_LINEAR);
            glFogi(GL_FOG_COORD_SRC, GL_FOG_COORD);
            glFogf(GL_FOG_START, 1.0f);
            glFogf(GL_FOG_END, 0.0f);
            glEnable(GL_FOG);
        }
        if (texture.tex) {
            glGenTextures(1, &tex_name);
            glBindTexture(GL_TEXTURE_2D, tex_name);
            GLint inner = GL_RGBA8;
            GLenum format = GL_BGRA, type = GL_UNSIGNED_BYTE;
            switch (texture.fmt) {
            // Kept at 8 bits a channel, the quickest to sample.
            case PLAT_FMT_RGB565:
                inner = GL_RGB8, format = GL_RGB, type = GL_UNSIGNED_SHORT_5_6_5;
                break;
            case PLAT_FMT_XRGB1555:
                inner = GL_RGB8, type = GL_UNSIGNED_SHORT_1_5_5_5_REV;
                break;
            case PLAT_FMT_ARGB1555:
                type = GL_UNSIGNED_SHORT_1_5_5_5_REV;
                break;
            case PLAT_FMT_ARGB4444:
                type = GL_UNSIGNED_SHORT_4_4_4_4_REV;
                break;
            case PLAT_FMT_XRGB8888:
                inner = GL_RGB8;
                break;
            default:
                break;
            }
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexImage2D(GL_TEXTURE_2D, 0, inner, texture.w, texture.h, 0, format, type,
                         texture.pixels.data());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
            const GLenum min = texture.min_linear ? GL_LINEAR : GL_NEAREST;
            const GLenum mag = texture.mag_linear ? GL_LINEAR : GL_NEAREST;
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (GLint)min);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (GLint)mag);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S,
                            texture.clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T,
                            texture.clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            glEnable(GL_TEXTURE_2D);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(2, GL_FLOAT, sizeof(vertex), (void *)offsetof(vertex, uv));
        }
        if (depth_test || depth_write) {
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(depth_test ? depth_func : GL_ALWAYS);
            glDepthMask(depth_write ? GL_TRUE : GL_FALSE);
        }
        if (blend) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        }
        return true;
    }

    // One frame: clear, the one draw, swap.
    void frame() {
        glClearColor(0, 0, 0, 1);
        glClearDepth(0.0);
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDepthMask(depth_write ? GL_TRUE : GL_FALSE);
        const bool whole = runs.size() == 1 && runs[0].x <= 0 && runs[0].y <= 0 &&
                           runs[0].x + runs[0].w >= frame_w && runs[0].y + runs[0].h >= frame_h;
        if (whole) {
            glDrawElements(GL_TRIANGLES, (GLsizei)heard_indices.size(), GL_UNSIGNED_INT, nullptr);
        } else {
            glEnable(GL_SCISSOR_TEST);
            for (const run &r : runs) {
                glScissor(r.x, frame_h - r.y - r.h, r.w, r.h);
                glDrawElements(GL_TRIANGLES, (GLsizei)r.count, GL_UNSIGNED_INT,
                               (void *)(r.first * sizeof(uint32_t)));
            }
            glDisable(GL_SCISSOR_TEST);
        }
        if (fbo) {
            int dw = 0, dh = 0;
            SDL_GL_GetDrawableSize(win, &dw, &dh);
            const plat_rect r = plat_fit_frame(dw, dh, w, h);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            if (r.w != dw || r.h != dh) glClear(GL_COLOR_BUFFER_BIT);
            const int y0 = dh - (r.y + r.h);
            glBlitFramebuffer(0, 0, w, h, r.x, y0, r.x + r.w, y0 + r.h, GL_COLOR_BUFFER_BIT,
                              r.w == w && r.h == h ? GL_NEAREST : GL_LINEAR);
            glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        }
        SDL_GL_SwapWindow(win);
    }

    // Hands the window back to the context that was current at open, and
    // takes it again.
    void leave() { SDL_GL_MakeCurrent(win, theirs); }
    void enter() { SDL_GL_MakeCurrent(win, ctx); }

    void close() {
        if (!ctx) return;
        enter();
        glDeleteBuffers(2, buffers);
        if (tex_name) glDeleteTextures(1, &tex_name);
        if (fbo) {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glDeleteFramebuffers(1, &fbo);
            glDeleteRenderbuffers(1, &depth_rb);
            glDeleteTextures(1, &frame_tex);
        }
        fbo = depth_rb = frame_tex = 0;
        leave();
        SDL_GL_DeleteContext(ctx);
        ctx = nullptr;
        tex_name = 0;
    }

  private:
    struct vertex {
        float pos[4];
        uint32_t colour;
        float uv[2];
        float fog;
    };
    // Indices drawn in one viewport (frame pixels, y down).
    struct run {
        size_t first, count;
        int x, y, w, h;
        bool same_box(const run &o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
    };
    struct texture_copy {
        int tex = 0, w = 0, h = 0;
        plat_gfx_format fmt = PLAT_FMT_NONE;
        std::vector<uint8_t> pixels;
        bool min_linear = false, mag_linear = false, clamp = false;
    };

    static gl_minimal *&listener() {
        static gl_minimal *l = nullptr;
        return l;
    }

    static void hear(plat_gfx_prim prim, const plat_gfx_vertex *v, const uint16_t *idx, int n) {
        gl_minimal *m = listener();
        if (!m || prim != PLAT_PRIM_TRIANGLES) return;
        if (!m->state_taken &&
            (!m->state_from_textured || plat_gfx_get_ts(0, PLAT_TS_COLOR_OP) != PLAT_OP_OFF))
            m->take_state();
        // Each draw's vertices once, renumbered into the one buffer.
        int lo = idx[0], hi = idx[0];
        for (int i = 1; i < n; i++) {
            lo = idx[i] < lo ? idx[i] : lo;
            hi = idx[i] > hi ? idx[i] : hi;
        }
        const uint32_t base = (uint32_t)m->heard_vertices.size();
        m->heard_vertices.insert(m->heard_vertices.end(), v + lo, v + hi + 1);
        run r{m->heard_indices.size(), (size_t)n, 0, 0, 0, 0};
        plat_gfx_get_viewport(&r.x, &r.y, &r.w, &r.h);
        if (!m->runs.empty() && m->runs.back().same_box(r))
            m->runs.back().count += (size_t)n;
        else
            m->runs.push_back(r);
        for (int i = 0; i < n; i++)
            m->heard_indices.push_back(base + (uint32_t)(idx[i] - lo));
    }

    void take_state() {
        state_taken = true;
        static const GLenum funcs[] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                                       GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
        depth_test = plat_gfx_get_rs(PLAT_RS_DEPTH_TEST) != 0;
        depth_write = plat_gfx_get_rs(PLAT_RS_DEPTH_WRITE) != 0;
        const uint32_t f = plat_gfx_get_rs(PLAT_RS_DEPTH_FUNC);
        depth_func = f < 8 ? funcs[f] : GL_ALWAYS;
        blend = plat_gfx_get_rs(PLAT_RS_BLEND_ON) != 0;
        fog_on = plat_gfx_get_rs(PLAT_RS_FOG_ON) != 0;
        texture = texture_copy{};
        if (plat_gfx_get_ts(0, PLAT_TS_COLOR_OP) == PLAT_OP_OFF) return;
        texture.tex = plat_gfx_get_texture(0);
        int pitch = 0;
        const auto *px =
            static_cast<const uint8_t *>(plat_gfx_texture_lock(texture.tex, 0, &pitch));
        if (!px || !plat_gfx_texture_size(texture.tex, 0, &texture.w, &texture.h, &texture.fmt)) {
            texture.tex = 0;
            return;
        }
        const int row =
            texture.w *
            (texture.fmt == PLAT_FMT_ARGB8888 || texture.fmt == PLAT_FMT_XRGB8888 ? 4 : 2);
        for (int y = 0; y < texture.h; y++)
            texture.pixels.insert(texture.pixels.end(), px + (size_t)y * pitch,
                                  px + (size_t)y * pitch + row);
        texture.min_linear = plat_gfx_get_ts(0, PLAT_TS_MIN_FILTER) == PLAT_FILTER_LINEAR;
        texture.mag_linear = plat_gfx_get_ts(0, PLAT_TS_MAG_FILTER) == PLAT_FILTER_LINEAR;
        texture.clamp = plat_gfx_get_ts(0, PLAT_TS_ADDRESS_U) == PLAT_ADDR_CLAMP;
    }

    bool fail(std::string *why, const char *text) {
        if (why) *why = text;
        return false;
    }

    std::vector<plat_gfx_vertex> heard_vertices;
    std::vector<uint32_t> heard_indices;
    std::vector<run> runs;
    bool state_taken = false, state_from_textured = false;
    bool depth_test = false, depth_write = false, blend = false, fog_on = false;
    GLenum depth_func = GL_ALWAYS;
    texture_copy texture;
    SDL_Window *win = nullptr;
    SDL_GLContext ctx = nullptr, theirs = nullptr;
    GLuint buffers[2] = {0, 0};
    GLuint tex_name = 0;
    GLuint fbo = 0, depth_rb = 0, frame_tex = 0;
    int w = 0, h = 0;
    int frame_w = 0, frame_h = 0;
};
