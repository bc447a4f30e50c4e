#include "gamesrc/entity/class_fx.h"

#include "gamesrc/effects/glare.h"
#include "gamesrc/particle/particle_emitter.h"
#include "gamesrc/yclip/yclip.h"

namespace {

const class_fx_lookups effect_tables = {emitter_find_type, glare_find_class, yclip_lookup,
                                        yclip_page_in};
const class_fx_lookups *lookups = &effect_tables;

int look_up(int (*find)(const char *), const char *name) {
    return find && name && name[0] ? find(name) : -1;
}

} // namespace

int class_fx_emitter(const char *name) {
    return look_up(lookups->emitter_find_type, name);
}
int class_fx_glare(const char *name) {
    return look_up(lookups->glare_find_class, name);
}
int class_fx_yclip(const char *name) {
    return look_up(lookups->yclip_lookup, name);
}
void class_fx_yclip_page_in(int type) {
    if (lookups->yclip_page_in && type >= 0) lookups->yclip_page_in(type);
}

void class_fx_use_for_tests(const class_fx_lookups *stand_in) {
    lookups = stand_in ? stand_in : &effect_tables;
}
