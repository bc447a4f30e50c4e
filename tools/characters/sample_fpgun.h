#pragma once

// The sample first-person weapon: a hand holding a boxy gun on two bones
// ("root" and "gun"), its muzzle 0.33 units ahead of the mesh origin, and
// the short motions the view plays:
//   fpgun_hands.y3c   the character, props "Muzzle_1", "ammo_digit_1" and
//                     "ammo_digit_2" (on its back, facing the eye),
//                     "weapon", "shell_eject_1" (right of the slide) and
//                     "clip_eject_1" (under the grip) on the gun bone
//   fpgun_hands.tga   its texture (material "hand1st.tga" for the hand)
//   hand1st.tga       the hand's glove, and hand1st_red.tga and
//                     hand1st_blue.tga for the teams
//   fpgun_<m>.zqa     idle 2 s, fire 0.15 s, draw 0.5 s, holster 0.4 s,
//                     reload 1 s
// and the hand textures the multiplayer characters' own first-person
// weapons put on the hand: the suit's glove and Tallis's hand, each with
// its red and blue team variant.

#include "tools/y3c_writer.h"
#include "tools/zqa_writer.h"

#include <string>
#include <vector>

struct fpgun_glove {
    std::string name;
    int r, g, b;
};
std::vector<fpgun_glove> fpgun_gloves();

// Seconds of each motion, by name.
float fpgun_motion_seconds(const std::string &name);
std::vector<std::string> fpgun_motion_names();
zqa_motion fpgun_motion(const std::string &name);
// more_props: further prop points a test places on the gun.
y3m_file fpgun_file(const std::vector<y3m_prop> &more_props = {});
std::vector<std::string> fpgun_files();
bool fpgun_write(const std::string &dir, std::string *error);
