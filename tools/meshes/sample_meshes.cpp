/*
 * Builds the sample's meshes and pictures entirely in code and writes them to a directory as mesh
 * and TGA files. Box, cylinder and sphere builders fill batches through add_vertex and add_tri;
 * the part functions gather batches into lods and submeshes with their materials, and
 * sample_mesh_set wraps each submesh in a named file. Pictures come from one function per texture
 * that colours a pixel at a time. Meshes and pictures meet by name alone: a lod's texture slot
 * gives a file name, and sample_pictures has to hold a picture under it. Nothing is cached, so
 * each call builds its set afresh, with the same result.
 */
#include "tools/meshes/sample_meshes.h"

#include "tools/images/image_writers.h"
#include "ysdk/gr/gr_mode.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace {

constexpr float pi = 3.14159265f;

vector cross(const vector &a, const vector &b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float dot(const vector &a, const vector &b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Adds a triangle wound so that its face looks the way its vertices' normals do.
void add_tri(y3m_batch &b, int i0, int i1, int i2) {
    // The cross product of two edges gives the side the triangle faces, and the sum of the vertex
    // normals gives the side wanted. When they point apart, two corners change places, so callers
    // may pass corners in either winding. The vertices must already be in the batch, and their
    // indices have to fit in 16 bits.
    const vector &p0 = b.positions[(size_t)i0], &p1 = b.positions[(size_t)i1],
                 &p2 = b.positions[(size_t)i2];
    const vector n = b.normals[(size_t)i0] + b.normals[(size_t)i1] + b.normals[(size_t)i2];
    if (dot(cross(p1 - p0, p2 - p1), n) < 0.0f) std::swap(i1, i2);
    b.triangles.push_back({(uint16_t)i0, (uint16_t)i1, (uint16_t)i2, 0});
}

// Keeps the batch's arrays in step: one position, normal and duplicate entry for a vertex, but two
// floats in uvs, so vertex i has its pair at 2i and 2i + 1. dup is the distance back to an earlier
// vertex at the same place, 0 for a vertex that repeats none. The result is the new vertex's
// index.
int add_vertex(y3m_batch &b, const vector &p, const vector &n, float u, float v, int16_t dup = 0) {
    b.positions.push_back(p);
    b.normals.push_back(n);
    b.uvs.push_back(u);
    b.uvs.push_back(v);
    b.duplicates.push_back(dup);
    return (int)b.positions.size() - 1;
}

} // namespace

// Calls colour for each pixel of a 64 x 64 picture, row after row. The function must set all three
// bytes, since the buffer it gets is not cleared first.
std::vector<uint8_t> sample_picture(const std::function<void(int, int, uint8_t *)> &colour) {
    tga_fixture f;
    f.width = f.height = 64;
    f.bpp = 24;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            uint8_t rgb[3];
            colour(x, y, rgb);
            // The colour function writes red, green, blue; a 24-bit TGA stores blue first.
            f.pixels.insert(f.pixels.end(), {rgb[2], rgb[1], rgb[0]});
        }
    return tga_fixture_bytes(f);
}

std::vector<uint8_t> sample_flat_picture(uint8_t r, uint8_t g, uint8_t b) {
    // Going through sample_picture gives a plain colour the same size and format as the drawn
    // pictures.
    return sample_picture([=](int, int, uint8_t *c) { c[0] = r, c[1] = g, c[2] = b; });
}

namespace {

// Clamps before narrowing, so that noise added to a very dark or very bright base stops at 0 or
// 255 and does not wrap round.
void set(uint8_t *c, int r, int g, int b) {
    c[0] = (uint8_t)std::clamp(r, 0, 255);
    c[1] = (uint8_t)std::clamp(g, 0, 255);
    c[2] = (uint8_t)std::clamp(b, 0, 255);
}

// Small fixed noise of a pixel.
int grain(int x, int y) {
    // Hashes the coordinates in unsigned arithmetic, where overflow wraps by definition, and takes
    // the top four bits: 0 to 15, less 8, gives -8 to 7. The value depends on the pixel alone, so
    // a picture comes out the same on each run. Callers halve or quarter it for smoother surfaces:
    // / 2 leaves -4 to 3, / 4 leaves -2 to 1.
    uint32_t h = (uint32_t)x * 73856093u ^ (uint32_t)y * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return (int)(h >> 28) - 8;
}

// Keyed by the file name that lods and materials use. A texture added to a mesh needs its entry
// here under exactly that name.
std::map<std::string, std::vector<uint8_t>> sample_pictures() {
    std::map<std::string, std::vector<uint8_t>> p;
    p["crate.tga"] = sample_picture([](int x, int y, uint8_t *c) {
        const bool border = x < 4 || x > 59 || y < 4 || y > 59;
        // The two diagonals: x equals y along one, and x + y equals 63 along the other, each drawn
        // five pixels wide.
        const bool brace = std::abs(x - y) < 3 || std::abs(x + y - 63) < 3;
        const bool seam = y % 16 == 0;
        const int g = grain(x, y);
        if (border || brace)
            set(c, 110 + g, 70 + g, 35);
        else
            set(c, seam ? 120 : 170 + g, seam ? 80 : 120 + g, seam ? 40 : 60);
    });
    p["barrel.tga"] = sample_picture([](int x, int y, uint8_t *c) {
        // Rows run along a cylinder's height, because its v does, so these two bands of six rows
        // become hoops round the barrel.
        const bool band = (y >= 10 && y < 16) || (y >= 48 && y < 54);
        const int g = grain(x, y);
        if (band)
            set(c, 120 + g, 120 + g, 130 + g);
        else
            set(c, 150 + g, 30, 25);
    });
    p["lamp_post.tga"] = sample_picture([](int x, int y, uint8_t *c) {
        const int g = grain(x, y) / 2;
        set(c, 60 + g, 62 + g, 70 + g);
    });
    p["lamp_glow.tga"] = sample_picture([](int x, int y, uint8_t *c) {
        const int dx = x - 32, dy = y - 32;
        // The square of the distance from the middle, scaled down: 0 at the centre and 2048 / 40 =
        // 51 in the corner at (0, 0), where green has dropped from 240 to 189 and blue from 160 to
        // 109.
        const int fall = (dx * dx + dy * dy) / 40;
        set(c, 255, 240 - fall, 160 - fall);
    });
    p["pillar.tga"] = sample_picture([](int x, int y, uint8_t *c) {
        const int g = grain(x, y);
        // Every eighth column is 40 darker, which makes eight grooves running up the shaft, as u
        // goes once round it.
        const int flute = x % 8 == 0 ? -40 : 0;
        set(c, 175 + g + flute, 170 + g + flute, 155 + g + flute);
    });
    p["clock_face.tga"] = sample_picture([](int x, int y, uint8_t *c) {
        // A pale dial with twelve marks round its rim.
        const float dx = float(x) - 31.5f, dy = float(y) - 31.5f;
        // The centre lies at 31.5, between pixels, so the dial is symmetrical and no pixel has a
        // distance of zero.
        const float r = std::sqrt(dx * dx + dy * dy);
        // Scales the angle so that a full turn is 12 and each hour falls on a whole number. A mark
        // is then any angle within 0.08 of one, which is 2.4 degrees to either side, in the ring
        // between radius 24 and 29.
        const float a = std::atan2(dy, dx) * 6.0f / pi;
        const bool mark = r > 24.0f && r < 29.0f && std::fabs(a - std::round(a)) < 0.08f;
        if (r > 30.0f)
            set(c, 90, 70, 50);
        else
            set(c, mark ? 40 : 235, mark ? 40 : 230, mark ? 45 : 215);
    });
    p["monitor_case.tga"] = sample_picture([](int x, int y, uint8_t *c) {
        const int g = grain(x, y) / 2;
        set(c, 70 + g, 72 + g, 78 + g);
    });
    // What a screen shows until a monitor draws into it.
    p["screen.tga"] = sample_picture([](int x, int y, uint8_t *c) {
        const int g = grain(x, y) / 4;
        set(c, 10 + g, 25 + g, 15 + g);
    });
    p["coil.tga"] = sample_picture([](int x, int y, uint8_t *c) {
        const bool wind = y % 4 < 2;
        const int g = grain(x, y) / 2;
        set(c, (wind ? 190 : 140) + g, (wind ? 110 : 80) + g, 40 + g);
    });
    p["weapon.tga"] = sample_picture([](int x, int y, uint8_t *c) {
        // Blued steel with a brass stripe along one edge.
        const int g = grain(x, y) / 2;
        // A box maps the whole picture onto each of its faces, so the stripe shows along one edge
        // of every face of every part of a weapon.
        if (y < 6)
            set(c, 170 + g, 130 + g, 60);
        else
            set(c, 55 + g, 60 + g, 72 + g);
    });
    p["medkit.tga"] = sample_picture([](int x, int y, uint8_t *c) {
        // Two bars crossing at the middle, each 11 pixels wide and 39 long. Inside this function
        // the name hides the vector product called cross above.
        const bool cross = (std::abs(x - 32) < 6 && std::abs(y - 32) < 20) ||
                           (std::abs(y - 32) < 6 && std::abs(x - 32) < 20);
        const int g = grain(x, y) / 2;
        if (cross)
            set(c, 200 + g, 25, 25);
        else
            set(c, 225 + g, 225 + g, 220 + g);
    });
    // The riot shield's face: smoked clear plate in a dark rim, a viewing
    // slot across its top.
    p["riotshield1.tga"] = sample_picture([](int x, int y, uint8_t *c) {
        const bool rim = x < 4 || x > 59 || y < 4 || y > 59;
        const bool slot = y > 10 && y < 16 && x > 12 && x < 52;
        const int g = grain(x, y) / 4;
        if (rim)
            set(c, 30 + g, 32 + g, 36 + g);
        else if (slot)
            set(c, 140 + g, 160 + g, 175 + g);
        else
            set(c, 75 + g, 90 + g, 105 + g);
    });
    p["armor.tga"] = sample_picture([](int x, int y, uint8_t *c) {
        const int g = grain(x, y);
        // A chequer of 16-pixel squares that differ in green alone, 110 against 95.
        const bool plate = (x / 16 + y / 16) % 2 == 0;
        set(c, 70 + g, plate ? 110 + g : 95 + g, 60 + g);
    });
    return p;
}

y3m_material material(const std::string &texture, float self_illumination = 0.0f) {
    y3m_material m;
    m.texture = texture;
    m.self_illumination = self_illumination;
    return m;
}

y3m_submesh crate() {
    // Centred half a unit up with half sizes of 0.5, the box reaches from y 0 to 1, so the crate's
    // origin is at its foot and it stands on whatever height it is placed at.
    y3m_submesh s = y3m_simple_submesh(
        "crate", {y3m_box_batch({0, 0.5f, 0}, {0.5f, 0.5f, 0.5f}, 0)}, "crate.tga");
    return s;
}

y3m_submesh barrel() {
    y3m_submesh s;
    s.name = "barrel";
    // One distance for each lod, in the same order as the lods pushed below: 16 sides from 0 and 6
    // sides from 20. Adding a lod means adding its distance.
    s.set.distances = {0.0f, 20.0f};
    for (int sides : {16, 6}) {
        y3m_lod lod;
        lod.batches.push_back(y3m_cylinder_batch({0, 0, 0}, 0.4f, 1.1f, sides, true, 0));
        lod.textures.push_back({0, "barrel.tga"});
        s.set.lods.push_back(lod);
    }
    // Comes after the loop so that the set is fitted with both lods in it.
    y3m_fit_set(s.set);
    s.materials.push_back(material("barrel.tga"));
    return s;
}

y3m_submesh lamp() {
    y3m_submesh s;
    s.name = "lamp";
    y3m_lod lod;
    // The post ends at y 2.0 and the head, centred at 2.15 with a half height of 0.15, starts
    // there and ends at 2.3. The last argument is the texture slot: 0 for the post and 1 for the
    // head, matching the list of textures below.
    lod.batches.push_back(y3m_cylinder_batch({0, 0, 0}, 0.06f, 2.0f, 8, true, 0));
    lod.batches.push_back(y3m_box_batch({0, 2.15f, 0}, {0.2f, 0.15f, 0.2f}, 1));
    lod.textures = {{0, "lamp_post.tga"}, {1, "lamp_glow.tga"}};
    y3m_prop light;
    light.name = "light";
    light.pos = {0, 2.15f, 0};
    // Where its corona shines and its glass flies from when it breaks.
    y3m_prop corona = light, glass = light;
    corona.name = "corona_1";
    glass.name = "light_prop";
    lod.props = {light, corona, glass};
    s.set.lods.push_back(lod);
    y3m_fit_set(s.set);
    s.materials = {material("lamp_post.tga"), material("lamp_glow.tga", 1.0f)};
    return s;
}

y3m_submesh pillar() {
    y3m_submesh s;
    s.name = "pillar";
    s.set.distances = {0.0f, 30.0f};
    y3m_lod near;
    // The shaft runs from 0.2 to 2.8 and is built without caps, because its ends meet the slabs
    // below and above it, which fill 0 to 0.2 and 2.8 to 3.0.
    near.batches.push_back(y3m_cylinder_batch({0, 0.2f, 0}, 0.35f, 2.6f, 16, false, 0));
    near.batches.push_back(y3m_box_batch({0, 0.1f, 0}, {0.5f, 0.1f, 0.5f}, 0));
    near.batches.push_back(y3m_box_batch({0, 2.9f, 0}, {0.5f, 0.1f, 0.5f}, 0));
    near.textures.push_back({0, "pillar.tga"});
    y3m_lod far;
    // From 30 on, a single box of the same 3-unit height stands in, its half width of 0.4 lying
    // between the shaft's 0.35 and the slabs' 0.5, so that the outline changes little at the
    // switch.
    far.batches.push_back(y3m_box_batch({0, 1.5f, 0}, {0.4f, 1.5f, 0.4f}, 0));
    far.textures.push_back({0, "pillar.tga"});
    s.set.lods = {near, far};
    y3m_fit_set(s.set);
    s.materials.push_back(material("pillar.tga"));
    return s;
}

// A wall clock: a dial facing +z before a thin back.
y3m_submesh clock() {
    // A box lays u along +x on this face, the reverse of what screen_batch does. The dial can take
    // that, as it has marks but no numerals and looks the same mirrored.
    return y3m_simple_submesh("clock", {y3m_box_batch({0, 0, 0}, {0.45f, 0.45f, 0.02f}, 0)},
                              "clock_face.tga");
}

// The glass of a screen facing +z, its picture upright and unmirrored as
// seen from in front: u runs along -x, v down y.
y3m_batch screen_batch(float half_w, float half_h, float z) {
    y3m_batch b;
    b.mode = sample_mesh_mode();
    // Fixed to slot 1, so a lod that uses this batch must list the screen's texture there, as
    // monitor does.
    b.texture_slot = 1;
    // The corners go round from the lower one at -x. That corner gets u = (1 + 1) * 0.5 = 1 and v
    // = 1, and the opposite one, at +x and the top, gets 0 and 0.
    const float xs[4] = {-1, 1, 1, -1}, ys[4] = {-1, -1, 1, 1};
    int v[4];
    for (int k = 0; k < 4; k++)
        v[k] = add_vertex(b, {xs[k] * half_w, ys[k] * half_h, z}, {0, 0, 1}, (1 - xs[k]) * 0.5f,
                          (1 - ys[k]) * 0.5f);
    add_tri(b, v[0], v[1], v[2]);
    add_tri(b, v[0], v[2], v[3]);
    return b;
}

// A security monitor for a wall: a case and its screen ("screen.tga").
y3m_submesh monitor() {
    y3m_submesh s;
    s.name = "monitor";
    y3m_lod lod;
    lod.batches.push_back(y3m_box_batch({0, 0, 0}, {0.6f, 0.45f, 0.05f}, 0));
    // The case's front is at z 0.05 and the glass at 0.052: the small gap keeps the two from
    // fighting for the same depth. The glass is smaller than the case, which leaves a rim of 0.1
    // at the sides and 0.07 above and below.
    lod.batches.push_back(screen_batch(0.5f, 0.38f, 0.052f));
    lod.textures = {{0, "monitor_case.tga"}, {1, "screen.tga"}};
    s.set.lods.push_back(lod);
    y3m_fit_set(s.set);
    s.materials = {material("monitor_case.tga"), material("screen.tga", 1.0f)};
    return s;
}

// A coil whose top is its origin: lightning ends there.
y3m_submesh coil() {
    // The rod starts 1.8 below the origin, so a coil placed at y 1.8, the height of the sample
    // bolt's ends, has its foot on a floor at 0.
    y3m_submesh s = y3m_simple_submesh("coil",
                                       {y3m_cylinder_batch({0, -1.8f, 0}, 0.08f, 1.8f, 8, true, 0),
                                        y3m_sphere_batch({0, 0, 0}, 0.15f, 6, 8, 0)},
                                       "coil.tga");
    return s;
}

// A hand weapon along +z: boxes (centre, half size) on the weapon texture,
// its grip at the origin and its muzzle where the shot leaves.
y3m_submesh hand_weapon(const std::string &name,
                        const std::vector<std::pair<vector, vector>> &boxes, const vector &muzzle) {
    // All boxes go into slot 0, the one slot that y3m_simple_submesh gives a texture.
    std::vector<y3m_batch> batches;
    for (const auto &[centre, half] : boxes)
        batches.push_back(y3m_box_batch(centre, half, 0));
    y3m_submesh s = y3m_simple_submesh(name, std::move(batches), "weapon.tga");
    y3m_prop grip;
    grip.name = "grip_1";
    y3m_prop tip;
    tip.name = "muzzle_1";
    tip.pos = muzzle;
    // y3m_simple_submesh makes exactly one lod, so index 0 exists. The props are set after that
    // call has fitted the set, so they take no part in the fitting.
    s.set.lods[0].props = {grip, tip};
    return s;
}

std::map<std::string, y3m_submesh> weapon_meshes() {
    std::map<std::string, y3m_submesh> w;
    // The riot shield's handle: what the hand holds; the shield itself is
    // a prop placed where the handle is.
    w["shield_grip.y3m"] =
        hand_weapon("shield_grip", {{{0, 0, 0}, {0.015f, 0.06f, 0.015f}}}, {0, 0, 0.05f});
    // In this and the weapons below, the muzzle's z is the front end of the foremost box: here
    // 0.07 + 0.1 = 0.17, for the shotgun 0.25 + 0.35 = 0.6. Lengthening a barrel means moving its
    // muzzle too.
    w["pistol.y3m"] = hand_weapon(
        "pistol",
        {{{0, -0.05f, 0}, {0.015f, 0.05f, 0.025f}}, {{0, 0.02f, 0.07f}, {0.018f, 0.025f, 0.1f}}},
        {0, 0.025f, 0.17f});
    w["shotgun.y3m"] = hand_weapon("shotgun",
                                   {{{0, -0.05f, 0}, {0.02f, 0.05f, 0.03f}},
                                    {{0, 0.03f, 0.25f}, {0.03f, 0.03f, 0.35f}},
                                    {{0, -0.01f, -0.2f}, {0.025f, 0.05f, 0.15f}}},
                                   {0, 0.03f, 0.6f});
    w["rifle.y3m"] = hand_weapon("rifle",
                                 {{{0, -0.05f, 0}, {0.02f, 0.05f, 0.03f}},
                                  {{0, 0.02f, 0.2f}, {0.025f, 0.035f, 0.3f}},
                                  {{0, -0.06f, 0.12f}, {0.015f, 0.06f, 0.03f}},
                                  {{0, 0, -0.22f}, {0.02f, 0.05f, 0.12f}}},
                                 {0, 0.025f, 0.5f});
    w["launcher.y3m"] = hand_weapon(
        "launcher",
        {{{0, -0.05f, 0}, {0.02f, 0.05f, 0.03f}}, {{0, 0.05f, 0.15f}, {0.06f, 0.06f, 0.3f}}},
        {0, 0.05f, 0.45f});
    w["drill.y3m"] = hand_weapon("drill",
                                 {{{0, -0.05f, 0}, {0.025f, 0.06f, 0.03f}},
                                  {{0, 0.05f, 0.1f}, {0.07f, 0.07f, 0.15f}},
                                  {{0, 0.05f, 0.35f}, {0.02f, 0.02f, 0.1f}}},
                                 {0, 0.05f, 0.45f});
    return w;
}

} // namespace

std::map<std::string, y3m_file> sample_mesh_set() {
    std::map<std::string, y3m_file> f;
    // The second list gives spheres by name, centre and radius. The centre is in the mesh's own
    // space, so it has to follow the geometry: the crate's sphere sits at 0.5, the middle of a box
    // whose foot is at 0, and the coil's at -0.9, halfway down its rod. Meshes such as the lamp
    // and the clock are given none.
    f["crate.y3m"] = y3m_file_of({crate()}, {{"crate", 0, {0, 0.5f, 0}, 0.5f}});
    f["barrel.y3m"] = y3m_file_of({barrel()}, {{"barrel", 0, {0, 0.55f, 0}, 0.45f}});
    f["lamp.y3m"] = y3m_file_of({lamp()});
    f["pillar.y3m"] = y3m_file_of({pillar()}, {{"pillar", 0, {0, 1.5f, 0}, 0.5f}});
    f["clock.y3m"] = y3m_file_of({clock()});
    f["monitor.y3m"] = y3m_file_of({monitor()});
    f["coil.y3m"] = y3m_file_of({coil()}, {{"coil", 0, {0, -0.9f, 0}, 0.2f}});
    // The map returned here lives until the loop ends, so the references into it stay good. Its
    // keys are already file names, and a weapon added there is written out with no change here.
    for (auto &[name, sub] : weapon_meshes())
        f[name] = y3m_file_of({sub});
    // What weapons throw and drop: a grenade, a spent case, an empty clip.
    f["grenade.y3m"] =
        y3m_file_of({y3m_simple_submesh("grenade", {y3m_sphere_batch({0, 0, 0}, 0.06f, 6, 8, 0)},
                                        "weapon.tga")},
                    {{"grenade", 0, {0, 0, 0}, 0.06f}});
    f["shell.y3m"] = y3m_file_of({y3m_simple_submesh(
        "shell", {y3m_box_batch({0, 0, 0}, {0.005f, 0.005f, 0.012f}, 0)}, "weapon.tga")});
    f["clip.y3m"] = y3m_file_of({y3m_simple_submesh(
        "clip", {y3m_box_batch({0, 0, 0}, {0.012f, 0.05f, 0.02f}, 0)}, "weapon.tga")});
    // Items lying about: a first-aid box, an armour vest, a box of rounds.
    f["medkit.y3m"] = y3m_file_of({y3m_simple_submesh(
        "medkit", {y3m_box_batch({0, 0.12f, 0}, {0.25f, 0.12f, 0.18f}, 0)}, "medkit.tga")});
    f["armor.y3m"] = y3m_file_of({y3m_simple_submesh(
        "armor", {y3m_box_batch({0, 0.3f, 0}, {0.25f, 0.3f, 0.08f}, 0)}, "armor.tga")});
    f["ammo_box.y3m"] = y3m_file_of({y3m_simple_submesh(
        "ammo_box", {y3m_box_batch({0, 0.1f, 0}, {0.15f, 0.1f, 0.1f}, 0)}, "crate.tga")});
    // A guard's riot shield, held at its hand: a tall plate before the body,
    // facing along +z, with a sphere that stops the shots meant for it.
    f["riot_shield.y3m"] =
        y3m_file_of({y3m_simple_submesh("riot_shield",
                                        {y3m_box_batch({0, 0.1f, 0.2f}, {0.32f, 0.5f, 0.02f}, 0)},
                                        "riotshield1.tga")},
                    {{"riot_shield", 0, {0, 0.1f, 0.2f}, 0.45f}});
    return f;
}

uint32_t sample_mesh_mode() {
    // The box, cylinder, sphere and screen batches all take their mode from here, so a change
    // affects every mesh of the set.
    return (uint32_t)gr_mode_make(1, 2, 3, 3, 4, 0);
}

// Makes 24 vertices and 12 triangles. The faces share no corners, since each needs its own normal
// and its own texture coordinates at the same point.
y3m_batch y3m_box_batch(const vector &centre, const vector &half, int texture_slot) {
    y3m_batch b;
    b.mode = sample_mesh_mode();
    b.texture_slot = texture_slot;
    for (int axis = 0; axis < 3; axis++)
        for (int sign = -1; sign <= 1; sign += 2) {
            vector n = {0, 0, 0};
            n[axis] = (float)sign;
            // The other two axes in cyclic order: 1 and 2 for axis 0, 2 and 0 for axis 1, 0 and 1
            // for axis 2. The corners below therefore turn the same way round for both signs,
            // facing +axis; on the negative side add_tri finds the normal opposed and swaps them.
            const int ua = (axis + 1) % 3, va = (axis + 2) % 3;
            int corner[4];
            const float us[4] = {-1, 1, 1, -1}, vs[4] = {-1, -1, 1, 1};
            for (int k = 0; k < 4; k++) {
                vector p = centre;
                p[axis] += half[axis] * (float)sign;
                p[ua] += half[ua] * us[k];
                p[va] += half[va] * vs[k];
                corner[k] = add_vertex(b, p, n, (us[k] + 1) * 0.5f, (vs[k] + 1) * 0.5f);
            }
            add_tri(b, corner[0], corner[1], corner[2]);
            add_tri(b, corner[0], corner[2], corner[3]);
        }
    return b;
}

y3m_batch y3m_cylinder_batch(const vector &base, float radius, float height, int sides, bool caps,
                             int texture_slot) {
    y3m_batch b;
    b.mode = sample_mesh_mode();
    b.texture_slot = texture_slot;
    for (int ring = 0; ring < 2; ring++)
        for (int j = 0; j <= sides; j++) {
            // Taking j modulo sides gives the seam the very same angle as the start, so the two
            // positions are equal to the last bit and the duplicate offset is true. With 8 sides,
            // vertex 8 points back 8 to vertex 0, and in the upper ring vertex 17 points back to
            // 9.
            const float a = 2.0f * pi * (float)(j % sides) / (float)sides;
            const vector n = {std::cos(a), 0, std::sin(a)};
            const vector p = base + vector{radius * n.x, height * (float)ring, radius * n.z};
            add_vertex(b, p, n, (float)j / (float)sides, 1.0f - (float)ring,
                       (int16_t)(j == sides ? sides : 0));
        }
    for (int j = 0; j < sides; j++) {
        // The lower ring holds indices 0 to sides and the upper one starts at sides + 1. No wrap
        // is needed at the end, because the seam vertex is there to be j + 1.
        const int a0 = j, a1 = j + 1, b0 = sides + 1 + j, b1 = sides + 2 + j;
        add_tri(b, a0, b0, b1);
        add_tri(b, a0, b1, a1);
    }
    if (caps)
        for (int ring = 0; ring < 2; ring++) {
            // The caps get vertices of their own, as their normals point straight down and up
            // while the wall's point outwards.
            const vector n = {0, ring ? 1.0f : -1.0f, 0};
            const vector c = base + vector{0, height * (float)ring, 0};
            const int centre = add_vertex(b, c, n, 0.5f, 0.5f);
            for (int j = 0; j < sides; j++) {
                const float a = 2.0f * pi * (float)j / (float)sides;
                add_vertex(b, c + vector{radius * std::cos(a), 0, radius * std::sin(a)}, n,
                           0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a));
            }
            // The rim was added straight after the centre, so its vertices are centre + 1 onwards.
            // It has no seam vertex, because its picture is laid flat across the disc, so the last
            // triangle wraps to the first: with 8 sides, j = 7 joins centre + 8 to centre + 1.
            for (int j = 0; j < sides; j++)
                add_tri(b, centre, centre + 1 + j, centre + 1 + (j + 1) % sides);
        }
    return b;
}

y3m_batch y3m_sphere_batch(const vector &centre, float radius, int rings, int sides,
                           int texture_slot) {
    y3m_batch b;
    b.mode = sample_mesh_mode();
    b.texture_slot = texture_slot;
    // Vertices in one row, the seam's included; rows follow one another from the top pole, at +y,
    // to the bottom one.
    const int row = sides + 1;
    for (int i = 0; i <= rings; i++) {
        const float t = pi * (float)i / (float)rings;
        for (int j = 0; j <= sides; j++) {
            const float a = 2.0f * pi * (float)(j % sides) / (float)sides;
            const vector n = {std::sin(t) * std::cos(a), std::cos(t), std::sin(t) * std::sin(a)};
            // The seam and the poles repeat one position with one normal.
            const bool pole = i == 0 || i == rings;
            // In a pole's row each vertex points back j places to the row's first; in other rows
            // the seam alone does, by sides. The repeats are kept because each has its own u.
            const int16_t dup = (int16_t)(pole ? j : j == sides ? sides : 0);
            add_vertex(b, centre + n * radius, n, (float)j / (float)sides, (float)i / (float)rings,
                       dup);
        }
    }
    for (int i = 0; i < rings; i++)
        for (int j = 0; j < sides; j++) {
            const int a0 = i * row + j, a1 = a0 + 1, b0 = a0 + row, b1 = b0 + 1;
            // Next to a pole one triangle of each quad has two corners at the same point, so it is
            // left out: the first kind in the top band, the second in the bottom one. With 6 rings
            // and 8 sides, 96 - 16 = 80 triangles remain. At least 2 rings are needed, since a
            // single band would lose both kinds.
            if (i > 0) add_tri(b, a0, a1, b1);
            if (i < rings - 1) add_tri(b, a0, b1, b0);
        }
    return b;
}

// Cuts the triangles, in order, into runs of at most max_triangles: 10 with a limit of 4 give
// parts of 4, 4 and 2. The limit must be at least 1, as it is also the loop's step. An empty batch
// gives no parts.
std::vector<y3m_batch> y3m_split_batch(const y3m_batch &b, int max_triangles) {
    std::vector<y3m_batch> out;
    for (size_t first = 0; first < b.triangles.size(); first += (size_t)max_triangles) {
        y3m_batch part;
        part.mode = b.mode;
        part.texture_slot = b.texture_slot;
        // From old index to new, started afresh for each part. Vertices are copied on first use,
        // so a part holds just those its triangles need, numbered from 0, and a vertex used by two
        // parts is copied into both.
        std::map<int, int> renumber;
        const size_t last = std::min(b.triangles.size(), first + (size_t)max_triangles);
        for (size_t t = first; t < last; t++) {
            std::array<uint16_t, 4> tri = b.triangles[t];
            for (int k = 0; k < 3; k++) {
                auto it = renumber.find(tri[k]);
                if (it == renumber.end()) {
                    const int old = tri[k];
                    const int16_t k_old = b.duplicates.empty() ? 0 : b.duplicates[(size_t)old];
                    // A shared vertex stays shared when its source came along first.
                    int16_t dup = 0;
                    // The offset has to be worked out again, as the numbering has changed. If old
                    // vertex 8 repeats vertex 0, and that was copied as 0 while this one becomes
                    // 5, the new offset is 5. If the source is not in this part yet, the offset
                    // stays 0 and the vertex stands alone, since an offset can only point
                    // backwards.
                    if (k_old > 0) {
                        auto src = renumber.find(old - k_old);
                        if (src != renumber.end())
                            dup = (int16_t)((int)part.positions.size() - src->second);
                    }
                    const int now =
                        add_vertex(part, b.positions[(size_t)old], b.normals[(size_t)old],
                                   b.uvs[2 * (size_t)old], b.uvs[2 * (size_t)old + 1], dup);
                    it = renumber.emplace(old, now).first;
                }
                tri[k] = (uint16_t)it->second;
            }
            part.triangles.push_back(tri);
        }
        out.push_back(part);
    }
    return out;
}

// One lod with one texture, listed for slot 0, so the batches passed in should use slot 0; a part
// with more textures, such as the lamp, fills its submesh by hand.
y3m_submesh y3m_simple_submesh(const std::string &name, std::vector<y3m_batch> batches,
                               const std::string &texture) {
    y3m_submesh s;
    s.name = name;
    y3m_lod lod;
    lod.batches = std::move(batches);
    lod.textures.push_back({0, texture});
    s.set.lods.push_back(lod);
    y3m_fit_set(s.set);
    s.materials.push_back(material(texture));
    return s;
}

// Takes the names from the same two maps that sample_meshes_write goes through, so the list and
// its order, meshes first and then pictures, match what is written.
std::vector<std::string> sample_mesh_files() {
    std::vector<std::string> names;
    for (const auto &f : sample_mesh_set())
        names.push_back(f.first);
    for (const auto &p : sample_pictures())
        names.push_back(p.first);
    return names;
}

// Stops at the first file that fails; those written before it stay in place.
bool sample_meshes_write(const std::string &dir, std::string *error) {
    for (const auto &[name, file] : sample_mesh_set())
        if (!y3m_write(dir + "/" + name, file, error)) return false;
    for (const auto &[name, bytes] : sample_pictures())
        if (!fixture_write_file(dir + "/" + name, bytes)) {
            // The picture writer reports no reason, so the message is made here, and error may be
            // null. For meshes the pointer is handed on to y3m_write.
            if (error) *error = "cannot write " + dir + "/" + name;
            return false;
        }
    return true;
}
