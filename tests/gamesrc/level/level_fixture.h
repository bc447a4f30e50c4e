#pragma once

// A fresh root holding level files and tables, the file system and the
// bitmap manager started on it, and no level loaded.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "g_solid/face.h"
#include "g_solid/g_csg.h"
#include "g_solid/g_light.h"
#include "g_solid/lightmap_page.h"
#include "g_solid/vertex.h"
#include "ysdk/gr/gr_light.h"
#include "gamesrc/level/level.h"
#include "gamesrc/gameplay/level_file.h"
#include "gamesrc/level/level_groups.h"
#include "tests/support/temp_dir.h"
#include "tools/file_writer.h"
#include "tools/level_writer.h"
#include "tools/table_writer.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/yfile/yfile.h"

// What a level holds in the shared pools and lists; equal before a load
// and after its close.
struct level_footprint {
    int faces, corners, vertices, lights, layer_lights, pages, groups;
    bool operator==(const level_footprint &) const = default;
};

inline level_footprint level_footprint_now() {
    return {g_face_pool_free_count(),
            g_face_vertex_pool_free_count(),
            g_vertex_pool_free_count(),
            g_light_get_count(),
            gr_lights.count,
            g_lightmap_page_count(),
            level_group_count()};
}

inline std::ostream &operator<<(std::ostream &o, const level_footprint &f) {
    return o << "faces " << f.faces << ", corners " << f.corners << ", vertices " << f.vertices
             << ", lights " << f.lights << ", 3-D-layer lights " << f.layer_lights << ", pages "
             << f.pages << ", groups " << f.groups;
}

// One room of four walls, a floor and a ceiling around (0,0,0)-(8,4,8).
inline zql_solid one_room_solid() {
    zql_solid d;
    d.name = "box";
    d.textures = {"rock_wall01.tga"};
    zql_room r;
    r.id = 1;
    r.min = {-1, -1, -1};
    r.max = {9, 5, 9};
    d.rooms = {r};
    d.vertices = {{0, 0, 0}, {8, 0, 0}, {8, 0, 8}, {0, 0, 8},
                  {0, 4, 0}, {8, 4, 0}, {8, 4, 8}, {0, 4, 8}};
    const int quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                             {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    for (const auto &q : quads) {
        zql_face f;
        f.room = 0;
        for (int c : q)
            f.corners.push_back({c, 0, 0, 0, 0});
        zql_set_plane(f, d.vertices);
        d.faces.push_back(f);
    }
    return d;
}

// A level of that one room at a version.
inline zql_level one_room_level(int version = 180) {
    zql_level lv;
    lv.version = version;
    lv.chunks.push_back({ZQL_GEOMETRY, zql_solid_body(one_room_solid(), version)});
    return lv;
}

class LevelRoot : public testing::Test {
  protected:
    temp_dir root{"cindrath_level"};
    level_footprint before{};

    // The file system knows the files of its folders from when they are
    // added: a new file needs the root mounted again.
    void mount() {
        yfile_shutdown();
        yfile_init(root.path().c_str(), false);
        yfile_add_path_type("", ".zql .tbl .y3m .yfx .y3c .zqa", true);
    }
    void put(const std::string &name, const void *data, size_t size) {
        bool known = std::filesystem::exists(root.path() + "/" + name);
        ASSERT_TRUE(file_write(root.path() + "/" + name, data, size));
        if (!known) mount();
    }
    void SetUp() override {
        mount();
        // Liquid surfaces go in through the boolean merge, as in the game.
        g_csg_init();
        bm_init();
        g_light_level_init();
        level_close();
        before = level_footprint_now();
    }
    void TearDown() override {
        level_close();
        yfile_shutdown();
    }
    void write_level(const std::string &name, const zql_level &lv) {
        zql_bytes b = zql_build(lv);
        put(name, b.data(), b.size());
    }
    void write_bytes(const std::string &name, const zql_bytes &b) { put(name, b.data(), b.size()); }
    void write_table(const std::string &name, const std::string &text) {
        std::string bytes = table_text(text);
        put(name, bytes.data(), bytes.size());
    }
    // Loads name and expects the load to fail cleanly, with why in the message.
    void expect_refused(const std::string &name, const std::string &why) {
        EXPECT_EQ(level_load(name.c_str(), ""), -1);
        std::string error = gameplay_level_load_error();
        EXPECT_NE(error.find(name), std::string::npos) << error;
        EXPECT_NE(error.find(why), std::string::npos) << error;
        EXPECT_FALSE(level_is_loaded());
        EXPECT_EQ(level.solid, nullptr);
        EXPECT_EQ(level.lights.count, 0);
        EXPECT_EQ(level.crater_regions.count, 0);
        EXPECT_EQ(level_footprint_now(), before);
    }
};
