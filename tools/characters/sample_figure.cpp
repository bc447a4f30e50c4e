/*
 * Builds a jointed figure of boxes from one table of bones and writes it out as a mesh, a texture
 * and a set of looping motions. The skeleton, the skinned boxes, the collision spheres and the
 * motion tracks are all derived from that table, and a bone's position in it is the index they
 * share. Reordering the table is therefore possible only while parents stay ahead of their
 * children and the pelvis stays first.
 */
#include "tools/characters/sample_figure.h"

#include "tools/images/image_writers.h"
#include "tools/meshes/sample_meshes.h"

#include <cmath>
#include <cstring>
#include <deque>

namespace {

// Takes the list as an argument because make_bones needs a lookup while the table is still being
// built, when figure_bones cannot yet be called. Gives -1 for an unknown name.
int index_in(const std::vector<figure_bone> &bones, const char *name) {
    for (size_t i = 0; i < bones.size(); i++)
        if (std::strcmp(bones[i].name, name) == 0) return (int)i;
    return -1;
}

constexpr float PI = 3.14159265f;

// Left side first; the right side mirrors it in x.
std::vector<figure_bone> make_bones() {
    // The parent numbers are positions in this list: the spine hangs from 0, the pelvis, and the
    // chest from 1, the spine.
    std::vector<figure_bone> b = {
        {"pelvis", -1, {0, 0.98f, 0}, {-0.16f, -0.08f, -0.1f}, {0.16f, 0.1f, 0.1f}},
        {"spine", 0, {0, 0.1f, 0}, {-0.14f, 0, -0.09f}, {0.14f, 0.2f, 0.09f}},
        {"chest", 1, {0, 0.2f, 0}, {-0.18f, 0, -0.1f}, {0.18f, 0.25f, 0.1f}},
        {"neck", 2, {0, 0.27f, 0}, {-0.04f, 0, -0.04f}, {0.04f, 0.08f, 0.04f}},
        {"head", 3, {0, 0.08f, 0}, {-0.1f, 0, -0.11f}, {0.1f, 0.24f, 0.11f}},
    };
    // In the limb tables a parent of -1 means the bone added just before, not a root. Only the
    // first bone of a limb names its parent: the chest, 2, for an arm and the pelvis, 0, for a
    // leg.
    const figure_bone arm[] = {
        {"clavicle", 2, {0.06f, 0.22f, 0}, {0, -0.03f, -0.03f}, {0.14f, 0.03f, 0.03f}},
        {"upperarm", -1, {0.15f, 0, 0}, {-0.04f, -0.28f, -0.04f}, {0.04f, 0, 0.04f}},
        {"forearm", -1, {0, -0.28f, 0}, {-0.035f, -0.25f, -0.035f}, {0.035f, 0, 0.035f}},
        {"hand", -1, {0, -0.25f, 0}, {-0.03f, -0.09f, -0.04f}, {0.03f, 0, 0.04f}},
    };
    const figure_bone leg[] = {
        {"thigh", 0, {0.09f, -0.04f, 0}, {-0.06f, -0.44f, -0.06f}, {0.06f, 0, 0.06f}},
        {"calf", -1, {0, -0.44f, 0}, {-0.05f, -0.44f, -0.05f}, {0.05f, 0, 0.05f}},
        {"foot", -1, {0, -0.44f, 0}, {-0.045f, -0.06f, -0.05f}, {0.045f, 0, 0.16f}},
    };
    // The names outlive the table, which is built once.
    static std::deque<std::string> names;
    auto add_side = [&](const figure_bone *part, int n, const char *side, bool mirror) {
        for (int i = 0; i < n; i++) {
            figure_bone f = part[i];
            // A deque does not move its elements when it grows at the end, so the pointers taken
            // from earlier names stay valid. A vector could move short strings and leave those
            // pointers dangling.
            names.push_back(std::string(f.name) + side);
            f.name = names.back().c_str();
            // The left clavicle lands at index 5, so the left upper arm, added when the table
            // holds 6 bones, gets parent 5.
            if (f.parent < 0) f.parent = (int)b.size() - 1;
            if (mirror) {
                f.offset.x = -f.offset.x;
                // Negating x swaps the ends of the box: the clavicle's 0..0.14 becomes -0.14..0.
                // Without the swap the size would be negative and figure_batch would skip the box.
                const float lo = -f.box_max.x, hi = -f.box_min.x;
                f.box_min.x = lo;
                f.box_max.x = hi;
            }
            b.push_back(f);
        }
    };
    add_side(arm, 4, "_l", false);
    add_side(arm, 4, "_r", true);
    add_side(leg, 3, "_l", false);
    add_side(leg, 3, "_r", true);
    // An attachment point in the right hand, without a box of its own.
    b.push_back({"weapon", index_in(b, "hand_r"), {0, -0.06f, 0.02f}, {}, {}});
    return b;
}

// A unit quaternion for a turn about x (0), y (1) or z (any other value). It holds the half angle,
// hence 360 rather than 180: 90 degrees gives a sine and cosine of about 0.707.
quat about(int axis, float degrees) {
    const float h = degrees * PI / 360.0f;
    quat q = {0, 0, 0, std::cos(h)};
    (axis == 0 ? q.x : axis == 1 ? q.y : q.z) = std::sin(h);
    return q;
}

// One bone's turn about an axis through a cycle: degrees(s) at s in [0, 2 pi).
struct swing {
    const char *bone;
    int axis;
    // The base and amplitude are in degrees, the shift in radians.
    float base, amplitude, shift;
    float at(float s) const { return base + amplitude * std::sin(s + shift); }
};

// Starts with each bone still at its rest offset, then replaces the rotation keys of the bones
// named in swings and the position keys of the pelvis. A swing must name a bone of the figure,
// since its index is used unchecked, and a second swing for the same bone would replace the first.
zqa_motion cycle(int ticks, const std::vector<swing> &swings, float bob) {
    const auto &bones = figure_bones();
    constexpr int keys = 8;
    zqa_motion m;
    m.start = 0;
    m.end = ticks;
    for (const figure_bone &b : bones)
        m.tracks.push_back(zqa_still_track({0, 0, 0, 1}, b.offset));
    for (const swing &w : swings) {
        zqa_track &t = m.tracks[(size_t)figure_bone_index(w.bone)];
        t.rot.clear();
        for (int k = 0; k <= keys; k++) {
            // The modulo makes key 8 sample the same angle as key 0, so the loop closes without a
            // jump. With 4800 ticks the keys lie 600 apart.
            const float s = 2 * PI * (float)(k % keys) / keys;
            t.rot.push_back({ticks * k / keys, about(w.axis, w.at(s)), 0, 0});
        }
    }
    // The pelvis rises and falls twice a cycle.
    zqa_track &pelvis = m.tracks[0];
    pelvis.pos.clear();
    for (int k = 0; k <= keys; k++) {
        const float s = 2 * PI * (float)(k % keys) / keys;
        // With a bob of 0.02 the pelvis is 0.02 high at keys 0, 4 and 8, 0.02 low at keys 2 and 6,
        // and at its rest height at the odd keys.
        pelvis.pos.push_back(
            {ticks * k / keys, bones[0].offset + vector{0, bob * std::cos(2 * s), 0}});
    }
    zqa_smooth_positions(pelvis);
    return m;
}

} // namespace

// Built on the first call and shared afterwards, so the name pointers and references into it stay
// good for the whole run.
const std::vector<figure_bone> &figure_bones() {
    static const std::vector<figure_bone> bones = make_bones();
    return bones;
}

int figure_bone_index(const char *name) {
    return index_in(figure_bones(), name);
}

// One pass is enough because a parent's joint is already in the list when its child is reached.
// Going up the body, the heights are 0.98 for the pelvis, 1.08 for the spine and 1.28 for the
// chest.
std::vector<vector> figure_rest_joints() {
    const auto &bones = figure_bones();
    std::vector<vector> joints;
    for (const figure_bone &b : bones)
        joints.push_back(b.parent < 0 ? b.offset : joints[(size_t)b.parent] + b.offset);
    return joints;
}

// No bone is turned at rest, so going from mesh space to bone space only subtracts the joint: the
// pelvis, at height 0.98, gets a translation of -0.98.
std::vector<y3c_bone> figure_skeleton() {
    const auto &bones = figure_bones();
    const std::vector<vector> joints = figure_rest_joints();
    std::vector<y3c_bone> out;
    for (size_t i = 0; i < bones.size(); i++)
        out.push_back({bones[i].name, {0, 0, 0, 1}, joints[i] * -1.0f, bones[i].parent});
    return out;
}

std::vector<std::string> figure_motion_names() {
    return {"idle", "walk", "run", "crouch"};
}

// Positive turns about x swing a hanging limb forward (+z) and tip an
// upright one back.
zqa_motion figure_motion(const std::string &name) {
    // The amplitudes are 0, so this is a held pose. The turns add up down the leg, 70 - 110 + 40 =
    // 0, which keeps the foot level.
    if (name == "crouch") {
        // Knees forward, shins back, the pelvis down until the feet touch.
        zqa_motion m = cycle(4800,
                             {{"thigh_l", 0, 70, 0, 0},
                              {"thigh_r", 0, 70, 0, 0},
                              {"calf_l", 0, -110, 0, 0},
                              {"calf_r", 0, -110, 0, 0},
                              {"foot_l", 0, 40, 0, 0},
                              {"foot_r", 0, 40, 0, 0},
                              {"spine", 0, -20, 0, 0},
                              {"upperarm_l", 0, 25, 0, 0},
                              {"upperarm_r", 0, 25, 0, 0}},
                             0.0f);
        // Lowers each key, the last included, so that the ends still match. The smoothing is
        // repeated because cycle ran it on the old values.
        for (zqa_pos_key &k : m.tracks[0].pos)
            k.value.y -= FIGURE_CROUCH_DROP;
        zqa_smooth_positions(m.tracks[0]);
        return m;
    }
    // The two legs are half a cycle apart, and each arm swings against the leg on its own side.
    // The calf stays between -34 and -2 degrees, so the knee does not bend the wrong way.
    if (name == "walk")
        return cycle(4800,
                     {{"thigh_l", 0, 5, 25, 0},
                      {"thigh_r", 0, 5, 25, PI},
                      {"calf_l", 0, -18, 16, 1.6f},
                      {"calf_r", 0, -18, 16, 1.6f + PI},
                      {"foot_l", 0, 0, 8, 0.5f},
                      {"foot_r", 0, 0, 8, 0.5f + PI},
                      {"upperarm_l", 0, 0, 18, PI},
                      {"upperarm_r", 0, 0, 18, 0},
                      {"forearm_l", 0, 12, 6, PI},
                      {"forearm_r", 0, 12, 6, 0},
                      {"spine", 1, 0, 5, 0},
                      {"head", 1, 0, 3, PI}},
                     0.02f);
    // The same scheme as the walk with wider swings in a shorter cycle: the thigh goes from -30 to
    // 60 degrees and the calf from -90 to -10. The spine's constant -12 is the forward lean.
    if (name == "run")
        return cycle(2880,
                     {{"thigh_l", 0, 15, 45, 0},
                      {"thigh_r", 0, 15, 45, PI},
                      {"calf_l", 0, -50, 40, 1.6f},
                      {"calf_r", 0, -50, 40, 1.6f + PI},
                      {"foot_l", 0, 0, 15, 0.5f},
                      {"foot_r", 0, 0, 15, 0.5f + PI},
                      {"upperarm_l", 0, 0, 40, PI},
                      {"upperarm_r", 0, 0, 40, 0},
                      {"forearm_l", 0, 70, 10, PI},
                      {"forearm_r", 0, 70, 10, 0},
                      {"spine", 0, -12, 0, 0},
                      {"chest", 1, 0, 8, 0}},
                     0.04f);
    // Reached by "idle" and also by any name not matched above. The arms are held 4 degrees out
    // from the body and sway by 3, so they stay between 1 and 7 degrees out.
    return cycle(9600,
                 {{"chest", 0, 0, 2, 0},
                  {"head", 1, 0, 4, 0.7f},
                  {"upperarm_l", 2, 4, 3, 0},
                  {"upperarm_r", 2, -4, 3, 0},
                  {"spine", 2, 0, 1.5f, 0}},
                 0.005f);
}

namespace {

// Merges the boxes into one batch, each skinned wholly to its own bone. The coarse version leaves
// out bones by name prefix, which catches the left and right sides together.
y3m_batch figure_batch(bool detailed) {
    const auto &bones = figure_bones();
    const std::vector<vector> joints = figure_rest_joints();
    y3m_batch all;
    all.mode = sample_mesh_mode();
    all.texture_slot = 0;
    for (size_t i = 0; i < bones.size(); i++) {
        const figure_bone &b = bones[i];
        const vector size = b.box_max - b.box_min;
        // The weapon bone has an empty box and adds nothing to draw, but it still counts in i,
        // which must remain the bone's index.
        if (size.x <= 0 || size.y <= 0 || size.z <= 0) continue;
        if (!detailed &&
            (std::strncmp(b.name, "neck", 4) == 0 || std::strncmp(b.name, "clavicle", 8) == 0 ||
             std::strncmp(b.name, "hand", 4) == 0))
            continue;
        // Boxes are placed in mesh space: the head's joint at 1.63 plus its box's middle at 0.12
        // puts the centre at 1.75.
        y3m_batch box = y3m_box_batch(joints[i] + (b.box_min + b.box_max) * 0.5f, size * 0.5f, 0);
        y3c_skin_to_bone(box, (int)i);
        y3c_append_batch(all, box);
    }
    return all;
}

} // namespace

// The detailed level comes first and the coarse one second, matching the order of the distances.
// The prop points go on the first level only, each placed in the space of the bone it names.
y3m_submesh figure_submesh() {
    y3m_submesh s;
    s.name = "figure";
    for (bool detailed : {true, false}) {
        y3m_lod lod;
        lod.batches.push_back(figure_batch(detailed));
        lod.textures.push_back({0, "figure.tga"});
        s.set.lods.push_back(lod);
    }
    s.set.distances = {0.0f, 30.0f};
    // The eye, in the head bone's space; the hands and the grip of a weapon.
    s.set.lods[0].props.push_back(
        {"eye", {0, 0, 0, 1}, {0, 0.14f, 0.11f}, figure_bone_index("head")});
    s.set.lods[0].props.push_back(
        {"primary_weapon_1", {0, 0, 0, 1}, {0, -0.06f, 0.02f}, figure_bone_index("hand_r")});
    s.set.lods[0].props.push_back(
        {"hand_right", {0, 0, 0, 1}, {0, -0.05f, 0}, figure_bone_index("hand_r")});
    s.set.lods[0].props.push_back(
        {"hand_left", {0, 0, 0, 1}, {0, -0.05f, 0}, figure_bone_index("hand_l")});
    // Where a fire sits on a burning body: the lower legs and the spine.
    s.set.lods[0].props.push_back(
        {"lowerleg-l", {0, 0, 0, 1}, {0, -0.22f, 0}, figure_bone_index("calf_l")});
    s.set.lods[0].props.push_back(
        {"lowerleg-r", {0, 0, 0, 1}, {0, -0.22f, 0}, figure_bone_index("calf_r")});
    s.set.lods[0].props.push_back(
        {"spine01", {0, 0, 0, 1}, {0, 0.1f, 0}, figure_bone_index("spine")});
    // Runs once the levels, distances and prop points are all in place.
    y3c_fit_set(s.set);
    y3m_material m;
    m.texture = "figure.tga";
    s.materials.push_back(m);
    return s;
}

// The radius is the largest half side of the bone's box, so a long bone gets a sphere much wider
// than its limb: a thigh of half sizes 0.06, 0.22 and 0.06 gets 0.22. The names must exist in the
// table, as the index is used at once.
std::vector<y3m_csphere> figure_spheres() {
    // Centres in the space of the bone each hangs from.
    std::vector<y3m_csphere> out;
    for (const char *name : {"head", "chest", "pelvis", "thigh_l", "thigh_r", "calf_l", "calf_r"}) {
        const int i = figure_bone_index(name);
        const figure_bone &b = figure_bones()[(size_t)i];
        const vector half = (b.box_max - b.box_min) * 0.5f;
        out.push_back(
            {name, i, (b.box_min + b.box_max) * 0.5f, std::max(half.x, std::max(half.y, half.z))});
    }
    return out;
}

y3m_file figure_file() {
    return y3c_file_of(figure_skeleton(), figure_submesh(), figure_spheres());
}

std::vector<uint8_t> figure_texture() {
    return sample_picture([](int x, int y, uint8_t *c) {
        // Cloth with a darker seam around each face of a box.
        const bool seam = x < 3 || x > 60 || y < 3 || y > 60;
        // Alternating squares of 4 pixels: 0 is added at (0, 0) and 10 at (4, 0).
        const int weave = ((x / 4 + y / 4) & 1) * 10;
        c[0] = (uint8_t)(seam ? 40 : 70 + weave);
        c[1] = (uint8_t)(seam ? 50 : 95 + weave);
        c[2] = (uint8_t)(seam ? 70 : 140 + weave);
    });
}

// Must be kept in step with the paths figure_write builds; the motions follow by themselves, as
// both go through figure_motion_names.
std::vector<std::string> figure_files() {
    std::vector<std::string> names = {"figure.y3c", "figure.tga"};
    for (const std::string &m : figure_motion_names())
        names.push_back("figure_" + m + ".zqa");
    return names;
}

// Stops at the first failure and leaves the files already written in place. The mesh and motion
// writers are handed error to fill in; the texture's writer takes none, so its message is made
// here.
bool figure_write(const std::string &dir, std::string *error) {
    if (!y3m_write(dir + "/figure.y3c", figure_file(), error)) return false;
    if (!fixture_write_file(dir + "/figure.tga", figure_texture())) {
        if (error) *error = "cannot write " + dir + "/figure.tga";
        return false;
    }
    for (const std::string &m : figure_motion_names())
        if (!zqa_write(dir + "/figure_" + m + ".zqa", figure_motion(m), error)) return false;
    return true;
}
