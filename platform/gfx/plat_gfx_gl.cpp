/*
 * Carries out the device's draws, clears, presents and read-backs with fixed-function OpenGL.
 * draw() converts vertices into client-side arrays, and send_staged() hands a run of them to GL as
 * one call before anything that would change their result: new state, a clear, a present, a
 * read-back or a texture's removal. The picture builds up in an off-screen framebuffer of the
 * game's size, and present() copies or draws it to the window through the gamma ramp. start() has
 * to succeed first, with the surface's context current. Clears, presents and shown read-backs
 * alter GL state that apply() sets again, so the next draw has to arrive with its changed flag
 * set.
 */
#include "platform/gfx/plat_gfx_impl.h"
#include "platform/window/plat_window.h"

// Has to stand before SDL_opengl.h, which declares prototypes of the newer GL functions when it
// sees this.
#define GL_GLEXT_PROTOTYPES 1
#include <SDL.h>
#include <SDL_opengl.h>

#include <bit>
#include <algorithm>
#include <cstdio>
#include <cstring>
#ifdef __GLIBC__
#include <dlfcn.h>
#include <link.h>
#include <malloc.h>
#include <string>
#include <vector>
#endif

namespace {

// Our pixel centres sit on whole coordinates, GL's on halves. An edge
// through a centre takes the pixel on its right or below, so triangles move a
// little up and left of GL's centres; a line covers the pixel its end point
// touches, so lines move a little the other way.
constexpr float tri_centre = 0.5f - 1.0f / 64.0f;
// A vertex at x = 10 lands at 10.484 for a triangle, just left of GL's centre at 10.5, so pixel 10
// is covered. For a line it lands at 10.516.
constexpr float line_centre = 0.5f + 1.0f / 64.0f;

// A factor without a case becomes GL_ONE. PLAT_BLEND_BOTH_SRC_ALPHA as a source does not get here,
// because apply() handles it as a pair.
GLenum gl_factor(uint32_t f) {
    switch (f) {
    case PLAT_BLEND_ZERO:
        return GL_ZERO;
    case PLAT_BLEND_ONE:
        return GL_ONE;
    case PLAT_BLEND_SRC_COLOR:
        return GL_SRC_COLOR;
    case PLAT_BLEND_INV_SRC_COLOR:
        return GL_ONE_MINUS_SRC_COLOR;
    case PLAT_BLEND_SRC_ALPHA:
        return GL_SRC_ALPHA;
    case PLAT_BLEND_INV_SRC_ALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
    case PLAT_BLEND_DST_COLOR:
        return GL_DST_COLOR;
    case PLAT_BLEND_INV_DST_COLOR:
        return GL_ONE_MINUS_DST_COLOR;
    default:
        return GL_ONE;
    }
}

GLenum gl_cmp(uint32_t c) {
    // Indexed by plat_gfx_cmp, so the order must follow that enum. A value past the end compares
    // as "always".
    static const GLenum map[] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                                 GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return c < 8 ? map[c] : GL_ALWAYS;
}

// PLAT_ARG_CURRENT takes the default: GL_PREVIOUS is the result of the unit before, and on unit 0
// it is the vertex colour.
GLenum gl_arg(uint32_t a) {
    switch (a) {
    case PLAT_ARG_DIFFUSE:
        return GL_PRIMARY_COLOR;
    case PLAT_ARG_TEXTURE:
        return GL_TEXTURE;
    default:
        return GL_PREVIOUS;
    }
}

// The three arguments glTexImage2D needs: how GL stores the texels, and how the CPU copy is laid
// out.
struct gl_format {
    GLint internal;
    GLenum format, type;
};

// The 16-bit layouts are kept as 8 bits a channel, their bits repeated, as
// they would be sampled anyway: the software rasteriser samples those
// directly and 16-bit texels through a slow general path.
gl_format gl_tex_format(plat_gfx_format f) {
    // The _REV types with GL_BGRA read alpha from the top bits of a 16-bit texel. Formats whose
    // top bits are unused get GL_RGB8 storage, so those bits are dropped and the texture samples
    // as opaque.
    switch (f) {
    case PLAT_FMT_RGB565:
        return {GL_RGB8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5};
    case PLAT_FMT_XRGB1555:
        return {GL_RGB8, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV};
    case PLAT_FMT_ARGB1555:
        return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV};
    case PLAT_FMT_ARGB4444:
        return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV};
    case PLAT_FMT_XRGB8888:
        return {GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE};
    default:
        return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
    }
}

// The position passes through without a matrix, so the corners show_frame() draws must already be
// clip coordinates, -1 to 1.
const char *gamma_vs = "#version 120\n"
                       "void main() {\n"
                       "    gl_TexCoord[0] = gl_MultiTexCoord0;\n"
                       "    gl_Position = gl_Vertex;\n"
                       "}\n";

// The display shows the top 8 bits of each 16-bit ramp entry; the ramp
// comes as those bytes, one table per channel. A uniform table is read
// without a second texture fetch per channel.
const char *gamma_fs = "#version 120\n"
                       "uniform sampler2D frame;\n"
                       "uniform vec3 ramp[256];\n"
                       "void main() {\n"
                       "    vec3 c = texture2D(frame, gl_TexCoord[0].xy).rgb;\n"
                       "    ivec3 i = ivec3(clamp(c * 255.0 + 0.5, 0.0, 255.0));\n"
                       "    gl_FragColor = vec4(ramp[i.r].r, ramp[i.g].g, ramp[i.b].b, 1.0);\n"
                       "}\n";

// The software rasteriser allocates and frees large blocks on every draw.
// When one of them ends up at the top of the heap, the C library hands the
// memory back to the system on each free and faults it in again on the next
// draw: after a crater's new allocations moved the heap, every frame's
// submission took 14 ms instead of 3. Blocks up to 32 MiB come from the heap
// and freed memory up to 64 MiB stays in the process.
void keep_freed_heap() {
#ifdef __GLIBC__
    // A static initialiser, so the heap is tuned once per process however many devices are
    // started.
    static const bool done =
        mallopt(M_MMAP_THRESHOLD, 32 << 20) != 0 && mallopt(M_TRIM_THRESHOLD, 64 << 20) != 0;
    (void)done;
#endif
}

// Our draws wait here, in GL's terms, while the state stays as it is: one GL
// draw of many of ours costs the driver far less than many small ones.
struct staged_vertex {
    // Holds x * w, y * w, z * w and w. GL's divide by w gives the screen position back, and
    // texture coordinates interpolate in perspective.
    float pos[4]; // multiplied by w
    uint32_t colour;
    // The fog factor from the specular alpha, 0 to 1, where 1 means no fog.
    float fog;
    float uv[2][2];
};
// 65536 vertices, room for ten full device vertex buffers of 6000. A single draw has to fit on its
// own, since draw() can empty the arrays but not split a draw.
constexpr int stage_vertices = 1 << 16;
// 196608 indices, which is 65536 triangles.
constexpr int stage_indices = 3 << 16;
// The software rasteriser starts on what it was handed while the frame
// goes on being built: handed over every so many indices.
constexpr int hand_over_indices = 30000;

// start() makes the GL objects and stop() deletes them. Between the two, GL holds raw pointers
// into stage_, so that vector must not be resized.
class gl_backend final : public gfx_backend {
  public:
    // Touches no GL; the context is first made current in start().
    explicit gl_backend(const gfx_surface &surface) : surface_(surface) {}

    // Returns false as soon as a step fails and leaves what was made so far for stop() to delete.
    bool start(const plat_gfx_params &params, plat_gfx_caps &caps) override {
        if (!surface_.make_current()) return false;
        // Set before any GL object exists, so that stop() also cleans up after a failure further
        // down.
        started_ = true;
        keep_freed_heap();
        // An error left by someone else is not this start's failure.
        clear_errors();
        w_ = params.width;
        h_ = params.height;
        // Comes first because the lines below overwrite some of these fields; the others stay as
        // this call leaves them.
        gfx_standin_caps(caps);
        // glGetString may return null, which must not reach a %s; it becomes an empty text.
        auto text = [](GLenum e) {
            const char *s = (const char *)glGetString(e);
            return s ? s : "";
        };
        std::snprintf(caps.vendor_text, sizeof caps.vendor_text, "%s", text(GL_VENDOR));
        std::snprintf(caps.renderer_text, sizeof caps.renderer_text, "%s", text(GL_RENDERER));
        std::snprintf(caps.version_text, sizeof caps.version_text, "%s", text(GL_VERSION));
        std::snprintf(caps.description, sizeof caps.description, "%s", caps.renderer_text);
        std::snprintf(caps.driver, sizeof caps.driver, "%s", caps.vendor_text);
        // Numbers that cannot be parsed stay 0. If the four come out as 4, 5, 20 and 3, the high
        // word is 0x00040005 and the low word 0x00140003.
        unsigned v[4] = {0, 0, 0, 0};
        const char *mesa = std::strstr(caps.version_text, "Mesa ");
        std::sscanf(caps.version_text, "%u.%u", &v[0], &v[1]);
        if (mesa) std::sscanf(mesa + 5, "%u.%u", &v[2], &v[3]);
        caps.driver_version_hi = (v[0] & 0xFFFF) << 16 | (v[1] & 0xFFFF);
        caps.driver_version_lo = (v[2] & 0xFFFF) << 16 | (v[3] & 0xFFFF);
        GLint units = 0;
        glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
        if (units < 2) caps.stages = caps.simultaneous = 1;

        // The frame is drawn into its own buffer at the game's size and
        // shown through the gamma pass, scaled to the window.
        glGenTextures(1, &frame_tex_);
        glBindTexture(GL_TEXTURE_2D, frame_tex_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w_, h_, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        // The default minifying filter expects mipmaps, and without them the texture would be
        // incomplete. Linear filtering also smooths a frame that is scaled to the window.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glGenRenderbuffers(1, &depth_rb_);
        glBindRenderbuffer(GL_RENDERBUFFER, depth_rb_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT32F, w_, h_);
        glGenFramebuffers(1, &fbo_);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frame_tex_, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_rb_);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;

        // The shown picture for read-backs, at the frame's size.
        glGenTextures(1, &shown_tex_);
        // Used as a render target and not sampled, so it needs no filter settings.
        glBindTexture(GL_TEXTURE_2D, shown_tex_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w_, h_, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &shown_fbo_);
        glBindFramebuffer(GL_FRAMEBUFFER, shown_fbo_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, shown_tex_, 0);

        // One 1x1 level is already a complete mipmap chain, so this texture works with GL's
        // default filter. A larger one would need its filter set.
        uint32_t white = 0xFFFFFFFF;
        glGenTextures(1, &white_tex_);
        glBindTexture(GL_TEXTURE_2D, white_tex_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &white);

        if (!build_gamma_program()) return false;
        // The new program holds no ramp yet. This makes the next use_ramp() send one even if it
        // equals the ramp of an earlier start.
        ramp_known_ = false;

        surface_.swap_interval(params.vsync ? 1 : 0);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        // Rows are packed, while GL by default expects each to start on a multiple of 4 bytes. A
        // 3-texel row of 16-bit texels is 6 bytes, and GL would step 8.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // Depths outside 0..1 are clamped instead of the triangle being cut at the near and far
        // planes.
        glEnable(GL_DEPTH_CLAMP);
        glEnable(GL_SCISSOR_TEST);
        glViewport(0, 0, w_, h_);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glMatrixMode(GL_PROJECTION);
        // Frame pixels (y down) and depth 0..1 to clip space; positions come
        // multiplied by w so that interpolation is perspective-correct.
        const float proj[16] = {2.0f / w_, 0, 0, 0, 0, -2.0f / h_, 0, 0, 0, 0, 2, 0, -1, 1, -1, 1};
        // Column-major. The last column is multiplied by w, which matches the pre-multiplied
        // positions: in a frame 640 wide, x = 320 gives 2 / 640 * 320 * w - w = 0, the middle. y =
        // 0 becomes +1, the top, and depth 0..1 becomes -1..1.
        glLoadMatrixf(proj);
        glFogi(GL_FOG_MODE, GL_LINEAR);
        glFogi(GL_FOG_COORD_SRC, GL_FOG_COORD);
        // The fog coordinate is the fog factor itself.
        glFogf(GL_FOG_START, 1.0f);
        // Linear fog computes (end - c) / (end - start), here (0 - c) / (0 - 1) = c. A coordinate
        // of 0.25 keeps a quarter of the pixel's colour and takes three quarters from the fog.
        glFogf(GL_FOG_END, 0.0f);
        // Sized once, before the pointer calls below: GL keeps those addresses, and growing the
        // vector later would leave them dangling.
        stage_.resize(stage_vertices);
        stage_idx_.resize(stage_indices);
        staged_v_ = staged_i_ = handed_ = 0;
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glEnableClientState(GL_FOG_COORD_ARRAY);
        glVertexPointer(4, GL_FLOAT, sizeof(staged_vertex), stage_[0].pos);
        // GL_BGRA as the size makes GL read the bytes b, g, r, a, which is how a << 24 | r << 16 |
        // g << 8 | b lies in little-endian memory.
        glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, sizeof(staged_vertex), &stage_[0].colour);
        glFogCoordPointer(GL_FLOAT, sizeof(staged_vertex), &stage_[0].fog);
        // Errors were cleared at the top, so one raised by any call since then fails the start.
        return glGetError() == GL_NO_ERROR;
    }

    // Also undoes a start that failed part way: names never made are 0,
    // which GL ignores.
    void stop() override {
        // A second stop, or one after a start that got no context, does nothing.
        if (!started_) return;
        started_ = false;
        // Draws still waiting are dropped, not sent.
        staged_v_ = staged_i_ = 0;
        glUseProgram(0);
        if (prog_) glDeleteProgram(prog_);
        GLuint tex[] = {frame_tex_, shown_tex_, white_tex_};
        glDeleteTextures(3, tex);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        GLuint fb[] = {fbo_, shown_fbo_};
        glDeleteFramebuffers(2, fb);
        glDeleteRenderbuffers(1, &depth_rb_);
        // With the names back at 0, nothing is deleted twice and a new start() begins from none.
        prog_ = frame_tex_ = shown_tex_ = white_tex_ = fbo_ = shown_fbo_ = depth_rb_ = 0;
        clear_errors();
    }

    // Copies the draw's vertices and indices behind those already waiting. It reaches GL later, in
    // send_staged(), so the caller may reuse its buffers as soon as this returns.
    void draw(plat_gfx_prim prim, const plat_gfx_vertex *verts, int min_vertex, int vertex_count,
              const uint16_t *indices, int count, const gfx_state &st, bool changed) override {
        // A texture can be rewritten without any state call, so stale texels count as a change
        // too. The waiting draws go out before apply(), because they belong to the old state and
        // the old texels.
        if (changed || textures_stale(st)) {
            send_staged();
            apply(st);
        }
        // One GL call has one primitive type and the arrays have a fixed size. Sending resets both
        // counts, so this draw then starts at 0.
        if (prim != staged_prim_ || staged_v_ + vertex_count > stage_vertices ||
            staged_i_ + count > stage_indices)
            send_staged();
        staged_prim_ = prim;
        const float centre = prim == PLAT_PRIM_LINES ? line_centre : tri_centre;
        staged_vertex *out = &stage_[(size_t)staged_v_];
        for (int k = 0; k < vertex_count; k++) {
            const plat_gfx_vertex &v = verts[min_vertex + k];
            // An rhw of 0.25 gives w = 4, so x = 100 in a triangle is stored as 100.484 * 4 =
            // 401.94. Zero or negative values use w = 1, which avoids a division by zero.
            const float w = v.rhw > 0.0f ? 1.0f / v.rhw : 1.0f;
            out[k] = {{(v.x + centre) * w, (v.y + centre) * w, v.z * w, w},
                      v.diffuse,
                      (float)(v.specular >> 24) * (1.0f / 255.0f),
                      {{v.u0, v.v0}, {v.u1, v.v1}}};
        }
        // May wrap below zero on purpose, as unsigned addition wraps back. With 100 vertices
        // waiting and min_vertex 300, base stands for -200, and index 305 becomes 105.
        const uint32_t base = (uint32_t)(staged_v_ - min_vertex);
        uint32_t *idx = &stage_idx_[(size_t)staged_i_];
        for (int i = 0; i < count; i++)
            idx[i] = indices[i] + base;
        staged_v_ += vertex_count;
        staged_i_ += count;
        // Counts across batches, unlike staged_i_: three draws of 10000 indices reach the limit
        // even if state changes sent them separately.
        handed_ += count;
        if (handed_ >= hand_over_indices) {
            send_staged();
            glFlush();
            handed_ = 0;
        }
    }

    void clear(int x1, int y1, int x2, int y2, uint32_t flags, uint32_t argb, float z,
               const gfx_state &) override {
        // Waiting draws came before the clear; sent later, they would paint over it.
        send_staged();
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glEnable(GL_SCISSOR_TEST);
        // glClear obeys the scissor, which confines it to the rectangle. GL counts rows from the
        // bottom: in a frame 480 high, rows 100 to 200 start at 480 - 200 = 280.
        glScissor(x1, h_ - y2, x2 - x1, y2 - y1);
        GLbitfield mask = 0;
        if (flags & PLAT_CLEAR_COLOR) {
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glClearColor((argb >> 16 & 0xFF) / 255.0f, (argb >> 8 & 0xFF) / 255.0f,
                         (argb & 0xFF) / 255.0f, (argb >> 24) / 255.0f);
            mask |= GL_COLOR_BUFFER_BIT;
        }
        if (flags & PLAT_CLEAR_DEPTH) {
            // glClear skips depth while the depth mask is off, as apply() leaves it for draws that
            // do not write depth.
            glDepthMask(GL_TRUE);
            glClearDepth(z);
            mask |= GL_DEPTH_BUFFER_BIT;
        }
        if (mask) glClear(mask);
    }

    void present(const uint16_t ramp[3][256]) override {
        send_staged();
        handed_ = 0;
        int dw = 0, dh = 0;
        surface_.drawable_size(&dw, &dh);
        // Without a usable window size the frame is shown unscaled.
        if (dw <= 0 || dh <= 0) {
            dw = w_;
            dh = h_;
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // The scissor would otherwise cut the black borders, the copy and the quad down to the
        // last draw's rectangle.
        glDisable(GL_SCISSOR_TEST);
        // Keep the frame's aspect; the rest of the window stays black. The
        // mouse maps through the same rectangle (GL counts rows bottom-up).
        plat_rect r = plat_fit_frame(dw, dh, w_, h_);
        if (r.w != dw || r.h != dh) {
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        // The distance from the window's bottom to the rectangle's lower edge: with dh 601, r.y 60
        // and r.h 480 it is 61.
        const int y0 = dh - (r.y + r.h);
        // Has to run before the test below, because it updates ramp_identity_.
        use_ramp(ramp);
        if (ramp_identity_ && r.w == w_ && r.h == h_) {
            // Nothing to change and nothing to scale: a copy.
            glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
            glBlitFramebuffer(0, 0, w_, h_, r.x, y0, r.x + r.w, y0 + r.h, GL_COLOR_BUFFER_BIT,
                              GL_NEAREST);
        } else {
            glViewport(r.x, y0, r.w, r.h);
            show_frame(!ramp_identity_);
        }
        surface_.swap();
        // Restores the binding and the viewport. The scissor test and what show_frame() switched
        // off come back with the next apply().
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glViewport(0, 0, w_, h_);
    }

    bool read(int x, int y, int w, int h, uint8_t *dst, bool shown,
              const uint16_t ramp[3][256]) override {
        // The picture must include draws that are still waiting.
        send_staged();
        use_ramp(ramp);
        // With a ramp that changes nothing, the shown picture equals the frame, so the extra pass
        // is skipped and the frame itself is read.
        if (shown && !ramp_identity_) {
            glBindFramebuffer(GL_FRAMEBUFFER, shown_fbo_);
            glDisable(GL_SCISSOR_TEST);
            glViewport(0, 0, w_, h_);
            show_frame(true);
        } else {
            glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        }
        glReadPixels(x, h_ - y - h, w, h, GL_BGRA, GL_UNSIGNED_BYTE, dst);
        // GL rows run bottom-up.
        std::vector<uint8_t> row((size_t)w * 4);
        // Swaps rows from the outside in. With h = 5, rows 0 and 4 and rows 1 and 3 change places
        // and the middle one stays.
        for (int r = 0; r < h / 2; r++) {
            uint8_t *a = dst + (size_t)r * w * 4, *b = dst + (size_t)(h - 1 - r) * w * 4;
            std::memcpy(row.data(), a, row.size());
            std::memcpy(a, b, row.size());
            std::memcpy(b, row.data(), row.size());
        }
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        return glGetError() == GL_NO_ERROR;
    }

    void texture_forget(gfx_texture &tex) override {
        // Waiting draws may still sample this texture, so they go out before its name is deleted.
        send_staged();
        if (tex.native) {
            GLuint n = tex.native;
            glDeleteTextures(1, &n);
        }
        tex.native = 0;
    }

  private:
    // The waiting draws as one.
    void send_staged() {
        // Draws with whatever state GL has now, so callers run this before changing any. GL has
        // read client arrays by the time the call returns, so they can be refilled from 0 at once.
        if (staged_i_ > 0)
            glDrawRangeElements(staged_prim_ == PLAT_PRIM_LINES ? GL_LINES : GL_TRIANGLES, 0,
                                (GLuint)staged_v_ - 1, staged_i_, GL_UNSIGNED_INT,
                                stage_idx_.data());
        staged_v_ = staged_i_ = 0;
    }

    static void clear_errors() {
        // The bound ends the loop should glGetError keep returning an error.
        for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; i++) {
        }
    }

    bool build_gamma_program() {
        // Returns the shader's name, or 0 when it does not compile.
        auto compile = [](GLenum kind, const char *src) {
            GLuint s = glCreateShader(kind);
            glShaderSource(s, 1, &src, nullptr);
            glCompileShader(s);
            GLint ok = 0;
            glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
            if (!ok) glDeleteShader(s);
            return ok ? s : 0u;
        };
        GLuint vs = compile(GL_VERTEX_SHADER, gamma_vs), fs = compile(GL_FRAGMENT_SHADER, gamma_fs);
        if (!vs || !fs) {
            if (vs) glDeleteShader(vs);
            if (fs) glDeleteShader(fs);
            return false;
        }
        prog_ = glCreateProgram();
        glAttachShader(prog_, vs);
        glAttachShader(prog_, fs);
        glLinkProgram(prog_);
        // The linked program no longer needs the shaders; GL frees them once nothing is attached
        // to them.
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint ok = 0;
        glGetProgramiv(prog_, GL_LINK_STATUS, &ok);
        if (!ok) {
            glDeleteProgram(prog_);
            prog_ = 0;
            return false;
        }
        // glUniform calls act on the program in use, so it is bound just for these settings.
        // Sampler 0 is the unit show_frame() binds the frame to.
        glUseProgram(prog_);
        glUniform1i(glGetUniformLocation(prog_, "frame"), 0);
        // The location of element 0 lets a single glUniform3fv fill the whole array.
        ramp_loc_ = glGetUniformLocation(prog_, "ramp[0]");
        glUseProgram(0);
        return true;
    }

    // Takes a ramp that differs from the one in use: whether it changes
    // anything, and its bytes into the program.
    void use_ramp(const uint16_t ramp[3][256]) {
        // Called on each present and read-back, so an unchanged ramp returns here without touching
        // the program.
        if (ramp_known_ && std::memcmp(ramp, ramp_, sizeof ramp_) == 0) return;
        std::memcpy(ramp_, ramp, sizeof ramp_);
        ramp_known_ = true;
        ramp_identity_ = true;
        float table[256][3];
        for (int i = 0; i < 256; i++)
            for (int c = 0; c < 3; c++) {
                // Only the top byte counts: for i = 128, both 32768 and 32896 give 128 and leave
                // the ramp an identity. One differing entry in one channel is enough to need the
                // gamma pass.
                const int shown = ramp[c][i] >> 8;
                if (shown != i) ramp_identity_ = false;
                // The ramp comes channel by channel and the shader wants one vec3 per level, so
                // the indices trade places.
                table[i][c] = (float)shown / 255.0f;
            }
        glUseProgram(prog_);
        glUniform3fv(ramp_loc_, 256, &table[0][0]);
        glUseProgram(0);
    }

    // Draws the frame over the viewport of the bound framebuffer, through
    // the ramp or as it is.
    void show_frame(bool through_ramp) {
        // The quad must replace every pixel as it is, so blending, tests, fog and culling go off.
        // They stay off until apply() sets them again; the scissor is left to the caller.
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_ALPHA_TEST);
        glDisable(GL_FOG);
        glDisable(GL_CULL_FACE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // Unit 1 may still be on from the last draw and would blend its texture into the unit 0
        // result when no program is used.
        glActiveTexture(GL_TEXTURE1);
        glDisable(GL_TEXTURE_2D);
        glActiveTexture(GL_TEXTURE0);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, frame_tex_);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        if (through_ramp) glUseProgram(prog_);
        // start() loads the projection once, so it is pushed here and popped after the quad.
        // Without the pop, later draws would lose their pixel coordinates.
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(-1, -1);
        glTexCoord2f(1, 0);
        glVertex2f(1, -1);
        glTexCoord2f(1, 1);
        glVertex2f(1, 1);
        glTexCoord2f(0, 1);
        glVertex2f(-1, 1);
        glEnd();
        glPopMatrix();
        glUseProgram(0);
    }

    bool textures_stale(const gfx_state &st) {
        // unit_on_ is from the last apply_stage(), so a texture set on a stage that is switched
        // off does not break up a batch.
        for (int s = 0; s < 2; s++) {
            gfx_texture *t = gfx_texture_get(st.tex[s]);
            if (unit_on_[s] && t && (t->stale || t->dirty_level >= 0)) return true;
        }
        return false;
    }

    void upload(gfx_texture &t) {
        gl_format f = gl_tex_format(t.fmt);
        // A partial update needs storage that GL already holds and that is current apart from the
        // written rectangle; otherwise all levels go.
        if (!t.stale && t.native && t.dirty_level >= 0) {
            // Only what was written: a lightmap's new texels, not its page.
            const gfx_level &l = t.levels[(size_t)t.dirty_level];
            const int bpp = gfx_format_bytes(t.fmt);
            glBindTexture(GL_TEXTURE_2D, t.native);
            // The row length is in texels: a pitch of 256 bytes at 2 bytes each is 128. GL then
            // steps over full rows while copying part of each, starting for x 4, y 2 at byte 2 *
            // 256 + 4 * 2 = 520.
            glPixelStorei(GL_UNPACK_ROW_LENGTH, l.pitch / bpp);
            glTexSubImage2D(GL_TEXTURE_2D, t.dirty_level, t.dirty_x0, t.dirty_y0,
                            t.dirty_x1 - t.dirty_x0, t.dirty_y1 - t.dirty_y0, f.format, f.type,
                            l.pixels.data() + (size_t)t.dirty_y0 * l.pitch +
                                (size_t)t.dirty_x0 * bpp);
            // The whole-level path below reads packed rows, and a row length left set would skew
            // them.
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            t.dirty_level = -1;
            return;
        }
        if (!t.native) {
            GLuint n = 0;
            glGenTextures(1, &n);
            t.native = n;
        }
        glBindTexture(GL_TEXTURE_2D, t.native);
        for (size_t l = 0; l < t.levels.size(); l++)
            glTexImage2D(GL_TEXTURE_2D, (GLint)l, f.internal, t.levels[l].w, t.levels[l].h, 0,
                         f.format, f.type, t.levels[l].pixels.data());
        // GL expects a chain down to 1x1 unless told where it ends; a shorter one would count as
        // incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, (GLint)t.levels.size() - 1);
        t.stale = false;
        t.dirty_level = -1;
    }

    void apply_stage(int s, const gfx_state &st) {
        const uint32_t *ts = st.ts[s];
        // GL keeps two selectors: this one for bindings and combiners, the next for the coordinate
        // array. Both must name the same unit.
        glActiveTexture(GL_TEXTURE0 + s);
        glClientActiveTexture(GL_TEXTURE0 + s);
        // A stage that is off ends the cascade, so stage 1 needs stage 0 on as well. unit_on_[0]
        // must therefore be up to date, which is why apply() does stage 0 first.
        bool on = ts[PLAT_TS_COLOR_OP] != PLAT_OP_OFF && (s == 0 || unit_on_[0]);
        unit_on_[s] = on;
        if (!on) {
            glDisable(GL_TEXTURE_2D);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            return;
        }
        glEnable(GL_TEXTURE_2D);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        // Picks which of a vertex's two sets this unit reads; both stages may use the same one.
        // Any value but 1 means set 0.
        glTexCoordPointer(2, GL_FLOAT, sizeof(staged_vertex),
                          stage_[0].uv[ts[PLAT_TS_COORD_SET] == 1 ? 1 : 0]);
        gfx_texture *t = gfx_texture_get(st.tex[s]);
        if (t) {
            if (t->stale || t->dirty_level >= 0) upload(*t);
            glBindTexture(GL_TEXTURE_2D, t->native);
            // GL keeps filters and wrapping in the texture, not in the unit, so the stage's
            // settings are written after each bind. Linear minifying with point mips, for example,
            // gives GL_LINEAR_MIPMAP_NEAREST; a single level ignores the mip filter.
            bool mips = t->levels.size() > 1 && ts[PLAT_TS_MIP_FILTER] != PLAT_FILTER_NONE;
            bool lin = ts[PLAT_TS_MIN_FILTER] == PLAT_FILTER_LINEAR;
            bool mlin = ts[PLAT_TS_MIP_FILTER] == PLAT_FILTER_LINEAR;
            GLenum minf = !mips ? (lin ? GL_LINEAR : GL_NEAREST)
                          : lin ? (mlin ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                                : (mlin ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minf);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER,
                            ts[PLAT_TS_MAG_FILTER] == PLAT_FILTER_LINEAR ? GL_LINEAR : GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S,
                            ts[PLAT_TS_ADDRESS_U] == PLAT_ADDR_CLAMP ? GL_CLAMP_TO_EDGE
                                                                     : GL_REPEAT);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T,
                            ts[PLAT_TS_ADDRESS_V] == PLAT_ADDR_CLAMP ? GL_CLAMP_TO_EDGE
                                                                     : GL_REPEAT);
        } else {
            // A stage without a texture samples opaque white.
            glBindTexture(GL_TEXTURE_2D, white_tex_);
        }
        glTexEnvf(GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS,
                  std::bit_cast<float>(ts[PLAT_TS_LOD_BIAS]));
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        combine(ts[PLAT_TS_COLOR_OP], ts[PLAT_TS_COLOR_ARG1], ts[PLAT_TS_COLOR_ARG2], false);
        uint32_t aop = ts[PLAT_TS_ALPHA_OP];
        // With the alpha op off while colour is on, the alpha of the stage before passes through
        // unchanged.
        if (aop == PLAT_OP_OFF)
            combine(PLAT_OP_ARG1, PLAT_ARG_CURRENT, PLAT_ARG_CURRENT, true);
        else
            combine(aop, ts[PLAT_TS_ALPHA_ARG1], ts[PLAT_TS_ALPHA_ARG2], true);
    }

    static void combine(uint32_t op, uint32_t a1, uint32_t a2, bool alpha) {
        GLenum mode_key = alpha ? GL_COMBINE_ALPHA : GL_COMBINE_RGB;
        GLenum src0 = alpha ? GL_SRC0_ALPHA : GL_SRC0_RGB;
        GLenum src1 = alpha ? GL_SRC1_ALPHA : GL_SRC1_RGB;
        GLenum opd = alpha ? GL_SRC_ALPHA : GL_SRC_COLOR;
        GLenum scale_key = alpha ? GL_ALPHA_SCALE : GL_RGB_SCALE;
        // Also serves PLAT_OP_ARG1 and unknown ops, which reach the default case and pass the
        // first argument on.
        GLenum mode = GL_REPLACE;
        GLenum s0 = gl_arg(a1), s1 = gl_arg(a2);
        float scale = 1.0f;
        switch (op) {
        case PLAT_OP_ARG2:
            // GL_REPLACE reads source 0 alone, so the second argument moves there.
            s0 = s1;
            break;
        case PLAT_OP_MUL:
            mode = GL_MODULATE;
            break;
        case PLAT_OP_MUL2X:
            mode = GL_MODULATE;
            // The product is doubled and then clamped to 1: 0.5 * 0.5 gives 0.5, while 0.75 * 0.75
            // gives 1.
            scale = 2.0f;
            break;
        case PLAT_OP_ADD:
            mode = GL_ADD;
            break;
        case PLAT_OP_ADD_SIGNED:
            mode = GL_ADD_SIGNED;
            break;
        default:
            break;
        }
        glTexEnvi(GL_TEXTURE_ENV, mode_key, mode);
        glTexEnvi(GL_TEXTURE_ENV, src0, s0);
        glTexEnvi(GL_TEXTURE_ENV, src1, s1);
        glTexEnvi(GL_TEXTURE_ENV, alpha ? GL_OPERAND0_ALPHA : GL_OPERAND0_RGB, opd);
        glTexEnvi(GL_TEXTURE_ENV, alpha ? GL_OPERAND1_ALPHA : GL_OPERAND1_RGB, opd);
        // Written for every op, or the 2 from an earlier PLAT_OP_MUL2X would stay in force.
        glTexEnvf(GL_TEXTURE_ENV, scale_key, scale);
    }

    void apply(const gfx_state &st) {
        // Sets the full state rather than differences, since clear(), present() and read() change
        // GL without the caller's state showing it. Waiting draws must be sent before this runs.
        const uint32_t *rs = st.rs;
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glViewport(0, 0, w_, h_);
        glEnable(GL_SCISSOR_TEST);
        // The game's viewport becomes a scissor, so it cuts without moving coordinates. With h_
        // 480, vp_y 20 and vp_h 100 the lower edge is 360. GL rejects negative sizes and would
        // keep the old rectangle, hence the max with 0.
        glScissor(st.vp_x, h_ - st.vp_y - st.vp_h, std::max(st.vp_w, 0), std::max(st.vp_h, 0));
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

        if (rs[PLAT_RS_BLEND_ON]) {
            glEnable(GL_BLEND);
            // This source factor sets both sides, and the destination state is ignored.
            if (rs[PLAT_RS_SRC_BLEND] == PLAT_BLEND_BOTH_SRC_ALPHA)
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            else
                glBlendFunc(gl_factor(rs[PLAT_RS_SRC_BLEND]), gl_factor(rs[PLAT_RS_DST_BLEND]));
        } else {
            glDisable(GL_BLEND);
        }

        // Writing without testing still needs the test on in GL.
        if (rs[PLAT_RS_DEPTH_TEST] || rs[PLAT_RS_DEPTH_WRITE]) {
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(rs[PLAT_RS_DEPTH_TEST] ? gl_cmp(rs[PLAT_RS_DEPTH_FUNC]) : GL_ALWAYS);
            glDepthMask(rs[PLAT_RS_DEPTH_WRITE] ? GL_TRUE : GL_FALSE);
        } else {
            glDisable(GL_DEPTH_TEST);
        }

        if (rs[PLAT_RS_ALPHA_TEST]) {
            glEnable(GL_ALPHA_TEST);
            // Alpha is a byte: half a step below the reference keeps >= exact.
            float ref = std::min(rs[PLAT_RS_ALPHA_REF], 255u) / 255.0f;
            // With a reference of 128, >= and < compare against 127.5, so 128 is in and 127 is out
            // for >=. For > and <= the threshold is 128.5, so 129 is the first to pass >.
            uint32_t f = rs[PLAT_RS_ALPHA_FUNC];
            if (f == PLAT_CMP_GREATER_EQUAL || f == PLAT_CMP_LESS) ref -= 0.5f / 255.0f;
            if (f == PLAT_CMP_GREATER || f == PLAT_CMP_LESS_EQUAL) ref += 0.5f / 255.0f;
            glAlphaFunc(gl_cmp(f), ref);
        } else {
            glDisable(GL_ALPHA_TEST);
        }

        // The fog factor comes with the vertices, so fog is on just for linear vertex fog without
        // a table mode.
        if (rs[PLAT_RS_FOG_ON] && rs[PLAT_RS_FOG_VERTEX_MODE] == PLAT_FOG_LINEAR &&
            rs[PLAT_RS_FOG_TABLE_MODE] == PLAT_FOG_NONE) {
            glEnable(GL_FOG);
            uint32_t c = rs[PLAT_RS_FOG_COLOR];
            float col[4] = {(c >> 16 & 0xFF) / 255.0f, (c >> 8 & 0xFF) / 255.0f,
                            (c & 0xFF) / 255.0f, 1.0f};
            glFogfv(GL_FOG_COLOR, col);
        } else {
            glDisable(GL_FOG);
        }

        if (rs[PLAT_RS_CULL] == 0) {
            glDisable(GL_CULL_FACE);
        } else {
            // 1 culls clockwise triangles, 2 counter-clockwise ones, as seen.
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            // GL_BACK stays the culled side and the front winding changes instead: 1 makes
            // counter-clockwise the front, and other nonzero values make clockwise the front.
            glFrontFace(rs[PLAT_RS_CULL] == 1 ? GL_CCW : GL_CW);
        }
        glShadeModel(rs[PLAT_RS_SMOOTH_SHADE] ? GL_SMOOTH : GL_FLAT);
        if (rs[PLAT_RS_DITHER])
            glEnable(GL_DITHER);
        else
            glDisable(GL_DITHER);

        apply_stage(0, st);
        apply_stage(1, st);
        glActiveTexture(GL_TEXTURE0);
    }

    gfx_surface surface_;
    bool started_ = false;
    int w_ = 0, h_ = 0;
    GLuint fbo_ = 0, frame_tex_ = 0, depth_rb_ = 0, shown_fbo_ = 0, shown_tex_ = 0;
    GLuint white_tex_ = 0, prog_ = 0;
    GLint ramp_loc_ = -1;
    // The ramp last sent to the program, for the comparison in use_ramp(); ramp_known_ says
    // whether it holds one.
    uint16_t ramp_[3][256] = {};
    bool ramp_known_ = false, ramp_identity_ = true;
    // Whether each unit took part in the last applied state; textures_stale() relies on it.
    bool unit_on_[2] = {false, false};
    std::vector<staged_vertex> stage_;
    std::vector<uint32_t> stage_idx_;
    // How much of stage_ and stage_idx_ is waiting to be sent.
    int staged_v_ = 0, staged_i_ = 0;
    plat_gfx_prim staged_prim_ = PLAT_PRIM_TRIANGLES;
    int handed_ = 0; // indices since the rasteriser last got work
};

} // namespace

std::unique_ptr<gfx_backend> gfx_make_gl_backend(const gfx_surface &surface) {
    return std::make_unique<gl_backend>(surface);
}

void gfx_keep_driver_loaded() {
    // Pins every shared object loaded at this moment, so a later dlclose cannot unmap it. Objects
    // loaded afterwards are not covered, so the driver has to be in the process before this is
    // called.
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *out) {
            // The main program is listed with an empty name and needs no pinning.
            if (info->dlpi_name && info->dlpi_name[0])
                static_cast<std::vector<std::string> *>(out)->push_back(info->dlpi_name);
            // Any other value would end the walk early.
            return 0;
        },
        &names);
    // Handles that are never closed: pinned objects stay for good anyway.
    for (const std::string &name : names)
        dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}
