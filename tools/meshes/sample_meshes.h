#pragma once

// Shapes made into mesh batches, and the sample meshes built from them:
//   crate.y3m   a wooden box with a collision sphere
//   barrel.y3m  a banded cylinder in two levels of detail
//   lamp.y3m    a post and a self-lit head (two materials), "light",
//               "corona_1" and "light_prop" props at the head
//   clock.y3m   a dial facing +z; monitor.y3m a case and its "screen.tga"
//               glass facing +z; coil.y3m a coil whose top is its origin
//   pillar.y3m  a fluted column and, from 30 units on, a plain box
//   pistol.y3m, shotgun.y3m, rifle.y3m, launcher.y3m, drill.y3m,
//   shield_grip.y3m
//               hand weapons along +z with "grip_1" and "muzzle_1" props
//   grenade.y3m, shell.y3m, clip.y3m   what weapons throw and drop
//   medkit.y3m, armor.y3m, ammo_box.y3m  items lying about
//   riot_shield.y3m   the plate a guard holds before it
// with their textures (crate.tga, barrel.tga, lamp_post.tga, lamp_glow.tga,
// pillar.tga, weapon.tga, medkit.tga, armor.tga, clock_face.tga,
// monitor_case.tga, screen.tga, coil.tga, riotshield1.tga). Triangles face outwards:
// (b - a) x (c - b) points away from the shape.

#include "tools/y3m_writer.h"

#include <map>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The lit, textured, depth-tested mode the sample batches use.
uint32_t sample_mesh_mode();

y3m_batch y3m_box_batch(const vector &centre, const vector &half, int texture_slot);
// Sides around the y axis from base up by height; the seam's second copy
// of each ring vertex shares its position and light (a duplicate).
y3m_batch y3m_cylinder_batch(const vector &base, float radius, float height, int sides, bool caps,
                             int texture_slot);
y3m_batch y3m_sphere_batch(const vector &centre, float radius, int rings, int sides,
                           int texture_slot);
// Cuts a batch into batches of at most max_triangles each.
std::vector<y3m_batch> y3m_split_batch(const y3m_batch &b, int max_triangles);

// A one-submesh mesh of these batches on texture `texture` (material 0).
y3m_submesh y3m_simple_submesh(const std::string &name, std::vector<y3m_batch> batches,
                               const std::string &texture);

// The sample meshes by file name.
std::map<std::string, y3m_file> sample_mesh_set();
// A 64 x 64 TGA picture from a colour function of the pixel (r, g, b out).
std::vector<uint8_t> sample_picture(const std::function<void(int, int, uint8_t *)> &colour);
// The same in one colour.
std::vector<uint8_t> sample_flat_picture(uint8_t r, uint8_t g, uint8_t b);

// Names of the files sample_meshes_write makes.
std::vector<std::string> sample_mesh_files();
bool sample_meshes_write(const std::string &dir, std::string *error);
