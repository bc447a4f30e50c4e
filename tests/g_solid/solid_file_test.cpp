// Solid records of level files: every field read back as written, the
// defaults of older files, lightmap pages, the writer's bytes, and damaged
// records refused without leaving anything in the pools.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "g_solid/collide.h"
#include "g_solid/face.h"
#include "g_solid/g_csg.h"
#include "g_solid/face_group.h"
#include "g_solid/lightmap_page.h"
#include "g_solid/lightmap_surface.h"
#include "g_solid/room.h"
#include "g_solid/solid.h"
#include "g_solid/solid_file.h"
#include "g_solid/vertex.h"
#include "tests/support/g_solid_check.h"
#include "tests/support/owned_solid.h"
#include "tests/support/temp_dir.h"
#include "tools/level_writer.h"
#include "tools/levels/hostile_levels.h"
#include "tools/solid_builder/solid_builder.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_mode.h"
#include "ysdk/yfile/yfile.h"
#include "ysdk/yfile/yfile_record.h"
#include "ysdk/yfile/yfile_stream.h"

namespace {

// Derives the corner's texture and lightmap coordinates from its vertex number, so that a swapped
// corner or field shows: vertex 5 gets u 1.25 and v -2.5. The plane is worked out last because it
// needs the corners.
zql_face face(int room, std::vector<int> corners, const std::vector<vector> &verts) {
    zql_face f;
    f.room = room;
    for (int c : corners)
        f.corners.push_back({c, 0.25f * (float)c, -0.5f * (float)c, 0.01f * (float)c, 0.02f});
    zql_set_plane(f, verts);
    return f;
}

// Three rooms (a plain one, a sky room of liquid, a sorted detail room in the
// first), a portal, three faces and two lightmap surfaces, in the form the
// writer and the reader agree on byte for byte.
zql_solid three_rooms() {
    // Most fields get a value of their own, so that one read into the wrong place is noticed. The
    // tests below change copies of this record, and many of their expected numbers come from here.
    zql_solid d;
    d.name = "three rooms";
    d.header = 0xC0FFEE;
    d.textures = {"rock_a.tga", "metal_a.tga"};
    zql_room hall;
    hall.id = 5;
    hall.min = {0, 0, 0};
    hall.max = {10, 6, 10};
    // The middle option stays off, which makes the bytes 1, 0, 1 and tells the three apart.
    hall.option_a = hall.option_c = true;
    hall.own_ambient = true;
    hall.ambient[0] = 10, hall.ambient[1] = 20, hall.ambient[2] = 30;
    hall.text = "hall";
    zql_room pool;
    pool.id = 6;
    pool.min = {10, 0, 0};
    pool.max = {20, 6, 10};
    pool.sky = true;
    pool.liquid = true;
    pool.liquid_depth = 1.5f;
    pool.liquid_color[0] = 1, pool.liquid_color[1] = 2, pool.liquid_color[2] = 3;
    pool.liquid_color[3] = 4;
    pool.liquid_texture = "water_a.tga";
    pool.liquid_visibility = 33;
    pool.liquid_type = 2;
    pool.liquid_alpha = 77;
    pool.liquid_option = false;
    pool.tiling_u = 32, pool.tiling_v = 16;
    pool.liquid_angle = 90;
    pool.proctex_kind = -1;
    pool.scroll_u = 0.25f, pool.scroll_v = 0.5f;
    zql_room box;
    box.id = 7;
    box.min = {1.5f, 2.5f, 1.5f};
    box.max = {4.5f, 3.5f, 4.5f};
    // A sorted detail room takes its sorting plane from its face, so this room needs the lid
    // below.
    box.detail = box.sorted = true;
    box.life = 12.5f;
    d.rooms = {hall, pool, box};
    // The empty lists are needed as well: the writer's output is compared with this record byte
    // for byte, and it holds a list for each room.
    d.detail_lists = {{0, {2}}, {1, {}}, {2, {}}};
    d.portals = {{0, 1, {10, 0, 2}, {10, 4, 8}}};
    d.vertices = {{1, 1, 1},  {1, 1, 5},  {5, 1, 5}, {5, 1, 1}, {11, 1, 1}, {11, 1, 5},
                  {15, 1, 5}, {15, 1, 1}, {2, 3, 2}, {2, 3, 4}, {4, 3, 2}};
    // The four corners lie at y 1, inside the hall, and match the box and the dist of -1 of
    // surface s0.
    zql_face floor = face(0, {0, 1, 2, 3}, d.vertices);
    floor.lightmap = 0;
    floor.group = 3;
    floor.flags = 0x101;
    floor.smooth = 1;
    zql_face door = face(1, {4, 5, 6, 7}, d.vertices);
    door.texture = 1;
    // Portal numbers in a face start at 2, so this names portal 0, the only one. The damage test
    // shows the same shift: a stored 9 is reported as portal 7.
    door.portal = 2;
    door.flags = 0x2100;
    zql_face lid = face(2, {8, 9, 10}, d.vertices);
    lid.lightmap = 1;
    // The same group as the floor, though in another room, so that the one face group has to
    // collect two faces.
    lid.group = 3;
    lid.flags = 0x108;
    d.faces = {floor, door, lid};
    zql_surface s0;
    s0.x = 2, s0.y = 3, s0.width = 8, s0.height = 6;
    s0.density_u = 2, s0.density_v = 3;
    s0.min = {1, 1, 1}, s0.max = {5, 1, 5};
    s0.dist = -1;
    s0.smooth = 1;
    s0.dropped_axis = 1, s0.u_axis = 0, s0.v_axis = 2;
    s0.u_offset = 0.1f, s0.v_offset = 0.2f, s0.u_scale = 0.3f, s0.v_scale = 0.4f;
    s0.room = 0;
    zql_surface s1;
    s1.x = 20, s1.y = 20;
    s1.unlit = 1;
    s1.room = 2;
    s1.u_axis = 2, s1.v_axis = 0;
    d.surfaces = {s0, s1};
    d.face_groups = {{3, 0.5f, -0.25f}};
    return d;
}

class SolidFile : public testing::Test {
  protected:
    temp_dir root{"solid_file"};
    // Free counts of the three pools, taken before a test reads anything and compared by
    // expect_pools_as_before.
    int faces_free = 0, corners_free = 0, vertices_free = 0;

    // The file system is shut down first so that it starts again on this test's empty directory.
    // Pages are freed before the counts are taken, so each test begins without lightmap pages left
    // by another.
    void SetUp() override {
        yfile_shutdown();
        yfile_init(root.path().c_str(), false);
        yfile_add_path_type("", ".dat", true);
        bm_init();
        g_lightmap_free_pages();
        faces_free = g_face_pool_free_count();
        corners_free = g_face_vertex_pool_free_count();
        vertices_free = g_vertex_pool_free_count();
    }
    void TearDown() override {
        g_lightmap_free_pages();
        yfile_shutdown();
    }
    // The stream is laid over the caller's bytes, which have to live as long as it is read. The
    // version is set apart because the record itself does not carry it.
    static void stream_over(yfile_stream &s, const zql_bytes &b, int version) {
        yfile_stream_init_memory(s, b.data(), (int)b.size(), "test");
        yfile_stream_set_version(s, version);
    }
    // Without an existing solid a new one is returned, which the caller owns. With one, the record
    // is added to it and the same pointer comes back. Null means the record was refused, and
    // yrec_error then tells why.
    static g_solid *read(const zql_bytes &b, int version, g_solid *existing = nullptr) {
        yfile_stream s;
        stream_over(s, b, version);
        return g_solid_read(s, existing, 1);
    }
    // Meaningful only while no solid read by the test is alive, since a living one holds pool
    // entries.
    void expect_pools_as_before() {
        EXPECT_EQ(g_face_pool_free_count(), faces_free);
        EXPECT_EQ(g_face_vertex_pool_free_count(), corners_free);
        EXPECT_EQ(g_vertex_pool_free_count(), vertices_free);
    }
    // Writes into the temporary directory and returns the file's bytes. The file is closed before
    // it is opened for reading so that buffered bytes are in it, and a later call replaces it.
    zql_bytes written(g_solid *s, bool without_lightmaps) {
        yfile f;
        EXPECT_EQ(yfile_open(f, "solid.dat", YFILE_WRITE, 0), YFILE_OK);
        EXPECT_TRUE(g_solid_write(f, s, without_lightmaps));
        yfile_close(f);
        std::ifstream in(root.path() + "/solid.dat", std::ios::binary);
        return zql_bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

// Counts from 0 along the solid's own chain of faces, which follows the order of the record. Gives
// null when the solid has too few faces.
g_face *nth_face(const g_solid *s, int n) {
    g_face *f = s->faces.first;
    while (f && n--)
        f = f->solid_next;
    return f;
}

// Checks the fields one by one, so that a failure names its field, and then the whole record by
// writing it out again.
TEST_F(SolidFile, ReadsEveryFieldAndWritesTheSameBytes) {
    zql_solid d = three_rooms();
    zql_bytes body = zql_solid_body(d, 180);
    OwnedSolid s(read(body, 180));
    ASSERT_NE(s.s, nullptr) << yrec_error();
    EXPECT_STREQ(s->name, "three rooms");
    EXPECT_EQ(s->file_value, 0xC0FFEEu);

    ASSERT_EQ(s->rooms.count, 3);
    g_room *hall = s->rooms[0], *pool = s->rooms[1], *box = s->rooms[2];
    EXPECT_EQ(hall->id, 5);
    EXPECT_EQ(hall->file_bytes[0], 1);
    EXPECT_EQ(hall->file_bytes[1], 0);
    EXPECT_EQ(hall->file_bytes[2], 1);
    EXPECT_TRUE(hall->has_ambient);
    EXPECT_EQ(hall->ambient.g, 20);
    EXPECT_STREQ(hall->name, "hall");
    EXPECT_TRUE(pool->sky);
    EXPECT_TRUE(pool->has_liquid);
    EXPECT_FLOAT_EQ(pool->liquid_depth, 1.5f);
    EXPECT_EQ(pool->liquid_color.a, 4);
    // The temporary directory holds no pictures, yet the handle still answers with the name from
    // the record. This is what lets the writer store the name again.
    EXPECT_STREQ(bm_get_filename(pool->liquid_texture), "water_a.tga");
    EXPECT_EQ(pool->liquid_type, 2);
    EXPECT_EQ(pool->liquid_alpha, 77);
    EXPECT_EQ(pool->liquid_flag, 0);
    EXPECT_EQ(pool->liquid_tiling_v, 16);
    EXPECT_FLOAT_EQ(pool->liquid_angle, 90.0f);
    EXPECT_EQ(pool->liquid_waveform, -1);
    EXPECT_FLOAT_EQ(pool->liquid_scroll_v, 0.5f);
    // The detail room left the normal rooms, sorts by its one face's plane
    // and can be broken.
    ASSERT_EQ(s->detail_rooms.count, 1);
    // The box is listed twice, once with the solid's detail rooms and once with the hall that its
    // record names as its holder. Three rooms less this one leave two normal rooms.
    EXPECT_EQ(s->detail_rooms[0], box);
    EXPECT_EQ(s->normal_rooms.count, 2);
    ASSERT_EQ(hall->detail_rooms.count, 1);
    EXPECT_EQ(hall->detail_rooms[0], box);
    EXPECT_TRUE(box->alpha_detail);
    EXPECT_FLOAT_EQ(box->sort_plane.normal.y, d.faces[2].normal.y);
    EXPECT_FLOAT_EQ(box->life, 12.5f);
    EXPECT_EQ(box->unbreakable, 0);
    // The hall was given no life, and so it cannot be broken.
    EXPECT_EQ(hall->unbreakable, 1);

    ASSERT_EQ(s->portals.count, 1);
    EXPECT_EQ(s->portals[0]->room_a, hall);
    EXPECT_EQ(s->portals[0]->room_b, pool);
    EXPECT_FLOAT_EQ(s->portals[0]->bbox_max.z, 8.0f);

    ASSERT_EQ(s->vertices.count, 11);
    ASSERT_EQ(s->faces.count, 3);
    g_face *floor = nth_face(s, 0), *door = nth_face(s, 1), *lid = nth_face(s, 2);
    EXPECT_STREQ(bm_get_filename(floor->attr.texture), "rock_a.tga");
    EXPECT_STREQ(bm_get_filename(door->attr.texture), "metal_a.tga");
    EXPECT_EQ(floor->attr.flags, 0x101u);
    EXPECT_EQ(floor->attr.extra, 1);
    EXPECT_EQ(floor->attr.group, 3);
    // The face keeps the number as stored, with its offset of 2, and not an index into the
    // portals.
    EXPECT_EQ(door->attr.portal, 2);
    EXPECT_EQ(door->attr.lightmap, -1);
    EXPECT_EQ(lid->attr.lightmap, 1);
    EXPECT_EQ(floor->room, hall);
    EXPECT_EQ(lid->room, box);
    // Compared exactly, as a record of this version stores the plane and the value passes through
    // unchanged. Older versions work it out from the corners and are compared with a tolerance
    // further down.
    EXPECT_EQ(floor->pl.d, d.faces[0].dist);
    // The second corner is vertex 1, so its lu is 0.01 * 1.
    EXPECT_FLOAT_EQ(floor->corners->next->lu, 0.01f);
    EXPECT_FLOAT_EQ(door->corners->next->lu, 0.0f); // no lightmap pair in the file
    EXPECT_FLOAT_EQ(door->corners->next->u, 1.25f);

    ASSERT_EQ(s->lightmap_surfaces.count, 2);
    const g_lightmap_surface *s0 = s->lightmap_surfaces[0], *s1 = s->lightmap_surfaces[1];
    EXPECT_EQ(s0->page, g_lightmap_get_page(0)); // the default page, made for them
    // Both surfaces share the one default page instead of getting one each.
    EXPECT_EQ(g_lightmap_page_count(), 1);
    EXPECT_EQ(s0->height, 6);
    EXPECT_FLOAT_EQ(s0->density_v, 3.0f);
    EXPECT_FLOAT_EQ(s0->v_scale, 0.4f);
    EXPECT_EQ(s0->smooth, 1);
    EXPECT_EQ(s0->state_flags, 1);
    EXPECT_EQ(s1->unlit, 1);
    EXPECT_EQ(s1->u_axis, 2);
    EXPECT_EQ(s1->room_index, 2);

    ASSERT_EQ(s->face_groups.count, 1);
    // The floor and the lid, both of group 3.
    EXPECT_EQ(s->face_groups[0]->faces.count, 2);
    EXPECT_FLOAT_EQ(s->face_groups[0]->v_speed, -0.25f);
    EXPECT_EQ(hall->faces.count, 1);
    // The collision tree is not in the record; the reader builds it from the room's faces.
    EXPECT_NE(hall->tree, nullptr);

    // Catches what the checks above do not name: a field dropped, changed or put in another order
    // gives other bytes.
    EXPECT_EQ(written(s, false), body);
}

// A cut's freed vertices leave empty slots in the array; the file still
// numbers the vertices left in their order, as if the array had closed up.
TEST_F(SolidFile, VerticesFreedInBatchesLeaveTheFileAsItWas) {
    zql_bytes body = zql_solid_body(three_rooms(), 180);
    OwnedSolid s(read(body, 180));
    ASSERT_NE(s.s, nullptr) << yrec_error();
    // Taken before the three extra vertices are made, so that equality at the end means all three
    // went back to the pool.
    const int free_before = g_vertex_pool_free_count();
    g_vertex *extra[3];
    for (int i = 0; i < 3; i++)
        extra[i] = g_solid_add_vertex(s, {100.0f + (float)i, 0, 0});
    // A corner of the door. Removal has to pass over it even though it is in the batch.
    g_vertex *used = s->vertices[4];
    // The first batch gives one twice and one a face still uses; the second
    // is found past the first's empty slots.
    g_vertex *first[] = {extra[2], used, extra[0], extra[2]};
    // Frees extra[0] and extra[2] only: the repeated entry must not be freed a second time, and
    // the vertex in use stays. The two slots stand empty until the array is closed up.
    g_solid_remove_unused_vertices(s, first, 4);
    ASSERT_GT(s->vertex_holes, 0);
    g_solid_remove_unused_vertices(s, &extra[1], 1);
    // Counts vertices and not slots, so it is right while the array has holes.
    EXPECT_EQ(g_solid_vertex_count(s), 11);
    EXPECT_EQ(g_vertex_pool_free_count(), free_before);
    // The vertex still sits in its old slot, so removal did not shift the entries before the
    // holes.
    EXPECT_EQ(s->vertices[4], used);
    EXPECT_EQ(written(s, false), body);
    // By now the array itself has as many slots as vertices.
    EXPECT_EQ(s->vertices.count, 11);
}

TEST_F(SolidFile, WritingWithoutLightmapsLeavesEveryFaceUnlit) {
    OwnedSolid s(read(zql_solid_body(three_rooms(), 180), 180));
    ASSERT_NE(s.s, nullptr) << yrec_error();
    // A run-time flag stays out of the file.
    s->faces.first->attr.flags |= GF_CSG_MARK;
    // Reads the written file back instead of comparing bytes, because dropping the lightmaps
    // changes the record: the surfaces go, and so do the lightmap pairs of the floor's and the
    // lid's corners.
    OwnedSolid again(read(written(s, true), 180));
    ASSERT_NE(again.s, nullptr) << yrec_error();
    EXPECT_EQ(again->lightmap_surfaces.count, 0);
    for (g_face *f = again->faces.first; f; f = f->solid_next)
        EXPECT_EQ(f->attr.lightmap, -1);
    // The flags of the record, without the mark set above.
    EXPECT_EQ(again->faces.first->attr.flags, 0x101u);
}

// Where a ray up from under the water first meets it; -1 when it does not.
float water_above(g_solid *s, const vector &from) {
    // Sends a ray 10 units straight up and looks at what it met first. The face is examined only
    // when something was hit. Water hidden behind another face counts as not met, and -1 cannot be
    // mistaken for a height in these tests.
    g_collide_query q;
    q.start = from;
    q.delta = {0, 10, 0};
    q.flags = G_COLLIDE_LIQUID;
    g_collide_hit hit;
    g_solid_collide(s, &q, &hit, true);
    return hit.count && g_face_is_liquid_surface(hit.face) ? hit.point.y : -1.0f;
}

// Water read back sits in its room's tree; made again after the read (as a
// level load does) it stands outside the tree, and the water read goes.
TEST_F(SolidFile, WaterReadBackIsMetAndMadeAgainOverIt) {
    g_csg_init();
    OwnedSolid made(sb_make_box_room({0, 0, 0}, {8, 6, 8}));
    g_room *r = made->rooms[0];
    r->has_liquid = 1;
    r->liquid_depth = 2.0f;
    r->liquid_waveform = -1;
    g_room_make_liquid_surface(r, made);
    // The room goes through a real file with its water surface as ordinary faces, so the reader
    // has to recognise that surface again.
    OwnedSolid s(read(written(made, true), 180));
    ASSERT_NE(s.s, nullptr) << yrec_error();
    EXPECT_TRUE(solid_is_valid(s));
    // The floor is at y 0 and the depth 2, so the water stands at y 2, one unit above the start of
    // the ray.
    EXPECT_NEAR(water_above(s, {3, 1, 5}), 2.0f, 1e-3f);
    g_room *back = s->rooms[0];
    back->liquid_depth = 3.0f;
    g_room_make_liquid_surface(back, s);
    EXPECT_TRUE(solid_is_valid(s));
    // Had the old surface stayed, the ray from y 1 would have met it at 2 before reaching the new
    // one at 3.
    EXPECT_NEAR(water_above(s, {3, 1, 5}), 3.0f, 1e-3f);
    EXPECT_EQ(back->liquid_surfaces.count, 2);
}

// The sum is written out by hand so that an error shared by the writer of these tests and the
// reader, which a round trip would not show, still fails here.
TEST_F(SolidFile, HandCountedLayoutOfASmallRecord) {
    zql_solid d;
    d.name = "ab";
    d.textures = {"t.tga"};
    d.rooms.resize(1);
    d.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    zql_face f = face(0, {0, 1, 2}, d.vertices);
    d.faces = {f};
    // name 4, header 4, textures 4 + 7, legacy 4; rooms 4 + one of
    // 4 + 24 + 8 + 4 + 2; detail lists 4, portals 4, vertices 4 + 36; faces
    // 4 + one of 16 + 4 * 10 + 3 * 12 (unlit: no lightmap pair); surfaces 4,
    // face groups 4.
    EXPECT_EQ(zql_solid_body(d, 180).size(), 4u + 4 + 11 + 4 + 46 + 4 + 4 + 40 + 96 + 4 + 4);
    // A face with a lightmap stores two more floats for each corner: 8 bytes for each of 3
    // corners, 245 in all.
    f.lightmap = 0;
    d.faces = {f};
    EXPECT_EQ(zql_solid_body(d, 180).size(), 221u + 3 * 8);
}

// Defaults of the fields an older file does not hold.
struct gate_case {
    // The version both to write and to read. The other members are what the reader should give for
    // the three-room record at that version: the stored value where the layout has the field, its
    // default where it does not.
    int version;
    uint32_t floor_flags;
    int floor_smooth, floor_group, door_portal;
    // Whether room ids come from the file; hall's id of 5 tells.
    bool ids_kept, pool_sky, pool_liquid;
    // This and the other liquid values are compared only in rows where pool_liquid is true.
    int liquid_type, liquid_alpha;
    float liquid_angle, scroll_u;
    bool hall_ambient, box_detail, box_sorted;
    // -1 stands for a record without a life, 12.5 is the stored one.
    float box_life;
    const char *hall_text;
    // 0 while the surface has no stored normal, 1 once it is read.
    float surface_normal_y;
    int surface_room, s1_unlit, face_groups;
};

// clang-format off
const gate_case k_gates[] = {
//   ver  flags  sm grp door ids    sky    liquid ty alpha angle scroll amb    detail sorted life   text    lmN lmRm unlit grp
    {48,  0x0,   0, -1, 0,   false, false, false, 1, 60,   180,  0,     false, false, false, -1,    "",     0,  -1,  0,    0},
    {74,  0x0,   0, 3,  2,   false, false, false, 1, 60,   180,  0,     false, false, false, -1,    "",     0,  -1,  0,    0},
    {75,  0x1,   0, 3,  2,   false, true,  false, 1, 60,   180,  0,     false, false, false, -1,    "",     0,  -1,  0,    0},
    {79,  0x101, 1, 3,  2,   false, true,  false, 1, 60,   180,  0,     false, false, false, -1,    "",     0,  -1,  0,    0},
    {100, 0x101, 1, 3,  2,   true,  true,  true,  2, 60,   180,  0,     false, false, false, -1,    "",     0,  -1,  0,    1},
    {115, 0x101, 1, 3,  2,   true,  true,  true,  2, 77,   180,  0,     false, true,  false, -1,    "",     1,  0,   0,    1},
    {122, 0x101, 1, 3,  2,   true,  true,  true,  2, 77,   90,   0,     true,  true,  true,  12.5f, "",     1,  0,   0,    1},
    {166, 0x101, 1, 3,  2,   true,  true,  true,  2, 77,   90,   0.25f, true,  true,  true,  12.5f, "",     1,  0,   1,    1},
    {180, 0x101, 1, 3,  2,   true,  true,  true,  2, 77,   90,   0.25f, true,  true,  true,  12.5f, "hall", 1,  0,   1,    1},
};
// clang-format on

TEST_F(SolidFile, OlderFilesTakeTheDefaultsOfTheFieldsTheyLack) {
    // One description is written in nine layouts, so a difference between rows comes from the
    // version alone. The liquid's alpha, for instance, is 60 up to version 100 and the stored 77
    // from version 115.
    zql_solid d = three_rooms();
    d.legacy_records = 2; // skipped from version 66 on
    for (const gate_case &c : k_gates) {
        SCOPED_TRACE(c.version);
        // Writer and reader get the same version. If they differed, each field after the first one
        // present in only one of the layouts would be read from the wrong place.
        OwnedSolid s(read(zql_solid_body(d, c.version), c.version));
        ASSERT_NE(s.s, nullptr) << yrec_error();
        g_face *floor = nth_face(s, 0), *door = nth_face(s, 1);
        EXPECT_EQ(floor->attr.flags, c.floor_flags);
        EXPECT_EQ(floor->attr.extra, c.floor_smooth);
        EXPECT_EQ(floor->attr.group, c.floor_group);
        EXPECT_EQ(door->attr.portal, c.door_portal);
        // Without a stored plane the plane comes from the corners.
        EXPECT_NEAR(floor->pl.normal.y, d.faces[0].normal.y, 1e-6f);
        EXPECT_NEAR(floor->pl.d, d.faces[0].dist, 1e-5f);
        g_room *hall = s->rooms[0], *pool = s->rooms[1], *box = s->rooms[2];
        EXPECT_EQ(hall->id == 5, c.ids_kept);
        EXPECT_EQ(pool->sky != 0, c.pool_sky);
        EXPECT_EQ(pool->has_liquid != 0, c.pool_liquid);
        // A room without liquid leaves these fields unread, so there is nothing to compare.
        if (c.pool_liquid) {
            EXPECT_EQ(pool->liquid_type, c.liquid_type);
            EXPECT_EQ(pool->liquid_alpha, c.liquid_alpha);
            EXPECT_FLOAT_EQ(pool->liquid_angle, c.liquid_angle);
            EXPECT_FLOAT_EQ(pool->liquid_scroll_u, c.scroll_u);
        }
        EXPECT_EQ(hall->has_ambient != 0, c.hall_ambient);
        EXPECT_EQ(box->detail != 0, c.box_detail);
        EXPECT_EQ(box->alpha_detail != 0, c.box_sorted);
        EXPECT_FLOAT_EQ(box->life, c.box_life);
        EXPECT_STREQ(hall->name, c.hall_text);
        ASSERT_EQ(s->lightmap_surfaces.count, 2);
        EXPECT_FLOAT_EQ(s->lightmap_surfaces[0]->pl.normal.y, c.surface_normal_y);
        EXPECT_EQ(s->lightmap_surfaces[0]->room_index, c.surface_room);
        EXPECT_EQ(s->lightmap_surfaces[1]->unlit, c.s1_unlit);
        EXPECT_EQ(s->face_groups.count, c.face_groups);
        // Pages are global and not part of the solid, so they are dropped here to keep one
        // version's page from counting in the next.
        g_lightmap_free_pages();
    }
}

TEST_F(SolidFile, ManyFaceGroupsOfOneIdHoldEachFaceOnce) {
    // Every group scanning every face and keeping its own list cost groups
    // x faces in time and memory.
    const int triangles = 40, groups = 500;
    zql_solid d = hostile_portal_clique(1);
    hostile_add_face_groups(d, triangles, groups);
    OwnedSolid s(read(zql_solid_body(d, 180), 180));
    ASSERT_NE(s.s, nullptr) << yrec_error();
    ASSERT_EQ(s->face_groups.count, groups);
    int held = 0;
    for (const g_face_group *g : s->face_groups)
        held += g->faces.count;
    // 40 in total, where a list in each group would hold 500 * 40 = 20000.
    EXPECT_EQ(held, triangles);
    // The first group of the id holds the faces, which leaves the lists of the other 499 empty.
    EXPECT_EQ(s->face_groups[0]->faces.count, triangles);
    // The last group has no faces in its own list and still answers for the shared id.
    EXPECT_TRUE(g_face_group_has_face(s->face_groups[groups - 1], s->face_groups[0]->faces[7]));
    // Every group is kept for the file.
    OwnedSolid again(read(written(s, true), 180));
    ASSERT_NE(again.s, nullptr) << yrec_error();
    EXPECT_EQ(again->face_groups.count, groups);
}

TEST_F(SolidFile, TexturesStoredWithPixelsAreLoadedByNameAndThePixelsSkipped) {
    zql_solid d = three_rooms();
    d.textures_with_pixels = true;
    // The sizes fit the formats: 3 x 2 texels of 3 bytes make 18, and 2 x 2 texels of 2 bytes make
    // 8. A skip of any other length would put the rest of the record out of step, which the name
    // and the face count below would show.
    d.pixel_textures = {{"rock_a.tga", 3, 2, BM_FORMAT_BGR24, zql_bytes(18, 7)},
                        {"metal_a.tga", 2, 2, BM_FORMAT_1555, zql_bytes(8, 9)}};
    OwnedSolid s(read(zql_solid_body(d, 180), 180));
    ASSERT_NE(s.s, nullptr) << yrec_error();
    EXPECT_STREQ(bm_get_filename(nth_face(s, 1)->attr.texture), "metal_a.tga");
    EXPECT_EQ(s->faces.count, 3);
}

TEST_F(SolidFile, ASecondRecordAddsItsSurfacesToTheFirstSolidOnly) {
    zql_bytes body = zql_solid_body(three_rooms(), 180);
    OwnedSolid s(read(body, 180));
    ASSERT_NE(s.s, nullptr);
    // Taken while the first solid holds its faces, so the second read has to leave the pool
    // exactly there.
    int faces_before = g_face_pool_free_count();
    // Returns the solid passed in. Its faces and rooms stay at three, while the surfaces grow from
    // 2 to 4.
    ASSERT_EQ(read(body, 180, s), s.s);
    EXPECT_EQ(s->faces.count, 3);
    EXPECT_EQ(s->rooms.count, 3);
    EXPECT_EQ(s->lightmap_surfaces.count, 4);
    EXPECT_EQ(g_face_pool_free_count(), faces_before);
}

TEST_F(SolidFile, PagesOfOldFilesWidenTheirTexelsAndShiftSurfaceIndices) {
    // Two 1-5-5-5 texels: white and black. Without the double-strength mode
    // on the device the bytes are brightened as well.
    const bool doubled = !gr_mode_supported(gr_mode_make(5, 2, 3, 3, 4, 0));
    // Each texel is two bytes, low byte first: 0x7FFF has all fifteen colour bits set and 0x0000
    // has none.
    zql_page old{2, 1, {0xFF, 0x7F, 0x00, 0x00}};
    zql_bytes body = zql_pages_body({old, old, old});
    yfile_stream ps;
    stream_over(ps, body, 127);
    ASSERT_TRUE(g_lightmap_read_pages(ps)) << yrec_error();
    ASSERT_EQ(g_lightmap_page_count(), 3);
    const uint8_t *rgb = g_lightmap_get_page(2)->rgb;
    // Five bits widen by a shift and filled low bits: 31 becomes (31 << 3) | 7 = 255, which
    // brightening cannot raise further.
    EXPECT_EQ(rgb[0], 255);
    // The first channel of the second texel. Brightening doubles and adds one with a cap at 255: 7
    // gives 15, and on the later page 20 gives 41 and 200 gives 255.
    EXPECT_EQ(rgb[3], doubled ? 15 : 7); // (0 << 3) | 7
    // A version-127 surface adds the three pages read before it: index 1
    // becomes 4, beyond the list, and so page 0.
    zql_solid d = three_rooms();
    // The pages are only 2 x 1 texels. Surfaces of their usual size and place would lie outside
    // and get no page at all, which would hide the choice of index tested here.
    for (zql_surface &ls : d.surfaces) {
        ls.x = ls.y = 0;
        ls.width = ls.height = 1;
    }
    d.surfaces[0].page = 1;
    d.surfaces[1].page = 0x7FFFFFFF; // no overflow past the largest index
    OwnedSolid s(read(zql_solid_body(d, 127), 127));
    ASSERT_NE(s.s, nullptr) << yrec_error();
    EXPECT_EQ(s->lightmap_surfaces[0]->page, g_lightmap_get_page(0));
    EXPECT_EQ(s->lightmap_surfaces[1]->page, g_lightmap_get_page(0));

    // Empties the list so that the next three pages get the indices 0 to 2.
    g_lightmap_free_pages();
    // From this version on a texel has three bytes, one for each channel, and needs no widening.
    zql_page rgb_page{1, 1, {10, 20, 200}};
    body = zql_pages_body({rgb_page, rgb_page, rgb_page});
    stream_over(ps, body, 128);
    ASSERT_TRUE(g_lightmap_read_pages(ps));
    EXPECT_EQ(g_lightmap_get_page(0)->rgb[1], doubled ? 41 : 20);
    EXPECT_EQ(g_lightmap_get_page(0)->rgb[2], doubled ? 255 : 200);
    // Version 128 takes the index as it stands, so 2 means the third page. The negative one falls
    // back to page 0.
    d.surfaces[0].page = 2;
    d.surfaces[1].page = -3;
    OwnedSolid t(read(zql_solid_body(d, 128), 128));
    ASSERT_NE(t.s, nullptr) << yrec_error();
    EXPECT_EQ(t->lightmap_surfaces[0]->page, g_lightmap_get_page(2));
    EXPECT_EQ(t->lightmap_surfaces[1]->page, g_lightmap_get_page(0));
}

// A width of 0, a width beyond the limit, and a 4 x 4 page that needs 48 bytes but has 47, so the
// check has to be exact to the byte.
TEST_F(SolidFile, DamagedPagesAreRefused) {
    struct {
        zql_page page;
        const char *why;
    } cases[] = {
        {{0, 4, {}}, "size of 0 x 4"},
        {{5000, 1, {}}, "size of 5000 x 1"},
        {{4, 4, zql_bytes(47)}, "run past"},
    };
    for (const auto &c : cases) {
        yfile_stream ps;
        zql_bytes body = zql_pages_body({c.page});
        stream_over(ps, body, 180);
        // Clears the text of the case before, so that the message found below belongs to this one.
        yrec_clear_error();
        EXPECT_FALSE(g_lightmap_read_pages(ps));
        EXPECT_NE(std::string(yrec_error()).find(c.why), std::string::npos) << yrec_error();
        // A refused page must not stay in the list half made.
        EXPECT_EQ(g_lightmap_page_count(), 0);
    }
}

TEST_F(SolidFile, ASurfaceOutsideItsPageKeepsNoTexels) {
    zql_solid d = three_rooms();
    // Moves the second surface so that it reaches over the right edge of the page. The solid is
    // still accepted: this surface alone loses its page and the first keeps its own.
    d.surfaces[1].x = 126;
    OwnedSolid s(read(zql_solid_body(d, 180), 180));
    ASSERT_NE(s.s, nullptr) << yrec_error();
    EXPECT_NE(s->lightmap_surfaces[0]->page, nullptr);
    EXPECT_EQ(s->lightmap_surfaces[1]->page, nullptr);
}

struct damage_case {
    const char *name;
    // Changes one thing in the description before it is turned into bytes, so the record keeps its
    // proper layout and only a value in it is bad.
    std::function<void(zql_solid &)> damage;
    // A part of the error text. It makes sure that the record was refused for this damage and not
    // for another reason.
    const char *why;
};

TEST_F(SolidFile, DamagedRecordsAreRefusedAndLeaveThePoolsAsTheyWere) {
    // The lambdas capture it by value.
    const float nan = std::nanf("");
    const damage_case cases[] = {
        {"vertex", [](zql_solid &d) { d.faces[0].corners[1].vertex = 99; },
         "names vertex 99 of 11"},
        {"room", [](zql_solid &d) { d.faces[2].room = 3; }, "names room 3 of 3"},
        {"texture", [](zql_solid &d) { d.faces[1].texture = 2; }, "names texture 2 of 2"},
        {"portal", [](zql_solid &d) { d.faces[1].portal = 9; }, "names portal 7 of 1"},
        {"detail", [](zql_solid &d) { d.detail_lists[0].rooms = {8}; }, "names room 8"},
        {"portal room", [](zql_solid &d) { d.portals[0].room_b = -1; }, "names room -1"},
        {"nan", [nan](zql_solid &d) { d.vertices[4].y = nan; }, "vertex 4 is not a number"},
        {"portal box", [nan](zql_solid &d) { d.portals[0].max.x = nan; },
         "portal 0 has a box that is not a number"},
        {"plane", [nan](zql_solid &d) { d.faces[0].normal.x = nan; }, "not a number"},
        {"surface", [](zql_solid &d) { d.faces[0].lightmap = 5; }, "names lightmap surface 5 of 2"},
        {"axis", [](zql_solid &d) { d.surfaces[0].v_axis = 3; }, "has axis 3"},
    };
    for (const damage_case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record for each case, so damage does not add up.
        zql_solid d = three_rooms();
        c.damage(d);
        zql_bytes body = zql_solid_body(d, 180);
        EXPECT_EQ(read(body, 180), nullptr);
        EXPECT_NE(std::string(yrec_error()).find(c.why), std::string::npos) << yrec_error();
        // The bad values sit at different depths of the record. A bad axis is met in the surfaces,
        // after the vertices and faces were taken from the pools, and the reader has to give these
        // back.
        expect_pools_as_before();
        g_lightmap_free_pages();
    }
}

TEST_F(SolidFile, CountsBeyondTheRecordOrThePoolsAreRefused) {
    zql_bytes body = zql_solid_body(three_rooms(), 180);
    // The vertex count sits right after the portals; make it huge.
    zql_solid none = three_rooms();
    // Emptying the four last lists leaves just their counts of 4 bytes each, 16 in all. The record
    // is then the same as the full one up to the vertex count, whose place is the size less 16.
    none.vertices.clear();
    none.faces.clear();
    none.surfaces.clear();
    none.face_groups.clear();
    size_t at = zql_solid_body(none, 180).size() - 16;
    // The largest signed count, one that turns negative when read as signed, and a modest 60000,
    // whose vertices of 12 bytes would take 720000 bytes, far more than the record has.
    for (uint32_t count : {0x7FFFFFFFu, 0x80000000u, 60000u}) {
        zql_bytes b = body;
        // Overwrites the count alone, so the record behind it still holds the 11 vertices.
        std::memcpy(&b[at], &count, 4);
        EXPECT_EQ(read(b, 180), nullptr);
        expect_pools_as_before();
    }
    // Every cut of the record fails cleanly.
    for (size_t cut = 0; cut < body.size(); cut += 7) {
        // Keeps the first cut bytes, from an empty record up to one just short of whole. A step of
        // 7 is odd, so the cuts fall between fields as well as at each place inside a 4-byte one.
        zql_bytes b(body.begin(), body.begin() + (long)cut);
        EXPECT_EQ(read(b, 180), nullptr) << cut;
        expect_pools_as_before();
        // A cut late in the record may come after the default page was made, and that page would
        // otherwise stay for the next round.
        g_lightmap_free_pages();
    }
}

} // namespace
