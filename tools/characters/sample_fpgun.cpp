#include "tools/characters/sample_fpgun.h"

#include "tools/images/image_writers.h"
#include "tools/meshes/sample_meshes.h"

#include <algorithm>

namespace {

constexpr int TICKS_PER_SECOND = 4800;
// How far below the view the gun sits while put away.
constexpr float AWAY = 0.35f;

y3m_batch box(const vector &centre, const vector &half, int bone, int slot) {
    y3m_batch b = y3m_box_batch(centre, half, slot);
    b.mode = sample_mesh_mode();
    y3c_skin_to_bone(b, bone);
    return b;
}

// The gun bone's track: its height and its push back along z at evenly
// spaced keys over the motion.
zqa_motion gun_motion(float seconds, const std::vector<vector> &offsets) {
    zqa_motion m;
    m.start = 0;
    m.end = int(seconds * TICKS_PER_SECOND);
    m.tracks.push_back(zqa_still_track({0, 0, 0, 1}));
    zqa_track gun = zqa_still_track({0, 0, 0, 1});
    gun.pos.clear();
    const int n = int(offsets.size()) - 1;
    for (int k = 0; k <= n; k++)
        gun.pos.push_back({n > 0 ? m.end * k / n : 0, offsets[size_t(k)]});
    zqa_smooth_positions(gun);
    m.tracks.push_back(gun);
    return m;
}

} // namespace

std::vector<std::string> fpgun_motion_names() {
    return {"idle", "fire", "draw", "holster", "reload"};
}

float fpgun_motion_seconds(const std::string &name) {
    if (name == "fire") return 0.15f;
    if (name == "draw") return 0.5f;
    if (name == "holster") return 0.4f;
    if (name == "reload") return 1.0f;
    return 2.0f;
}

zqa_motion fpgun_motion(const std::string &name) {
    const float s = fpgun_motion_seconds(name);
    if (name == "fire") return gun_motion(s, {{0, 0, 0}, {0, 0.01f, -0.04f}, {0, 0, 0}});
    if (name == "draw") return gun_motion(s, {{0, -AWAY, 0}, {0, -AWAY / 3, 0}, {0, 0, 0}});
    if (name == "holster") return gun_motion(s, {{0, 0, 0}, {0, -AWAY / 2, 0}, {0, -AWAY, 0}});
    if (name == "reload")
        return gun_motion(s, {{0, 0, 0}, {0, -0.15f, 0}, {0, -0.15f, 0}, {0, 0, 0}});
    return gun_motion(s, {{0, 0, 0}, {0, 0.004f, 0}, {0, 0, 0}});
}

y3m_file fpgun_file(const std::vector<y3m_prop> &more_props) {
    y3m_submesh s;
    s.name = "fpgun";
    y3m_lod lod;
    y3m_batch gun = box({0, 0.03f, 0.18f}, {0.02f, 0.02f, 0.15f}, 1, 0);
    y3c_append_batch(gun, box({0, -0.01f, 0.02f}, {0.025f, 0.05f, 0.06f}, 1, 0));
    lod.batches.push_back(gun);
    lod.batches.push_back(box({0, -0.08f, -0.02f}, {0.04f, 0.04f, 0.06f}, 0, 1));
    lod.textures.push_back({0, "fpgun_hands.tga"});
    lod.textures.push_back({1, "hand1st.tga"});
    // The counter's digits on the back of the gun, turned to face the eye.
    const quat back = {0, 1, 0, 0};
    lod.props.push_back({"Muzzle_1", {0, 0, 0, 1}, {0, 0.03f, 0.33f}, 1});
    lod.props.push_back({"ammo_digit_1", back, {-0.008f, 0.0f, -0.045f}, 1});
    lod.props.push_back({"ammo_digit_2", back, {0.008f, 0.0f, -0.045f}, 1});
    lod.props.push_back({"weapon", {0, 0, 0, 1}, {0, -0.02f, 0.05f}, 1});
    // Casings leave the right side of the slide; the clip drops from the grip.
    lod.props.push_back({"shell_eject_1", {0, 0, 0, 1}, {0.02f, 0.04f, 0.12f}, 1});
    lod.props.push_back({"clip_eject_1", {0, 0, 0, 1}, {0, -0.06f, 0.02f}, 1});
    lod.props.insert(lod.props.end(), more_props.begin(), more_props.end());
    s.set.lods.push_back(lod);
    s.set.distances = {0.0f};
    y3c_fit_set(s.set);
    for (const char *t : {"fpgun_hands.tga", "hand1st.tga"}) {
        y3m_material m;
        m.texture = t;
        s.materials.push_back(m);
    }
    const std::vector<y3c_bone> bones = {{"root", {0, 0, 0, 1}, {0, 0, 0}, -1},
                                         {"gun", {0, 0, 0, 1}, {0, 0, 0}, 0}};
    return y3c_file_of(bones, s);
}

namespace {

// The glove's colour with darker seams across the fingers, so that it reads
// as one.
std::vector<uint8_t> glove_picture(const fpgun_glove &h) {
    return sample_picture([h](int x, int y, uint8_t *c) {
        const int seam = (x % 16 == 0 || y % 21 == 0) ? 40 : 0;
        const int grain = (x * 7 + y * 13) % 9 - 4;
        c[0] = (uint8_t)std::clamp(h.r - seam + grain, 0, 255);
        c[1] = (uint8_t)std::clamp(h.g - seam + grain, 0, 255);
        c[2] = (uint8_t)std::clamp(h.b - seam + grain, 0, 255);
    });
}

} // namespace

// The hand: bare in single play and in the team's colour in a team game
// (fpgun.tbl names it "hand1st.tga"; its team variants end in "_red" and
// "_blue"), and the multiplayer characters' own gloves.
std::vector<fpgun_glove> fpgun_gloves() {
    return {{"hand1st.tga", 196, 150, 120},        {"hand1st_red.tga", 170, 40, 35},
            {"hand1st_blue.tga", 45, 65, 170},     {"enviro_glove.tga", 230, 150, 30},
            {"enviro_glove_red.tga", 200, 40, 30}, {"enviro_glove_blue.tga", 40, 70, 210},
            {"tallis_hand.tga", 70, 130, 70},      {"tallis_hand_red.tga", 150, 40, 40},
            {"tallis_hand_blue.tga", 50, 60, 150}};
}

std::vector<std::string> fpgun_files() {
    std::vector<std::string> names = {"fpgun_hands.y3c", "fpgun_hands.tga"};
    for (const fpgun_glove &g : fpgun_gloves())
        names.push_back(g.name);
    for (const std::string &m : fpgun_motion_names())
        names.push_back("fpgun_" + m + ".zqa");
    return names;
}

bool fpgun_write(const std::string &dir, std::string *error) {
    if (!y3m_write(dir + "/fpgun_hands.y3c", fpgun_file(), error)) return false;
    const std::vector<uint8_t> texture = sample_picture([](int x, int y, uint8_t *c) {
        // Gunmetal with a lighter edge.
        const bool edge = x < 4 || x > 59 || y < 4 || y > 59;
        c[0] = c[1] = (uint8_t)(edge ? 150 : 90);
        c[2] = (uint8_t)(edge ? 160 : 100);
    });
    if (!fixture_write_file(dir + "/fpgun_hands.tga", texture)) {
        if (error) *error = "cannot write " + dir + "/fpgun_hands.tga";
        return false;
    }
    for (const fpgun_glove &g : fpgun_gloves()) {
        if (!fixture_write_file(dir + "/" + g.name, glove_picture(g))) {
            if (error) *error = "cannot write " + dir + "/" + g.name;
            return false;
        }
    }
    for (const std::string &m : fpgun_motion_names())
        if (!zqa_write(dir + "/fpgun_" + m + ".zqa", fpgun_motion(m), error)) return false;
    return true;
}
