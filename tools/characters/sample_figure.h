#pragma once

// The sample character: a jointed figure of boxes on 20 bones, about 1.8
// units tall, standing on the origin and facing +z, and its three looping
// motions computed from a few sine curves:
//   figure.y3c        the skeleton and the skinned boxes
//   figure.tga        its texture
//   figure_idle.zqa   breathing and a slight sway, 2 s
//   figure_walk.zqa   a stride of 1 s
//   figure_run.zqa    a stride of 0.6 s, leaning forward
//   figure_crouch.zqa crouched, the pelvis FIGURE_CROUCH_DROP lower

#include "tools/y3c_writer.h"
#include "tools/zqa_writer.h"

#include <string>
#include <vector>

struct figure_bone {
    const char *name;
    int parent;
    vector offset;           // joint position relative to the parent's joint
    vector box_min, box_max; // the bone's box, relative to its joint
};

const std::vector<figure_bone> &figure_bones();
int figure_bone_index(const char *name);
// Joint positions in mesh space at rest.
std::vector<vector> figure_rest_joints();
// Bones whose base matrices take mesh space into each bone's space.
std::vector<y3c_bone> figure_skeleton();

constexpr float FIGURE_CROUCH_DROP = 0.45f;

// "idle", "walk", "run" or "crouch".
zqa_motion figure_motion(const std::string &name);
std::vector<std::string> figure_motion_names();

// The skinned boxes in two levels of detail (the second, from 30 units on,
// without the neck, clavicles and hands), prop points "eye" on the head,
// "primary_weapon_1" and "hand_right" in the right hand, "hand_left",
// "lowerleg-l", "lowerleg-r" and "spine01" where a fire burns, and
// collision spheres on the head, chest, pelvis and legs.
y3m_submesh figure_submesh();
std::vector<y3m_csphere> figure_spheres();
y3m_file figure_file();
std::vector<uint8_t> figure_texture();

// Names of the files figure_write makes, and the writer: make_characters.
std::vector<std::string> figure_files();
bool figure_write(const std::string &dir, std::string *error);
