#pragma once

// A private root for effect files with a fresh bitmap manager, an empty
// effect cache and scene-light table, and small effects built in code.

#include "tests/ysdk/bmpman/bm_test_root.h"
#include "tools/yfx_writer.h"
#include "ysdk/geom/anim_fx.h"
#include "ysdk/geom/anim_fx_light.h"

#include <memory>
#include <string>

class FxRoot : public BmRoot {
  protected:
    void SetUp() override {
        BmRoot::SetUp();
        anim_fx_free_all();
        anim_fx_module_init();
        scene_light_reset_all();
        yfile_add_path_type("", ".yfx", true);
    }
    void TearDown() override {
        anim_fx_free_all();
        BmRoot::TearDown();
    }
    void put_fx(const std::string &name, const yfx_file &f) {
        put(name, yfx_build(f));
        yfile_add_path_type("", ".yfx", true);
    }
    // Reads bytes as the named file; null when the reader refuses them.
    std::unique_ptr<anim_fx> read(const std::vector<uint8_t> &bytes,
                                  const char *name = "test.yfx") {
        auto fx = std::make_unique<anim_fx>();
        if (!anim_fx_read_memory(*fx, bytes.data(), (int)bytes.size(), name)) return nullptr;
        return fx;
    }
    std::unique_ptr<anim_fx> read(const yfx_file &f, const char *name = "test.yfx") {
        return read(yfx_build(f), name);
    }
};

// A triangle mesh node of 3 vertices on a flat material, frames frames
// long, moving 1 along x per frame through transform frames.
inline yfx_mesh fx_triangle(const std::string &name, int frames) {
    yfx_mesh m;
    m.name = name;
    m.vertex_count = 3;
    m.faces.resize(1);
    m.faces[0].group = {0, 1, 2};
    m.groups = {{0, {0}}, {1, {0}}, {2, {0}}};
    m.materials = {0};
    for (int i = 0; i < frames; i++) {
        yfx_frame f;
        f.positions = {0, 0, 0, 100, 0, 0, 0, 100, 0};
        f.scale = {0.01f, 0.01f, 0.01f};
        f.pos = {(float)i, 0, 0};
        f.uv = {0, 0, 1, 0, 0, 1};
        m.frames.push_back(f);
    }
    return m;
}

// An emitter of the given capacity spawning rate particles per tick from
// frame 0 for frames frames.
inline yfx_emitter fx_emitter(const std::string &name, int capacity, float rate, int frames) {
    yfx_emitter e;
    e.name = name;
    e.capacity = capacity;
    e.material = 0;
    for (int i = 0; i < frames; i++) {
        yfx_emitter_frame f;
        f.birth_rate = rate;
        f.width = f.length = 0.1f;
        e.frames.push_back(f);
    }
    return e;
}

// A light of keys frames, intensity falling from 1 to 0.
inline yfx_light fx_light(const std::string &name, int keys) {
    yfx_light l;
    l.name = name;
    for (int i = 0; i < keys; i++) {
        yfx_light_key k;
        k.intensity = keys > 1 ? 1.0f - (float)i / (float)(keys - 1) : 1.0f;
        l.keys.push_back(k);
    }
    return l;
}

// One flat material, one effect of frames frames.
inline yfx_file fx_file(int frames = 15) {
    yfx_file f;
    f.frame_count = frames;
    yfx_material m;
    m.opacity.assign((size_t)frames, 1.0f);
    f.materials = {m};
    return f;
}
