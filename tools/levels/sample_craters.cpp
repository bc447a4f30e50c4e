/*
 * Asks the crater driver for random craters and, separately, writes crater records for saves.
 * sample_crater_faces copies usable faces out of a loaded level, and sample_crater_ask picks a
 * point on one and calls the driver, which sample_craters_start_driver must have set up first.
 * sample_stacked_craters packs its records without the driver, and sample_crater_block joins them
 * into bytes. The draws share random state, so the order of calls decides the results.
 */
#include "tools/levels/sample_craters.h"

#include "g_solid/delvecut.h"
#include "g_solid/face.h"
#include "gamesrc/gameplay/delvecut_game.h"
#include "ysdk/math/crt_rand.h"
#include "gamesrc/save_restore/save_pack.h"
#include "ysdk/math/fastmath.h"
#include "ysdk/math/matrix.h"

void sample_craters_start_driver() {
    delvecut_game_init();
    delvecut_hook.sound = nullptr;
    delvecut_init_cutters();
    delvecut_queue_init();
    delvecut_made_list_init();
    delvecut_level_init_made();
    delvecut_level_init();
    delvecut_level_init_scorch();
}

std::vector<sample_crater_face> sample_crater_faces(const g_solid *level) {
    std::vector<sample_crater_face> out;
    for (g_face *f = level->faces.first; f; f = f->solid_next) {
        if (!f->room || f->room->sky || f->room->detail || !g_face_is_solid(f)) continue;
        sample_crater_face t{f->room, f->pl.normal, {}, g_face_get_area(f)};
        g_face_vertex *c = f->corners;
        // The corners form a ring with no null end, so the walk ends on meeting the first corner
        // again.
        do {
            t.corners.push_back(c->vertex->pos);
            c = c->next;
        } while (c != f->corners);
        out.push_back(t);
    }
    return out;
}

bool sample_crater_ask(const std::vector<sample_crater_face> &faces, float size) {
    if (faces.empty()) return false;
    float total = 0.0f;
    for (const sample_crater_face &f : faces)
        total += f.area;
    size_t i = 0;
    // Spends the draw on one area after another: with areas 2, 3 and 5 and a draw of 4, left goes
    // to 2, then -1, and face 1 is taken. The bound stops at the last face, so rounding cannot run
    // past the end.
    for (float left = frand() * total; i + 1 < faces.size(); i++) {
        left -= faces[i].area;
        if (left <= 0.0f) break;
    }
    const sample_crater_face &f = faces[i];
    // A point of one fan triangle (the level's faces are convex).
    size_t k = 1 + (size_t)crt_rand() % (f.corners.size() - 2);
    float a = frand(), b = frand();
    // Folds the far half of the unit square back into the triangle: 0.8 and 0.6 become 0.2 and
    // 0.4.
    if (a + b > 1.0f) {
        a = 1.0f - a;
        b = 1.0f - b;
    }
    vector p =
        f.corners[0] + (f.corners[k] - f.corners[0]) * a + (f.corners[k + 1] - f.corners[0]) * b;
    if (size > 0.0f) return delvecut_create_crater(size, -1, f.room, &p, &f.normal, 0, 0);
    // One draw settles both kind and shape: below 0.7 a weapon's, up to 0.8 shape 1, up to 0.9
    // shape 2, and the rest shape 3.
    float kind = frand();
    if (kind < 0.7f)
        return delvecut_create_crater(frand_range(1.5f, 4.0f), -1, f.room, &p, &f.normal, 0, 0);
    if (kind < 0.9f)
        return delvecut_create_crater(1.0f, -1, f.room, &p, &f.normal, kind < 0.8f ? 1 : 2,
                                      DELVECUT_CALL_VEHICLE | DELVECUT_CALL_SOURCE_ORIENT |
                                          DELVECUT_CALL_FIXED_SCALE | DELVECUT_CALL_NO_SCORCH |
                                          DELVECUT_CALL_DRILLER);
    return delvecut_create_crater(1.0f, -1, f.room, &p, &f.normal, 3,
                                  DELVECUT_CALL_VEHICLE | DELVECUT_CALL_SOURCE_ORIENT |
                                      DELVECUT_CALL_FIXED_SCALE | DELVECUT_CALL_NO_SCORCH);
}

std::vector<svl_crater> sample_stacked_craters(int count, const std::vector<int> &shapes,
                                               const vector &at, const vector &normal, int room,
                                               const vector &box_min, const vector &box_max) {
    std::vector<svl_crater> out;
    // An empty shape list gives no records, which also keeps the modulo below from dividing by
    // zero.
    for (int i = 0; i < count && !shapes.empty(); i++) {
        svl_crater c;
        c.shape = (uint16_t)shapes[(size_t)crt_rand() % shapes.size()];
        c.flags = DELVECUT_QUIET | DELVECUT_NO_SCORCH;
        if (c.shape == 1 || c.shape == 2) c.flags |= DELVECUT_DRILLER;
        c.room = room;
        save_pack_pos_in_box(box_min, box_max, at, c.pos);
        save_pack_normal(normal, c.normal);
        matrix m;
        matrix_random(m);
        delvecut_pack_orient(m, c.orient);
        c.scale = frand_range(1.0f, 2.27f);
        out.push_back(c);
    }
    return out;
}

std::vector<uint8_t> sample_crater_block(const std::vector<svl_crater> &craters) {
    std::vector<uint8_t> out;
    for (const svl_crater &c : craters) {
        std::vector<uint8_t> r = svl_crater_record(c);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}
