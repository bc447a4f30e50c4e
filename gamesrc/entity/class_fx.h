#pragma once

// Effect names in the class tables ("entity.tbl", "weapons.tbl") resolve
// against the effect modules' own tables, which start-up reads first: -1
// for an empty name or one the table does not hold.
int class_fx_emitter(const char *name);
int class_fx_glare(const char *name);
int class_fx_yclip(const char *name);
// Loads a clip's bitmap and effect on first use.
void class_fx_yclip_page_in(int type);

// The effect modules' lookups the names resolve through; a null member
// resolves every name to -1 (pages in nothing).
struct class_fx_lookups {
    int (*emitter_find_type)(const char *name);
    int (*glare_find_class)(const char *name);
    int (*yclip_lookup)(const char *name);
    void (*yclip_page_in)(int type);
};
