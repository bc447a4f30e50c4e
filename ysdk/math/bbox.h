#pragma once

#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"

struct ray;

// Corner codes: 0-3 run around the face z = min, 4-7 around z = max:
// 0 (max.x, max.y), 1 (max.x, min.y), 2 (min.x, min.y), 3 (min.x, max.y).
void bbox_from_points(vector &min, vector &max, const vector &a, const vector &b);
void bbox_from_ray(vector &min, vector &max, const ray &r, float length);
void bbox_add_point(vector &min, vector &max, const vector &p);
void bbox_union(vector &min1, vector &max1, const vector &min2, const vector &max2);
void bbox_sweep(vector &min, vector &max, const vector &d);
void bbox_corner(vector &out, int code, const vector &min, const vector &max);
// Corner codes with the smallest and the largest dot product with n; a zero
// component counts as negative.
void dir_octant(const vector &n, int &near_code, int &far_code);
bool bbox_plane_straddle(const vector &min, const vector &max, const plane &pl);
void bbox_transform(const matrix &m, const vector &offset, const vector &min, const vector &max,
                    vector &out_min, vector &out_max);
// Writes up to six corners outlining the box seen from eye; 0 when inside.
int bbox_silhouette(vector *corners, const vector &eye, const vector &min, const vector &max);
