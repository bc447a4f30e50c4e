/*
 * Builds level solids in memory whose portals, faces and groups can be scaled by count, and packs
 * one into a level record. hostile_portal_clique makes the base solid, the add functions append to
 * that same solid, and hostile_level serialises what it holds at that moment, so later additions
 * do not reach the record.
 */
#include "tools/levels/hostile_levels.h"

#include <cstdio>
#include <string>

#include "g_solid/solid.h"
#include "tools/solid_builder/solid_builder.h"

zql_solid hostile_portal_clique(int rooms) {
    const float h = HOSTILE_HALF_SIDE;
    const vector mn{-h, -h, -h}, mx{h, h, h};
    g_solid *walls = sb_make_box_room(mn, mx, 1);
    zql_solid d = zql_describe_solid(walls, {"rock01.tga"});
    g_solid_delete(walls, 1);
    for (zql_face &f : d.faces)
        f.texture = 0;
    // The described box already supplies room 0, so this adds rooms 1 to rooms - 1, which have
    // bounds but no faces.
    for (int i = 1; i < rooms; i++) {
        zql_room r;
        r.min = mn;
        r.max = mx;
        d.rooms.push_back(r);
    }
    for (int a = 0; a < rooms; a++)
        for (int b = a + 1; b < rooms; b++)
            d.portals.push_back({a, b, mn, mx});
    return d;
}

void hostile_add_face_groups(zql_solid &s, int triangles, int groups) {
    // Pairs of triangles across a strip just above the floor, facing up.
    const float h = HOSTILE_HALF_SIDE - 1.0f;
    // Rounded up so an odd count keeps a cell for its last triangle: 5 triangles need 3 cells and
    // 4 vertex pairs.
    const int cells = (triangles + 1) / 2;
    const float step = 2.0f * h / (float)cells;
    // Taken before the strip's vertices go in, so the corner indices stay right on a solid that
    // already has some.
    const int32_t first = (int32_t)s.vertices.size();
    for (int i = 0; i <= cells; i++) {
        const float x = -h + step * (float)i;
        s.vertices.push_back({x, -h, -1});
        s.vertices.push_back({x, -h, 1});
    }
    for (int t = 0; t < triangles; t++) {
        const int32_t cell = first + 2 * (t / 2);
        const int32_t a = cell, b = cell + 1, c = cell + 2, d = cell + 3;
        zql_face f;
        f.room = 0;
        f.group = 1;
        f.corners = t % 2 == 0 ? std::vector<zql_corner>{{a, 0, 0}, {b, 0, 1}, {c, 1, 0}}
                               : std::vector<zql_corner>{{b, 0, 1}, {d, 1, 1}, {c, 1, 0}};
        zql_set_plane(f, s.vertices);
        s.faces.push_back(f);
    }
    for (int g = 0; g < groups; g++)
        s.face_groups.push_back({1, 0.001f * (float)(g % 7), 0.0f});
}

void hostile_add_textures(zql_solid &s, int count) {
    // Built with snprintf: GCC 12's optimiser warns falsely on "t" + to_string.
    for (int i = 0; i < count; i++) {
        char name[24];
        std::snprintf(name, sizeof name, "t%d.tga", i);
        s.textures.push_back(name);
    }
}

zql_level hostile_level(const zql_solid &s) {
    zql_level lv;
    lv.chunks.push_back({ZQL_GEOMETRY, zql_solid_body(s, lv.version)});
    return lv;
}
