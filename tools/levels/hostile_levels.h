#pragma once

// Level solids whose cost grows far faster than their size for a reader or
// a renderer that is not careful: small for tests and fuzz seeds, grown for
// the benchmarks. Each is a valid record of the newest layout.
//
//   zql_solid s = hostile_portal_clique(12);
//   hostile_add_face_groups(s, 5000, 30000);
//   zql_write("x.zql", hostile_level(s));

#include "tools/level_writer.h"

// Half the side of the box every room of these solids is built on: the
// rooms span -HOSTILE_HALF_SIDE..HOSTILE_HALF_SIDE on each axis.
constexpr float HOSTILE_HALF_SIDE = 8.0f;

// `rooms` rooms over one box, the first walled in, and a portal between
// every two of them as large as the box: from inside it every portal covers
// the whole view, so every room can be reached from every other one along
// every order of the others.
zql_solid hostile_portal_clique(int rooms);
// Adds to the first room a floor strip of `triangles` triangles that all
// carry face group 1, and `groups` face groups that all have id 1.
void hostile_add_face_groups(zql_solid &s, int triangles, int groups);
// Adds `count` texture names ("t0.tga", "t1.tga" ...), none of them a file.
void hostile_add_textures(zql_solid &s, int count);
// A level file of version 180 holding only the solid.
zql_level hostile_level(const zql_solid &s);
