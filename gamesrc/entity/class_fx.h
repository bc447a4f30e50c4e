#pragma once

// Effect names in the class tables ("entity.tbl", "weapons.tbl") resolve
// against the effect modules' own tables, which start-up reads first. Each
// effect module fills its member with its lookup when it starts (install
// from the start-up order); until then every such name resolves to -1, as
// an unknown name does.
struct class_fx_hooks {
    int (*emitter_find_type)(const char *name);
    int (*glare_find_class)(const char *name);
    int (*yclip_lookup)(const char *name);
    // Loads a clip's bitmap and effect on first use.
    void (*yclip_page_in)(int type);
};
extern class_fx_hooks class_fx;

// The lookups through the hooks: -1 for an empty name or an absent hook;
// paging in a clip does nothing without one.
int class_fx_emitter(const char *name);
int class_fx_glare(const char *name);
int class_fx_yclip(const char *name);
void class_fx_yclip_page_in(int type);
