#include "gamesrc/object/physics.h"

#include "g_solid/solid.h"
#include "g_solid/types.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/object.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float SPHERE_VOLUME = 4.1887903f; // 4/3 pi

float material_elasticity(int m) {
    return obj_services.material_elasticity ? obj_services.material_elasticity(m) : 0.0f;
}
float material_friction(int m) {
    return obj_services.material_friction ? obj_services.material_friction(m) : 0.0f;
}
float material_density(int m) {
    return obj_services.material_density ? obj_services.material_density(m) : 1.0f;
}

void add_sphere(varray<physics_sphere> &spheres, const vector &c, float r) {
    physics_sphere s;
    s.centre = c;
    s.radius = r;
    s.spring = -1.0f;
    varray_push(spheres, s);
}

} // namespace

void physics_init_from_create_info(physics_info &p, obj_create_info &info) {
    if ((info.physics_flags & PF_COLLIDES) && info.mass <= 0.0f) {
        float density = material_density(info.material);
        info.mass = 0.0f;
        if (info.spheres.count > 0) {
            // Point masses: no term for a sphere's own extent.
            float t[3][3] = {};
            for (const physics_sphere &s : info.spheres) {
                float m = density * SPHERE_VOLUME * s.radius * s.radius * s.radius;
                info.mass += m;
                float c2 = vector_length_squared(s.centre);
                for (int i = 0; i < 3; i++)
                    for (int j = 0; j < 3; j++)
                        t[i][j] += m * ((i == j ? c2 : 0.0f) - s.centre[i] * s.centre[j]);
            }
            matrix inertia{{t[0][0], t[0][1], t[0][2]},
                           {t[1][0], t[1][1], t[1][2]},
                           {t[2][0], t[2][1], t[2][2]}};
            // A singular tensor stays as it is: such a body never turns.
            matrix_inverted(info.inertia, inertia);
        } else if (info.solid) {
            vector com;
            info.mass = g_solid_calc_mass_props(info.solid, com, info.inertia, density);
            info.pos += com;
            const g_solid *s = info.solid;
            float size = s->mass_cell_size;
            float largest = 0.0f;
            for (int x = 0; x < 4; x++)
                for (int y = 0; y < 4; y++)
                    for (int z = 0; z < 4; z++) {
                        uint8_t c = s->mass_grid[x * 16 + y * 4 + z];
                        float fill =
                            float((c & 1) + ((c >> 1) & 1) + ((c >> 2) & 1) + ((c >> 3) & 1)) /
                            4.0f;
                        if (fill <= 0.25f) continue;
                        vector centre{float(x) * size + s->mass_origin.x,
                                      float(y) * size + s->mass_origin.y,
                                      float(z) * size + s->mass_origin.z};
                        float r = fill * size / 2.0f;
                        add_sphere(info.spheres, centre, r);
                        largest =
                            std::max(largest, std::sqrt(vector_length_squared(centre) + r * r));
                    }
            info.radius = largest;
        } else {
            info.mass = density * info.radius * info.radius;
        }
        if (info.spheres.count == 0) {
            add_sphere(info.spheres, {0, 0, 0}, info.radius);
            matrix_identity(info.inertia);
        }
    }
    physics_init(p, info, false);
}

void physics_init(physics_info &p, const obj_create_info &info, bool restoring) {
    p.drag = info.drag;
    p.friction = material_friction(info.material);
    p.elasticity = material_elasticity(info.material);
    p.mass = info.mass;
    p.inv_inertia_body = info.inertia;
    p.cur_pos = p.goal_pos = info.pos;
    p.velocity = info.velocity;
    p.force = {0, 0, 0};
    p.cur_orient = p.goal_orient = info.orient;
    p.ang_momentum = info.rot_velocity * info.mass;
    p.rot_velocity = info.rot_velocity;
    p.torque = {0, 0, 0};
    if (!restoring) p.filter = 0;
    uint32_t flags = info.physics_flags;
    if (info.physics_flags & PF_COLLIDES) {
        p.reach = info.radius;
        varray_clear(p.spheres);
        for (const physics_sphere &s : info.spheres) {
            varray_push(p.spheres, s);
            if (s.spring > 0.0f) flags |= PF_SPRINGS;
        }
    }
    p.flags = flags;
    physics_update_world_inertia(p);
    p.contact.hit_handle = -1;
    p.contact.fraction = 1.0f;
    p.contact.liquid = 0;
    p.contact.face = nullptr;
    p.contact.normal = {0, 1, 0};
    physics_calc_bound_radius(p);
}

void physics_free(physics_info &p) {
    varray_release(p.spheres);
}

void physics_calc_bound_radius(physics_info &p) {
    float reach = 0.0f;
    for (const physics_sphere &s : p.spheres)
        reach = std::max(reach, vector_length(s.centre) + s.radius);
    p.reach = reach;
    vector r{reach, reach, reach};
    p.box_min = p.cur_pos - r;
    p.box_max = p.cur_pos + r;
}

void physics_update_world_inertia(physics_info &p) {
    // The rows of the orientation are the body axes in world space:
    // world tensor = M^T * body tensor * M.
    const matrix &m = p.cur_orient;
    const matrix &b = p.inv_inertia_body;
    matrix w;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            float sum = 0.0f;
            for (int a = 0; a < 3; a++)
                for (int c = 0; c < 3; c++)
                    sum += m[a][i] * b[a][c] * m[c][j];
            w[i][j] = sum;
        }
    p.inv_inertia_world = w;
}
