/*
 * Checks the mesh reader, its cache and the whole-mesh queries against files built in memory by
 * the y3m writer. rich_submesh() and rich_file() feed the read-back and truncation tests, while
 * the damage cases start from a plain box and spoil it. Tests go either through mesh_load(), which
 * needs the file under the root and keeps the mesh in the cache, or through mesh_read_memory(),
 * which fills a static_mesh the test owns and returns a result code. Refusals are checked by
 * looking for the file's name in message_text.
 */
#include "mesh_fixture.h"

#include "ysdk/geom/mesh_collide.h"
#include "ysdk/os/error.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>

namespace {

// The array parameter takes four characters and their terminator; a literal of another length does
// not compile.
uint32_t fourcc(const char (&s)[5]) {
    return y3m_fourcc(s);
}

// A submesh that uses every part of the format: two levels (the first with
// morph maps, duplicates, skin weights and props; the second without stored
// planes), two materials, two switch entries.
y3m_submesh rich_submesh() {
    y3m_submesh s;
    s.name = "body";
    s.parent = "root";
    s.set.version = 9;
    s.set.distances = {0.0f, 25.0f};
    s.set.centre = {1, 2, 3};
    s.set.radius = 4.5f;
    s.set.box_min = {-1, -2, -3};
    s.set.box_max = {1, 2, 3};

    y3m_lod near;
    // Reads back as 0x21. The second level has neither bit, and comes back without morph maps and
    // with planes the reader worked out.
    near.flags = 0x20 | 0x1;
    y3m_batch a;
    a.mode = 0x418c41;
    a.texture_slot = 0;
    a.positions = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 1, 0}};
    a.normals = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
    a.uvs = {0, 0, 0, 1, 1, 1, 0.5f, 0.5f};
    a.triangles = {{0, 1, 2, 0}, {0, 3, 2, 0x20}};
    // A duplicate is stored as the distance back to its source, 0 meaning none: vertex 3 with 2
    // repeats vertex 3 - 2 = 1, so both have the position (0, 1, 0). Texture coordinates remain
    // the vertex's own.
    a.duplicates = {0, 0, 0, 2};
    // Eight bytes a vertex, two groups of four. The first group adds up to 255 in each vertex: 128
    // + 127 for vertex 1, 200 + 55 for vertex 3.
    a.skin = {255, 0, 0, 0, 1, 0, 0, 0, 128, 127, 0, 0, 1, 2, 0, 0,
              255, 0, 0, 0, 3, 0, 0, 0, 200, 55,  0, 0, 2, 1, 0, 0};
    // One entry for each vertex of the level, not of the batch: 4 here and 3 in the next batch
    // make 7. An entry gives the vertex's index in this batch, or -1 where it belongs to the
    // other, so the two maps complement each other.
    a.morph = {0, 1, 2, 3, -1, -1, -1};
    y3m_batch b;
    b.mode = 0x118c41;
    b.texture_slot = 1;
    b.positions = {{2, 0, 0}, {2, 1, 0}, {3, 0, 0}};
    b.normals = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
    b.triangles = {{0, 1, 2, 0}};
    b.morph = {-1, -1, -1, -1, 0, 1, 2};
    near.batches = {a, b};
    near.props = {{"muzzle_1", {0, 0.70710678f, 0, 0.70710678f}, {1, 2, 3}},
                  {"light", {0, 0, 0, 1}, {0, 5, 0}}};
    // A batch's texture_slot picks an entry of this list, and the entry's number picks the
    // submesh's material. The two need not agree: the second level's only entry, slot 0, refers to
    // material 1.
    near.textures = {{0, "a.tga"}, {1, "b.tga"}};
    near.trailing = 1234;

    y3m_lod far;
    far.flags = 0;
    y3m_batch c;
    c.mode = 0x418c41;
    c.positions = {{0, 0, 0}, {0, 2, 0}, {2, 0, 0}};
    c.normals = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
    c.uvs = {0, 0, 0, 1, 1, 0};
    c.triangles = {{0, 1, 2, 0}};
    far.batches = {c};
    far.textures = {{1, "b.tga"}};
    s.set.lods = {near, far};

    y3m_material m0;
    m0.texture = "a.tga";
    m0.self_illumination = 0.25f;
    m0.values[0] = 1, m0.values[1] = 2, m0.values[2] = 3;
    m0.second = "b.tga";
    // These bits and the second texture set material 0 apart from m1, which has neither and reads
    // back with MESH_MATERIAL_OWNS_TRACKS as its only flag.
    m0.flags = 0x3;
    y3m_material m1;
    m1.texture = "b.tga";
    s.materials = {m0, m1};
    s.switches = {{"near", 10.0f}, {"far", 50.0f}};
    return s;
}

// A mesh with every kind of chunk: a rich submesh, a submesh whose set is
// too old to read, spheres (one inside a DUMB chunk's payload) and chunks
// of unknown ids.
y3m_file rich_file() {
    y3m_submesh old = box_submesh("old");
    // The rich submesh has version 9 and is read; with 6 the reader drops the set but still takes
    // the rest of the file.
    old.set.version = 6;
    y3m_file f = y3m_file_of({rich_submesh(), old}, {{"head", 3, {0, 1.5f, 0}, 0.25f}});
    f.version = 5;
    f.count_a = 2;
    f.count_b = 1;
    f.count_c = 3;
    f.prop_count = 2;
    f.csphere_count = 3;
    // The submeshes carry 2 + 1 materials, so the header leaves room for one more. Its count is an
    // upper limit: a lower one is refused, as the damage cases show.
    f.material_count = 3 + 1;
    const y3m_chunk inner = y3m_csphere_chunk({"foot_left", 7, {0.5f, 0, 0}, 0.1f});
    std::vector<uint8_t> payload;
    // A chunk starts with its id and its size, four bytes each with the lowest first, followed by
    // the body.
    for (int i = 0; i < 4; i++)
        payload.push_back((uint8_t)(inner.id >> (8 * i)));
    const uint32_t size = (uint32_t)inner.body.size();
    for (int i = 0; i < 4; i++)
        payload.push_back((uint8_t)(size >> (8 * i)));
    payload.insert(payload.end(), inner.body.begin(), inner.body.end());
    // The size 99 is never used to step on. The reader goes past the eight-byte chunk header
    // alone, so the sphere in the payload is met as the next chunk.
    f.chunks.push_back({fourcc("DUMB"), payload, 99});
    f.chunks.push_back({fourcc("JUNK"), {}, -1});
    // Unknown chunks are stepped over by their size, one with an empty body and one of an odd
    // length; the sphere after them is found only if both steps are exact.
    f.chunks.push_back({fourcc("XTRA"), {1, 2, 3, 4, 5}, -1});
    f.chunks.push_back(y3m_csphere_chunk({"chest", 0, {0, 1, 0}, 0.4f}));
    return f;
}

class MeshFile : public MeshRoot {
  protected:
    // The textures are needed before any load, since the reader opens each one a level or material
    // names.
    void SetUp() override {
        MeshRoot::SetUp();
        put_texture("a.tga", 255, 0, 0);
        put_texture("b.tga", 0, 255, 0);
        put_texture("box.tga", 0, 0, 255);
    }
};

TEST_F(MeshFile, EveryChunkReadsBackAsWritten) {
    put_mesh("rich.y3m", rich_file());
    static_mesh *m = mesh_load("rich", 0, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->name, "rich.y3m");
    EXPECT_EQ(m->version, 5);
    EXPECT_EQ(m->submesh_count, 2);
    EXPECT_EQ(m->submeshes_read, 2);
    EXPECT_EQ(m->count_a, 2);
    EXPECT_EQ(m->count_b, 1);
    EXPECT_EQ(m->count_c, 3);
    ASSERT_EQ(m->props.size(), 2u);
    // The header's count of 2 sizes this array. An entry that no chunk fills has w 1, as a
    // quaternion without rotation does, and an empty name.
    EXPECT_EQ(m->props[1].orient.w, 1.0f);
    EXPECT_STREQ(m->props[1].name, "");

    const submesh &sub = m->submeshes[0];
    EXPECT_STREQ(sub.name, "body");
    EXPECT_STREQ(sub.parent_name, "root");
    const mesh_lod_set *set = sub.lod_set;
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->lod_count, 2);
    EXPECT_EQ(set->distances[1], 25.0f);
    EXPECT_EQ(set->centre.z, 3.0f);
    EXPECT_EQ(set->radius, 4.5f);
    EXPECT_EQ(set->box_min.y, -2.0f);
    EXPECT_EQ(set->box_max.x, 1.0f);

    const mesh_lod *near = set->lods[0];
    EXPECT_EQ(near->flags, 0x21);
    EXPECT_EQ(near->vertex_count, 7);
    EXPECT_EQ(near->trailing, 1234);
    ASSERT_EQ(near->batches.size(), 2u);
    const mesh_batch &a = near->batches[0];
    EXPECT_EQ(a.mode, 0x418c41);
    EXPECT_EQ(a.texture_slot, 0);
    EXPECT_EQ(a.vertex_count, 4);
    EXPECT_EQ(a.triangle_count, 2);
    EXPECT_EQ(a.positions[2].x, 1.0f);
    EXPECT_EQ(a.normals[3].z, -1.0f);
    EXPECT_EQ(a.uvs[7], 0.5f);
    EXPECT_EQ(a.triangles[1].v[1], 3);
    EXPECT_EQ(a.triangles[1].flags, 0x20);
    EXPECT_EQ(a.duplicates[3], 2);
    EXPECT_EQ(a.skin[8], 128);
    EXPECT_EQ(a.skin[13], 2);
    EXPECT_EQ(a.morph[3], 3);
    EXPECT_EQ(a.morph[6], -1);
    // The planes are the writer's: (b - a) x (c - b), through the first corner.
    EXPECT_FLOAT_EQ(a.planes[0].normal.z, -1.0f);
    // The corners (0, 0, 0), (0, 1, 0), (1, 1, 0) give (0, 1, 0) x (1, 0, 0) = (0, 0, -1), and d
    // is 0 because the first corner is the origin.
    EXPECT_FLOAT_EQ(a.planes[0].d, 0.0f);
    const mesh_batch &b = near->batches[1];
    EXPECT_EQ(b.texture_slot, 1);
    EXPECT_EQ(b.uvs, nullptr);
    EXPECT_EQ(b.duplicates, nullptr);
    EXPECT_EQ(b.skin, nullptr);
    EXPECT_EQ(b.morph[5], 1);

    ASSERT_EQ(near->props.size(), 2u);
    // The prop was written as "light": the search ignores case.
    EXPECT_EQ(mesh_lod_find_prop(near, "LIGHT"), 1);
    vector pos;
    matrix orient;
    mesh_lod_get_prop(near, 0, &pos, &orient);
    EXPECT_EQ(pos.y, 2.0f);
    // A quarter turn about y.
    EXPECT_NEAR(std::fabs(orient.rvec.z), 1.0f, 1e-5f);

    ASSERT_EQ(near->texture_count, 2);
    EXPECT_EQ(near->material_index[1], 1);
    EXPECT_EQ(near->textures[0], bm_find("a.tga"));
    EXPECT_EQ(near->textures[1], bm_find("b.tga"));

    // Without stored planes the reader makes them.
    const mesh_lod *far = set->lods[1];
    EXPECT_EQ(far->flags, 0);
    // The same formula gives (0, 2, 0) x (2, -2, 0) = (0, 0, -4) here, so a z of -1 also shows
    // that the reader brings the normal to unit length.
    EXPECT_FLOAT_EQ(far->batches[0].planes[0].normal.z, -1.0f);
    EXPECT_EQ(far->batches[0].morph, nullptr);

    ASSERT_EQ(sub.material_count, 2);
    const mesh_material &m0 = sub.materials[0];
    EXPECT_EQ(m0.type, MESH_MATERIAL_ONE_TEXTURE);
    EXPECT_STREQ(m0.first.name, "a.tga");
    EXPECT_EQ(m0.first.bitmap, bm_find("a.tga"));
    EXPECT_STREQ(m0.second.name, "b.tga");
    EXPECT_EQ(m0.second.bitmap, bm_find("b.tga"));
    // The file's single self-illumination number becomes a track with one key.
    ASSERT_EQ(m0.glow.count, 1);
    EXPECT_EQ(m0.glow.values[0], 0.25f);
    EXPECT_EQ(m0.specular_level, 1.0f);
    EXPECT_EQ(m0.reflection_amount, 3.0f);
    EXPECT_EQ(m0.flags, MESH_MATERIAL_OWNS_TRACKS | MESH_MATERIAL_ALPHA | MESH_MATERIAL_FILE_BIT0);
    EXPECT_EQ(m0.double_sided, 1);
    const mesh_material &m1 = sub.materials[1];
    EXPECT_EQ(m1.flags, MESH_MATERIAL_OWNS_TRACKS);
    EXPECT_EQ(m1.second.bitmap, -1);
    EXPECT_EQ(m1.double_sided, 0);

    const submesh_switch &sw = m->switches[0];
    // The file's names move up by one, because names[0] is the submesh itself, while the distances
    // keep their places: "far" is names[2] and its 50 is distances[1]. FLT_MAX closes the list, so
    // the last name has no upper limit.
    EXPECT_EQ(sw.entry_count, 2);
    EXPECT_EQ(sw.sub, &sub);
    EXPECT_STREQ(sw.names[0], "body");
    EXPECT_STREQ(sw.names[2], "far");
    EXPECT_EQ(sw.distances[1], 50.0f);
    EXPECT_EQ(sw.distances[2], FLT_MAX);

    // The old set is refused; its submesh stays empty and takes no materials.
    const submesh &old = m->submeshes[1];
    EXPECT_STREQ(old.name, "old");
    EXPECT_EQ(old.lod_set, nullptr);
    EXPECT_EQ(old.materials, nullptr);
    // Only the rich submesh's two count, though the file carries three and the header allows four.
    EXPECT_EQ(m->materials_used, 2);

    // The sphere in the DUMB payload comes between the others.
    ASSERT_EQ(m->cspheres_read, 3);
    EXPECT_STREQ(m->cspheres[0].name, "head");
    EXPECT_EQ(m->cspheres[0].parent, 3);
    EXPECT_STREQ(m->cspheres[1].name, "foot_left");
    EXPECT_EQ(m->cspheres[1].radius, 0.1f);
    EXPECT_STREQ(m->cspheres[2].name, "chest");
    // The start of a name is enough: "foot" finds "foot_left".
    EXPECT_EQ(mesh_find_csphere(m, "foot"), 1);
    EXPECT_EQ(mesh_find_csphere(m, "knee"), -1);
    EXPECT_EQ(mesh_find_prop(m, "muz"), 0);
}

TEST_F(MeshFile, LayoutMatchesTheFormatByteForByte) {
    const std::vector<uint8_t> bytes = y3m_build(y3m_file_of({box_submesh()}));
    // 40 bytes of file header and the 8 of the first chunk's header, which the checks below index
    // into.
    ASSERT_GE(bytes.size(), 48u);
    // The magic's characters come reversed, like every chunk id.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "D3QZ");
    EXPECT_EQ(std::string(bytes.begin() + 40, bytes.begin() + 44), "MBUS");
    EXPECT_EQ(bytes[8], 1);  // submesh count
    EXPECT_EQ(bytes[24], 1); // material count
    // The file ends with a 0 chunk id.
    EXPECT_EQ(bytes[bytes.size() - 4] | bytes[bytes.size() - 1], 0);

    // One batch: its record takes 56 bytes, so its positions start at 64;
    // 12 bytes of positions put the normals 16 bytes further.
    y3m_lod lod;
    y3m_batch one;
    one.positions = {{1, 2, 3}};
    one.normals = {{0, 1, 0}};
    one.uvs = {0, 0};
    lod.batches = {one};
    const y3m_block_layout l = y3m_layout(lod);
    EXPECT_EQ(l.batches[0].positions, 64);
    EXPECT_EQ(l.batches[0].normals, 80);
    // Each array starts at the next multiple of 16. The normals end at 80 + 12 = 92, which puts
    // the texture coordinates at 96; these end at 96 + 8 = 104, which puts the triangles at 112.
    EXPECT_EQ(l.batches[0].uvs, 96);
    EXPECT_EQ(l.batches[0].triangles, 112);
}

TEST_F(MeshFile, CacheSharesMeshesByFileName) {
    put_mesh("crate.y3m", y3m_file_of({box_submesh()}));
    // The extension asked for is replaced by .y3m before the lookup, so "crate.tga", "CRATE" and
    // "Crate.y3m" all name one entry.
    static_mesh *m = mesh_load("crate.tga", 0, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(mesh_load("CRATE", 0, 0), m);
    EXPECT_EQ(mesh_load("Crate.y3m", 0, 0), m);
    EXPECT_EQ(mesh_cache_count(), 1);
    EXPECT_TRUE(mesh_is_loaded("crate.Y3M"));
    // Unlike mesh_load(), this query adds no extension. It compares the whole file name, ignoring
    // case.
    EXPECT_FALSE(mesh_is_loaded("crate"));
    EXPECT_EQ(mesh_load("missing", 0, 0), nullptr);
    // A name longer than the cache keeps is refused, not cut.
    EXPECT_EQ(mesh_load(std::string(70, 'c').c_str(), 0, 0), nullptr);
    EXPECT_NE(std::strstr(message_text, "ccc"), nullptr);
    // The first four bytes are not the magic a mesh file starts with, so the file is refused and
    // the cache still holds one mesh.
    put_bytes("notmesh.y3m", {'Z', 'Q', 'C', 'M', 1, 0, 0, 0});
    EXPECT_EQ(mesh_load("notmesh", 0, 0), nullptr);
    EXPECT_EQ(mesh_cache_count(), 1);
}

TEST_F(MeshFile, KeptMeshesSurviveFreeUnkeptInOrder) {
    for (const char *name : {"a.y3m", "b.y3m", "c.y3m", "d.y3m"})
        put_mesh(name, y3m_file_of({box_submesh()}));
    static_mesh *a = mesh_load("a", 0, 0);
    // Marks just the meshes loaded by now, here a. Those loaded later are unkept until mesh_keep()
    // names them, as it does d.
    mesh_keep_all();
    mesh_load("b", 0, 0);
    static_mesh *c = mesh_load("c", 0, 0);
    static_mesh *d = mesh_load("d", 0, 0);
    mesh_keep(d);
    // Frees b and c, so the pointer c must not be followed from here on. The survivors close up in
    // load order.
    mesh_free_unkept();
    ASSERT_EQ(mesh_cache_count(), 2);
    EXPECT_EQ(mesh_cache_get(0), a);
    EXPECT_EQ(mesh_cache_get(1), d);
    EXPECT_FALSE(mesh_is_loaded("b.y3m"));
    (void)c;
    // Removal by pointer works on a kept mesh too, and d moves down to index 0.
    mesh_cache_remove(a);
    EXPECT_EQ(mesh_cache_get(0), d);
    EXPECT_EQ(mesh_cache_count(), 1);
}

TEST_F(MeshFile, TheCacheRefusesItsFiveHundredAndFirstMesh) {
    // Meshes without submeshes are enough to fill it.
    const std::vector<uint8_t> empty = y3m_build(y3m_file{});
    // Writes one file more than the cache holds, m0 to m500, so the last load fails for want of
    // room and not for want of a file. The files are written directly, which lets one rescan and
    // one registration serve them all.
    for (int i = 0; i <= MESH_CACHE_SIZE; i++)
        ASSERT_TRUE(fixture_write_file((dir / ("m" + std::to_string(i) + ".y3m")).string(), empty));
    rescan();
    add_mesh_path();
    for (int i = 0; i < MESH_CACHE_SIZE; i++)
        ASSERT_NE(mesh_load(("m" + std::to_string(i)).c_str(), 0, 0), nullptr) << i;
    EXPECT_EQ(mesh_load("m500", 0, 0), nullptr);
    EXPECT_NE(std::strstr(message_text, "m500.y3m"), nullptr);
    // Those loaded are still found.
    EXPECT_NE(mesh_load("m499", 0, 0), nullptr);
}

TEST_F(MeshFile, FileMayEndWithoutTheZeroChunk) {
    y3m_file f = y3m_file_of({box_submesh()});
    f.terminate = false;
    static_mesh m;
    const std::vector<uint8_t> bytes = y3m_build(f);
    // Running out of data exactly where a chunk would begin counts as the end of the file.
    EXPECT_EQ(mesh_read_memory(m, bytes.data(), (int)bytes.size(), "open.y3m"), 0);
    EXPECT_EQ(m.submeshes_read, 1);
}

// Every cut of a valid file either ends cleanly at a chunk boundary or is
// refused; none is read past its end.
TEST_F(MeshFile, EveryTruncationIsRefusedOrEndsAtAChunk) {
    const std::vector<uint8_t> bytes = y3m_build(rich_file());
    std::vector<size_t> boundaries;
    // Walks the chunks as the reader does and notes where each begins; a cut exactly there leaves
    // only whole chunks.
    for (size_t at = MESH_HEADER_SIZE; at < bytes.size();) {
        boundaries.push_back(at);
        // The closing 0 id has no size after it. Its start is still a boundary, but reading a size
        // there would run past the end.
        if (at + 8 > bytes.size()) break;
        int32_t size;
        std::memcpy(&size, &bytes[at + 4], 4);
        const uint32_t id = (uint32_t)bytes[at] | (uint32_t)bytes[at + 1] << 8 |
                            (uint32_t)bytes[at + 2] << 16 | (uint32_t)bytes[at + 3] << 24;
        // A DUMB chunk's size is left out of the step, which makes the start of the sphere inside
        // it a boundary as well.
        at += 8 + (id == fourcc("DUMB") ? 0 : (size_t)size);
    }
    for (size_t n = 0; n < bytes.size(); n++) {
        // Each cut is a buffer of its own with n bytes, not a shorter length passed with the whole
        // file, so a read past the cut is also a read past the buffer.
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + (long)n);
        static_mesh m;
        const int r = mesh_read_memory(m, cut.data(), (int)cut.size(), "cut.y3m");
        const bool boundary =
            std::find(boundaries.begin(), boundaries.end(), n) != boundaries.end();
        // Under four bytes there is no complete magic, so the file counts as not a mesh at all.
        // From there on, a cut within the header, a chunk or the closing id is damage.
        if (n < 4)
            EXPECT_EQ(r, MESH_READ_RESULT_NOT_READ) << n;
        else if (boundary)
            EXPECT_EQ(r, MESH_READ_RESULT_OK) << n;
        else
            EXPECT_EQ(r, MESH_READ_RESULT_DAMAGED) << n;
    }
}

// One way to spoil a file. damage gets a file that has only a placeholder chunk and a sound box
// submesh, and may change either before the bytes are built.
struct damage_case {
    const char *what;
    std::function<void(y3m_file &f, y3m_submesh &s)> damage;
};

TEST_F(MeshFile, DamagedFilesAreRefusedWithTheirName) {
    // Most cases change one number or name and leave the data around it as it was. Some sit just
    // past the limit: the box has four corners on each of six faces, 0 to 23, so corner 24 is the
    // first outside, and vertex 2 with a duplicate distance of 3 points at 2 - 3 = -1.
    const damage_case cases[] = {
        {"chunk size past the end", [](y3m_file &f, y3m_submesh &) { f.chunks[0].size = 1 << 20; }},
        {"block size past the end",
         [](y3m_file &, y3m_submesh &s) { s.set.lods[0].block_size_field = 1 << 20; }},
        {"array past its block",
         [](y3m_file &, y3m_submesh &s) { s.set.lods[0].block_size_delta = -40; }},
        {"array smaller than its count",
         [](y3m_file &, y3m_submesh &s) { s.set.lods[0].batches[0].positions_size = 12; }},
        {"props past their block",
         [](y3m_file &, y3m_submesh &s) { s.set.lods[0].prop_count = 50; }},
        {"triangle corner outside its batch",
         [](y3m_file &, y3m_submesh &s) { s.set.lods[0].batches[0].triangles[3][1] = 24; }},
        {"duplicate before its batch",
         [](y3m_file &, y3m_submesh &s) { s.set.lods[0].batches[0].duplicates[2] = 3; }},
        {"morph entry outside its batch",
         [](y3m_file &, y3m_submesh &s) {
             // The box has no morph maps, so the level needs the flag as well as the bad entry 99.
             s.set.lods[0].flags |= 0x1;
             s.set.lods[0].batches[0].morph = {0, 1, 99};
         }},
        {"texture slot without a texture",
         [](y3m_file &, y3m_submesh &s) { s.set.lods[0].batches[0].texture_slot = 1; }},
        {"texture of a material not there",
         [](y3m_file &, y3m_submesh &s) { s.set.lods[0].textures[0].material_index = 1; }},
        {"texture name too long",
         [](y3m_file &, y3m_submesh &s) {
             s.set.lods[0].textures[0].name = std::string(600, 'x');
         }},
        {"four levels of detail", [](y3m_file &, y3m_submesh &s) { s.set.lod_count = 4; }},
        {"no level of detail", [](y3m_file &, y3m_submesh &s) { s.set.lod_count = 0; }},
        {"eight textures", [](y3m_file &, y3m_submesh &s) { s.set.lods[0].texture_count = 8; }},
        {"three switch entries",
         [](y3m_file &, y3m_submesh &s) {
             // The rich submesh's two entries are accepted; this is one more.
             s.switches = {{"a", 1}, {"b", 2}, {"c", 3}};
         }},
        {"more materials than the header",
         [](y3m_file &f, y3m_submesh &) { f.material_count = 0; }},
        {"more submeshes than the header", [](y3m_file &f, y3m_submesh &) { f.submesh_count = 0; }},
        {"more spheres than the header",
         [](y3m_file &f, y3m_submesh &) {
             f.chunks.push_back(y3m_csphere_chunk({"x", 0, {0, 0, 0}, 1}));
             // An explicit 0, so the sphere just added exceeds the header's limit.
             f.csphere_count = 0;
         }},
        {"negative header count", [](y3m_file &f, y3m_submesh &) { f.count_a = -5; }},
        {"header count beyond the file",
         [](y3m_file &f, y3m_submesh &) { f.prop_count = 1 << 28; }},
        {"batch larger than the buffers",
         [](y3m_file &, y3m_submesh &s) { s.set.lods[0].batches[0].vertex_count = 5300; }},
        // Names of no image type the bitmap manager knows would end the
        // program in its loader.
        {"a level's texture of no known type",
         [](y3m_file &, y3m_submesh &s) { s.set.lods[0].textures[0].name = "box.xyz"; }},
        {"a material's texture of no known type",
         [](y3m_file &, y3m_submesh &s) { s.materials[0].texture = "box"; }},
        {"a material's second texture of no known type",
         [](y3m_file &, y3m_submesh &s) { s.materials[0].second = "shine.gif"; }},
        {"a PCX texture that is not there",
         [](y3m_file &, y3m_submesh &s) { s.materials[0].second = "absent.pcx"; }},
        // Drawn, they would reach the clipper's conversions to integers.
        {"a vertex at NaN",
         [](y3m_file &, y3m_submesh &s) { s.set.lods[0].batches[0].positions[5].y = NAN; }},
        {"a normal at infinity",
         [](y3m_file &, y3m_submesh &s) { s.set.lods[0].batches[0].normals[0].z = INFINITY; }},
    };
    for (const damage_case &c : cases) {
        y3m_submesh s = box_submesh();
        y3m_file f;
        // Gives the damage function a chunks[0] whose size it can set. The id and body are copied
        // in below, and a size set here is left alone.
        f.chunks.push_back({});
        c.damage(f, s);
        // Built after the damage, so changes to the submesh end up in the chunk's body.
        const y3m_file good = y3m_file_of({s});
        f.chunks[0].id = good.chunks[0].id;
        f.chunks[0].body = good.chunks[0].body;
        f.chunks.insert(f.chunks.end(), good.chunks.begin() + 1, good.chunks.end());
        // Below zero means the case left the count alone, and the right one is filled in. The
        // cases that set 0 keep it.
        if (f.submesh_count < 0) f.submesh_count = good.submesh_count;
        if (f.material_count < 0) f.material_count = good.material_count;
        put_mesh("bad.y3m", f);
        // Cleared so that a message from the case before cannot pass for this one's.
        message_text[0] = 0;
        EXPECT_EQ(mesh_load("bad", 0, 0), nullptr) << c.what;
        EXPECT_NE(std::strstr(message_text, "bad.y3m"), nullptr) << c.what << ": " << message_text;
        EXPECT_EQ(mesh_cache_count(), 0) << c.what;
        // The cases share one file name. Had this one loaded against expectation, the next would
        // get its mesh from the cache without reading its own file.
        mesh_cache_free_all();
    }
}

TEST_F(MeshFile, AMaterialWithoutTextureEndsTheProgramNamingTheFile) {
    y3m_submesh s = box_submesh("lid");
    s.materials[0].texture = "";
    put_mesh("untextured.y3m", y3m_file_of({s}));
    // Here the load does not return null but ends the process with code 1. EXPECT_EXIT runs it in
    // a child process, so the other tests go on, and matches the text against the child's error
    // output.
    EXPECT_EXIT(mesh_load("untextured", 0, 0), testing::ExitedWithCode(1),
                "Material has no texture.  Mesh is lid\nMesh file: untextured.y3m");
}

TEST_F(MeshFile, BoundsOfTheWholeMesh) {
    y3m_submesh a = box_submesh("a", {1, 1, 1});
    // Only the stored centre moves; the vertices and the box stay around the origin. The checks
    // below rely on this difference.
    a.set.centre = {-2, 0, 0};
    y3m_submesh b = box_submesh("b", {0.5f, 3, 0.5f});
    b.set.centre = {2, 0, 0};
    put_mesh("two.y3m", y3m_file_of({a, b}));
    static_mesh *m = mesh_load("two", 0, 0);
    ASSERT_NE(m, nullptr);
    vector c, mn, mx;
    float r;
    mesh_get_bsphere(m, &c, &r);
    // Halfway between the centres at -2 and 2. From there the first box reaches 2 + sqrt(3), about
    // 3.73, and the second 2 + sqrt(9.5), about 5.08, which decides the radius.
    EXPECT_EQ(c.x, 0.0f);
    // The farther reach: 2 to the second centre plus its radius.
    EXPECT_FLOAT_EQ(r, 2.0f + std::sqrt(0.25f + 9.0f + 0.25f));
    // The union of the boxes as stored, around their own centres.
    mesh_get_bbox(m, &mn, &mx);
    // The first box gives -1 and the second, taller one gives 3. Had the centres been added, the
    // lowest x would be -2 - 1 = -3.
    EXPECT_EQ(mn.x, -1.0f);
    EXPECT_EQ(mx.y, 3.0f);
}

} // namespace
