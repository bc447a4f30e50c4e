#include "g_solid/delvecut.h"

#include "g_solid/delvecut_cutter.h"

delvecut_crater delvecut_craters[DELVECUT_MAX_CRATERS];
delvecut_crater_fit delvecut_crater_fits[DELVECUT_MAX_CRATERS];
int delvecut_num_craters = 0;

namespace {

// Kept until the process ends: the pools may be gone before any exit step
// could free them.
struct cutter_table {
    g_solid *solids[4] = {};
    bool built[4] = {};
};
cutter_table cutters;

} // namespace

g_solid *delvecut_get_cutter(int shape) {
    if (shape < 0 || shape >= 4 || shape >= delvecut_cutter_count()) return nullptr;
    if (!cutters.built[shape]) {
        cutters.solids[shape] = delvecut_build_cutter(delvecut_cutter_name(shape));
        cutters.built[shape] = true;
    }
    return cutters.solids[shape];
}
