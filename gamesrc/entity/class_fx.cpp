#include "gamesrc/entity/class_fx.h"

class_fx_hooks class_fx{};

namespace {

int look_up(int (*find)(const char *), const char *name) {
    return find && name && name[0] ? find(name) : -1;
}

} // namespace

int class_fx_emitter(const char *name) {
    return look_up(class_fx.emitter_find_type, name);
}
int class_fx_glare(const char *name) {
    return look_up(class_fx.glare_find_class, name);
}
int class_fx_yclip(const char *name) {
    return look_up(class_fx.yclip_lookup, name);
}
void class_fx_yclip_page_in(int type) {
    if (class_fx.yclip_page_in && type >= 0) class_fx.yclip_page_in(type);
}
