/*
 * Turns a mesh described in memory into a loaded static_mesh: load() builds the bytes, writes them
 * under the root and reads them back through the mesh cache, and draw() hands the first submesh to
 * the renderer. Draws append to the vertex and index buffers at two global cursors, so
 * start_frame() has to come before a draw whose counts or first entries a test checks. A texture
 * must be written before a mesh that names it is loaded.
 */
#pragma once

// A private root for mesh, character and motion files and their textures,
// with a fresh bitmap manager and an empty mesh cache per test; and the
// same with the null graphics device, for draws checked in its buffers.

#include "tests/support/temp_dir.h"
#include "tests/ysdk/bmpman/bm_test_root.h"
#include "tests/ysdk/gr/gr_fixture.h"
#include "tools/meshes/sample_meshes.h"
#include "tools/y3m_writer.h"
#include "ysdk/mesh/mesh.h"
#include "ysdk/geom/mesh_render.h"
#include "ysdk/gr/directx/gr_direct3d_texture.h"
#include "ysdk/gr/gr_3d.h"
#include "ysdk/gr/gr_3d_draw.h"

#include <string>

class MeshRoot : public BmRoot {
  protected:
    void SetUp() override {
        BmRoot::SetUp();
        mesh_cache_free_all();
        add_mesh_path();
    }
    void TearDown() override {
        // The cached meshes go first, while the base fixture that serves their textures is still
        // up.
        mesh_cache_free_all();
        BmRoot::TearDown();
    }
    // Meshes, characters and motions.
    void add_mesh_path() { yfile_add_path_type("", ".y3m .y3c .zqa", true); }
    void put_bytes(const std::string &name, const std::vector<uint8_t> &bytes) {
        put(name, bytes);
        // Registered again after each write, the same step a test needs after its own rescan().
        add_mesh_path();
    }
    void put_mesh(const std::string &name, const y3m_file &f) { put_bytes(name, y3m_build(f)); }
    // A one-colour 8 x 8 texture.
    void put_texture(const std::string &name, uint8_t r, uint8_t g, uint8_t b) {
        tga_fixture f;
        f.width = f.height = 8;
        // 8 x 8 makes 64 pixels, stored blue first.
        for (int i = 0; i < 64; i++)
            f.pixels.insert(f.pixels.end(), {b, g, r});
        put_bytes(name, tga_fixture_bytes(f));
    }
};

// One submesh of one box batch on "box.tga".
inline y3m_submesh box_submesh(const std::string &name = "box",
                               const vector &half = {0.5f, 0.5f, 0.5f}) {
    return y3m_simple_submesh(name, {y3m_box_batch({0, 0, 0}, half, 0)}, "box.tga");
}

class MeshNullDraw : public MeshRoot {
  protected:
    temp_dir report_{"mesh_test"};
    void SetUp() override {
        MeshRoot::SetUp();
        gr_report_into(report_);
        gr_install();
        gr_init(640, 480, 32, GR_RENDERER_DIRECT3D, GR_WINDOW_AS_IS, nullptr, 1000.0f, 0, 0, -1);
        gr_direct3d_texture_init();
        gr_screen.aspect = 1.0f;
        gr_set_wfar(0.0f);
        put_texture("box.tga", 0, 0, 255);
        put_texture("shine.tga", 255, 255, 255);
        start_frame();
    }
    void TearDown() override {
        gr_direct3d_texture_close();
        gr_close();
        // Drops any capabilities a test gave the null device, so the next one starts without them.
        plat_gfx_null_caps(nullptr);
        MeshRoot::TearDown();
    }
    void start_frame() {
        const vector eye = {0, 0, 0};
        gr_start_frame_3d(&identity_matrix, &eye, 90.0f, true, true);
        // With both cursors at 0 the next draw fills the buffers from the start, where vertices()
        // and indices() read, and the cursors then count what it wrote.
        gr_direct3d_vertex_cursor = gr_direct3d_index_cursor = 0;
    }
    static const gr_d3d_vertex *vertices() { return plat_gfx_lock_vertices(0, 0); }
    static const uint16_t *indices() { return plat_gfx_lock_indices(0, 0); }
    static ymesh_render_info lit() {
        ymesh_render_info info;
        info.flags = MESH_RENDER_KEEP_LIGHT;
        info.light_r = info.light_g = info.light_b = 200;
        return info;
    }
    static_mesh *load(const std::string &name, const std::vector<y3m_submesh> &subs) {
        put_mesh(name + ".y3m", y3m_file_of(subs));
        return mesh_load(name.c_str(), 0, 0);
    }
    // The renderer gets a pointer to this copy of info, so changes it makes there stay out of the
    // caller's. The mesh must have loaded with a level set in its first submesh.
    bool draw(static_mesh *m, const vector &pos, ymesh_render_info info,
              const matrix &orient = identity_matrix) {
        return mesh_render_instance(m->submeshes[0].lod_set, nullptr, &pos, &orient, &info);
    }
};
