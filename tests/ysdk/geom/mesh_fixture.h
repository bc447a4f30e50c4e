#pragma once

// A private root for mesh files and their textures, with a fresh bitmap
// manager and an empty mesh cache per test.

#include "tests/ysdk/bmpman/bm_test_root.h"
#include "tools/meshes/sample_meshes.h"
#include "tools/y3m_writer.h"
#include "ysdk/geom/mesh.h"

#include <string>

class MeshRoot : public BmRoot {
  protected:
    void SetUp() override {
        BmRoot::SetUp();
        mesh_cache_free_all();
        add_mesh_path();
    }
    void TearDown() override {
        mesh_cache_free_all();
        BmRoot::TearDown();
    }
    void add_mesh_path() { yfile_add_path_type("", ".y3m", true); }
    void put_bytes(const std::string &name, const std::vector<uint8_t> &bytes) {
        put(name, bytes);
        add_mesh_path();
    }
    void put_mesh(const std::string &name, const y3m_file &f) { put_bytes(name, y3m_build(f)); }
    // A one-colour 8 x 8 texture.
    void put_texture(const std::string &name, uint8_t r, uint8_t g, uint8_t b) {
        tga_fixture f;
        f.width = f.height = 8;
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
