#include "g_solid/g_csg_frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Far from the origin the cut's tolerance is this many float spacings of
// the coordinates there.
constexpr double k_far_tolerance = 0.7;

} // namespace

double float_spacing(double m) {
    if (!(m > 0.0)) return 0.0;
    int e = 0;
    std::frexp(m, &e);
    return std::ldexp(1.0, e - 24);
}

namespace {

template <typename Fn> void each_corner(const g_face *f, Fn fn) {
    const g_face_vertex *c = f->corners;
    if (!c) return;
    do {
        fn(c);
        c = c->next;
    } while (c && c != f->corners);
}

} // namespace

void csg_frame::begin(const vector &centre, float reach) {
    origin = {std::round(centre.x), std::round(centre.y), std::round(centre.z)};
    double m = std::max({std::fabs(centre.x), std::fabs(centre.y), std::fabs(centre.z)}) +
               std::fabs(reach) + 1.0;
    // A float stored there is off its exact place by up to half a spacing
    // on each axis: at most 0.87 spacings off a plane through it, and
    // mostly far less. Every merge of the cut reaches up to three
    // tolerances; at a full spacing that is wider than the 0.001 its
    // closing checks allow a few thousand units out, and corners merged
    // that far leave their faces' planes and edges by more.
    eps = std::max((double)G_EPS, k_far_tolerance * float_spacing(m));
    clear();
}

void csg_frame::clear() {
    clear_lookup_map(planes_);
}

vector csg_frame::world(const dvec &p) const {
    return {(float)(p.x + origin.x), (float)(p.y + origin.y), (float)(p.z + origin.z)};
}

bool csg_frame::fit_plane(const g_face *f, dplane &out) const {
    if (!f->corners) return false;
    dvec o = at(f->corners->vertex);
    dvec n{0, 0, 0}, sum{0, 0, 0};
    int count = 0;
    each_corner(f, [&](const g_face_vertex *c) {
        dvec a = at(c->vertex) - o, b = at(c->next->vertex) - o;
        n = n + cross(a, b);
        sum = sum + a;
        count++;
    });
    double len = std::sqrt(length_sq(n));
    if (count < 3 || !(len > 0.0)) return false;
    out.n = n * (1.0 / len);
    out.d = -dot(out.n, o + sum * (1.0 / count));
    return true;
}

const dplane &csg_frame::plane_of(const g_face *f) {
    auto it = planes_.find(f);
    if (it != planes_.end() && std::memcmp(&it->second.pl, &f->pl, sizeof(plane)) == 0)
        return it->second.d;
    // The face's own normal, as the level keeps it; the offset from its
    // corners, since a float offset far out is coarser than they are.
    kept k;
    k.pl = f->pl;
    dvec n = to_dvec(f->pl.normal);
    double len = std::sqrt(length_sq(n));
    k.d.n = len > 0.0 ? n * (1.0 / len) : dvec{0, 0, 1};
    double s = 0.0;
    int count = 0;
    each_corner(f, [&](const g_face_vertex *c) {
        s += dot(k.d.n, at(c->vertex));
        count++;
    });
    k.d.d = count ? -s / count : 0.0;
    return (planes_[f] = k).d;
}

void csg_frame::set_plane(const g_face *f, const dplane &pl) {
    planes_[f] = {f->pl, pl};
}

void csg_frame::store_plane(g_face *f, const dplane &pl) {
    f->pl.normal = {(float)pl.n.x, (float)pl.n.y, (float)pl.n.z};
    f->pl.d = (float)(pl.d - dot(pl.n, {(double)origin.x, (double)origin.y, (double)origin.z}));
    set_plane(f, pl);
}

dvec csg_frame::centroid(const g_face *f) const {
    dvec s{0, 0, 0};
    int n = 0;
    each_corner(f, [&](const g_face_vertex *c) {
        s = s + at(c->vertex);
        n++;
    });
    return n ? s * (1.0 / n) : s;
}

bool csg_frame::inside(const g_face *f, const dvec &p, const dvec &normal) const {
    double a[3] = {std::fabs(normal.x), std::fabs(normal.y), std::fabs(normal.z)};
    int k = a[0] > a[1] ? (a[0] > a[2] ? 0 : 2) : (a[1] > a[2] ? 1 : 2);
    int i = (k + 1) % 3, j = (k + 2) % 3;
    auto get = [](const dvec &v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; };
    double pi = get(p, i), pj = get(p, j);
    bool in = false;
    each_corner(f, [&](const g_face_vertex *c) {
        dvec a = at(c->vertex), b = at(c->next->vertex);
        double ai = get(a, i), aj = get(a, j), bi = get(b, i), bj = get(b, j);
        if ((aj > pj) != (bj > pj)) {
            double x = ai + (pj - aj) * (bi - ai) / (bj - aj);
            if (pi < x) in = !in;
        }
    });
    return in;
}

bool csg_frame::near_edge_line(const g_face *f, const dvec &p) const {
    bool near = false;
    each_corner(f, [&](const g_face_vertex *c) {
        dvec a = at(c->vertex), d = at(c->next->vertex) - a, w = p - a;
        double dd = length_sq(d), dist = length_sq(w);
        if (dd > 0.0) {
            double k = dot(w, d);
            dist -= k * k / dd;
        }
        if (dist < eps * eps) near = true;
    });
    return near;
}

bool csg_frame::near_edge(const g_face *f, const dvec &p) const {
    bool near = false;
    each_corner(f, [&](const g_face_vertex *c) {
        dvec a = at(c->vertex), d = at(c->next->vertex) - a, w = p - a;
        double dd = length_sq(d);
        double k = dd > 0.0 ? std::clamp(dot(w, d) / dd, 0.0, 1.0) : 0.0;
        if (length_sq(w - d * k) < eps * eps) near = true;
    });
    return near;
}

double csg_frame::volume6(const g_face *f) const {
    const g_face_vertex *c0 = f->corners;
    if (!c0) return 0.0;
    double sum = 0.0;
    dvec a = at(c0->vertex);
    for (const g_face_vertex *c = c0->next; c->next != c0; c = c->next)
        sum += dot(a, cross(at(c->vertex), at(c->next->vertex)));
    return sum;
}

bool csg_frame::meet(const dplane &a, const dplane &b, dline &out) {
    dvec u = cross(a.n, b.n);
    double s = length_sq(u);
    // As parallel as the float test the level's planes always had.
    if (!(s > 1e-8)) return false;
    double c = dot(a.n, b.n);
    double den = 1.0 - c * c;
    double ka = (-a.d + b.d * c) / den, kb = (-b.d + a.d * c) / den;
    out.origin = a.n * ka + b.n * kb;
    out.dir = u * (1.0 / std::sqrt(s));
    return true;
}

bool frame_segment_hits_box(const csg_frame &fr, const dvec &a, const dvec &b, const vector &mn,
                            const vector &mx, double margin) {
    double enter;
    return frame_segment_enters_box(fr, a, b, mn, mx, margin, enter);
}

bool frame_segment_enters_box(const csg_frame &fr, const dvec &a, const dvec &b, const vector &mn,
                              const vector &mx, double margin, double &enter) {
    dvec lo = fr.local(mn) - dvec{margin, margin, margin};
    dvec hi = fr.local(mx) + dvec{margin, margin, margin};
    double t0 = 0.0, t1 = 1.0;
    dvec d = b - a;
    const double pa[3] = {a.x, a.y, a.z}, pd[3] = {d.x, d.y, d.z};
    const double l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
    for (int k = 0; k < 3; k++) {
        if (pd[k] == 0.0) {
            if (pa[k] < l[k] || pa[k] > h[k]) return false;
            continue;
        }
        double p = (l[k] - pa[k]) / pd[k], q = (h[k] - pa[k]) / pd[k];
        if (p > q) std::swap(p, q);
        t0 = std::max(t0, p);
        t1 = std::min(t1, q);
        if (t0 > t1) return false;
    }
    enter = t0;
    return true;
}
