/*
 * Resolves effect names to type indices through a table of four function pointers, which lookups()
 * supplies anew on each call. A null pointer, a null name or an empty name gives -1 without
 * calling the effect module.
 */
#include "gamesrc/entity/class_fx.h"

#include "gamesrc/effects/glare.h"
#include "gamesrc/particle/particle_emitter.h"
#include "gamesrc/yclip/yclip.h"
#include "ysdk/os/stand_in.h"

namespace {

const class_fx_lookups effect_tables = {emitter_find_type, glare_find_class, yclip_lookup,
                                        yclip_page_in};
STAND_IN(class_fx_lookups, const class_fx_lookups);

const class_fx_lookups *lookups() {
    return STAND_IN_OR(class_fx_lookups, &effect_tables);
}

int look_up(int (*find)(const char *), const char *name) {
    return find && name && name[0] ? find(name) : -1;
}

} // namespace

int class_fx_emitter(const char *name) {
    return look_up(lookups()->emitter_find_type, name);
}
int class_fx_glare(const char *name) {
    return look_up(lookups()->glare_find_class, name);
}
int class_fx_yclip(const char *name) {
    return look_up(lookups()->yclip_lookup, name);
}
void class_fx_yclip_page_in(int type) {
    // The -1 of a failed class_fx_yclip may be passed straight in and loads nothing.
    if (lookups()->yclip_page_in && type >= 0) lookups()->yclip_page_in(type);
}
