/*
 * Builds, grows, tests and transforms axis-aligned boxes held as a min and a max vector. The
 * corner numbering of bbox_corner is shared: dir_octant and bbox_silhouette pick corners from
 * tables of those codes, and bbox_plane_straddle builds on dir_octant, so a change to the
 * numbering must reach every table.
 */
#include "ysdk/math/bbox.h"

#include "ysdk/math/collide.h"

void bbox_from_points(vector &min, vector &max, const vector &a, const vector &b) {
    // Ties take min from b and max from a (visible only for -0 and +0).
    for (int i = 0; i < 3; i++) {
        // Both values are read before either is written, so min and max may be the same vectors as
        // a and b.
        float lo = a[i] < b[i] ? a[i] : b[i];
        float hi = b[i] > a[i] ? b[i] : a[i];
        min[i] = lo;
        max[i] = hi;
    }
}

void bbox_from_ray(vector &min, vector &max, const ray &r, float length) {
    // The axes are sorted afterwards, so a negative length works too.
    vector end = r.origin + r.dir * length;
    bbox_from_points(min, max, r.origin, end);
}

void bbox_add_point(vector &min, vector &max, const vector &p) {
    for (int i = 0; i < 3; i++) {
        // Needs a box with min <= max: a point below min is not compared with max.
        if (p[i] < min[i])
            min[i] = p[i];
        else if (p[i] > max[i])
            max[i] = p[i];
    }
}

void bbox_union(vector &min1, vector &max1, const vector &min2, const vector &max2) {
    for (int i = 0; i < 3; i++) {
        if (min2[i] < min1[i]) min1[i] = min2[i];
        if (max2[i] > max1[i]) max1[i] = max2[i];
    }
}

void bbox_sweep(vector &min, vector &max, const vector &d) {
    for (int i = 0; i < 3; i++) {
        // Only the side moved towards grows: 0..1 swept by -3 becomes -3..1.
        if (d[i] >= 0.0f)
            max[i] += d[i];
        else
            min[i] += d[i];
    }
}

// Codes 0 to 3 go round the min z face from (max, max) through (max, min) and (min, min) to (min,
// max); adding 4 gives the same corner at max z. Any other code leaves out unchanged.
void bbox_corner(vector &out, int code, const vector &min, const vector &max) {
    if (code < 0 || code > 7) return;
    static const bool x_max[4] = {true, true, false, false};
    static const bool y_max[4] = {true, false, false, true};
    int k = code & 3;
    out = {x_max[k] ? max.x : min.x, y_max[k] ? max.y : min.y, code >= 4 ? max.z : min.z};
}

void dir_octant(const vector &n, int &near_code, int &far_code) {
    // Indexed by sign bits x, y, z (1 = positive).
    static const int near_table[8] = {4, 0, 5, 1, 7, 3, 6, 2};
    static const int far_table[8] = {2, 6, 3, 7, 1, 5, 0, 4};
    // Zero counts as negative. For (1, 1, 1) k is 7, giving near corner 2, all min, and far corner
    // 4, all max.
    int k = (n.x > 0.0f ? 4 : 0) | (n.y > 0.0f ? 2 : 0) | (n.z > 0.0f ? 1 : 0);
    near_code = near_table[k];
    far_code = far_table[k];
}

bool bbox_plane_straddle(const vector &min, const vector &max, const plane &pl) {
    int near_code, far_code;
    dir_octant(pl.normal, near_code, far_code);
    vector near_pt = min, far_pt = max;
    bbox_corner(near_pt, near_code, min, max);
    bbox_corner(far_pt, far_code, min, max);
    // These corners have the smallest and largest distance along the normal, so the other six need
    // no test. Touching counts as straddling.
    return plane_dist(pl, near_pt) <= 0.0f && plane_dist(pl, far_pt) >= 0.0f;
}

void bbox_transform(const matrix &m, const vector &offset, const vector &min, const vector &max,
                    vector &out_min, vector &out_max) {
    // Sums are kept in locals, so the outputs may be the input vectors.
    vector lo = offset, hi = offset;
    for (int j = 0; j < 3; j++) {
        for (int i = 0; i < 3; i++) {
            float a = m[j][i] * min[i];
            float b = m[j][i] * max[i];
            // Each term adds its smaller product to lo and its larger to hi, which bounds all
            // eight corners without visiting them. A factor of -2 on 1..3 gives -2 and -6, so lo
            // gets -6.
            if (a < b) {
                lo[j] += a;
                hi[j] += b;
            } else {
                lo[j] += b;
                hi[j] += a;
            }
        }
    }
    out_min = lo;
    out_max = hi;
}

// Writes the box's outline corners as seen from eye and returns their number: 0 from inside, else
// 4 or 6, so corners needs room for 6.
int bbox_silhouette(vector *corners, const vector &eye, const vector &min, const vector &max) {
    static const signed char outline[27][6] = {
        {8, 8, 8, 8, 8, 8}, {3, 0, 1, 2, 8, 8}, {4, 7, 6, 5, 8, 8}, {2, 1, 5, 6, 8, 8},
        {6, 2, 3, 0, 1, 5}, {1, 5, 4, 7, 6, 2}, {7, 4, 0, 3, 8, 8}, {2, 3, 7, 4, 0, 1},
        {3, 7, 6, 5, 4, 0}, {7, 3, 2, 6, 8, 8}, {7, 3, 0, 1, 2, 6}, {4, 7, 3, 2, 6, 5},
        {3, 2, 1, 5, 6, 7}, {3, 0, 1, 5, 6, 7}, {3, 2, 1, 5, 4, 7}, {6, 7, 4, 0, 3, 2},
        {6, 7, 4, 0, 1, 2}, {4, 0, 3, 2, 6, 5}, {0, 4, 5, 1, 8, 8}, {3, 0, 4, 5, 1, 2},
        {0, 4, 7, 6, 5, 1}, {4, 5, 6, 2, 1, 0}, {4, 5, 6, 2, 3, 0}, {0, 4, 7, 6, 2, 1},
        {1, 0, 3, 7, 4, 5}, {3, 7, 4, 5, 1, 2}, {0, 3, 7, 6, 5, 1},
    };
    int code[3];
    for (int i = 0; i < 3; i++)
        code[i] = eye[i] < min[i] ? 1 : (eye[i] > max[i] ? 2 : 0);
    // One base-3 digit per axis picks the row: an eye below min in x alone gives 9, the four
    // corners of the min x face. An 8 ends a row.
    int region = 9 * code[0] + 3 * code[1] + code[2];
    int n = 0;
    for (; n < 6 && outline[region][n] != 8; n++)
        bbox_corner(corners[n], outline[region][n], min, max);
    return n;
}
