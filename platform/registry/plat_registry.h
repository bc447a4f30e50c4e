#pragma once

// Typed settings kept in text files under the user's config folder
// ($XDG_CONFIG_HOME, else ~/.config, then "Tarnwell/Cindrath Multiplayer
// Test/"): one file per root, sections named by key path. Key paths and
// value names compare without letter case. Files are private to the user
// (mode 0600) and replaced whole on every write.

enum plat_reg_root {
    PLAT_REG_CLASSES_ROOT = 0,
    PLAT_REG_CURRENT_USER = 1,
    PLAT_REG_LOCAL_MACHINE = 2,
    PLAT_REG_USERS = 3,
};

enum plat_reg_type {
    PLAT_REG_STRING = 1,
    PLAT_REG_BYTES = 3,
    PLAT_REG_INT32 = 4,
};

// Creates the key when missing and stores the value. 0, or -1 on failure.
int plat_reg_set(plat_reg_root root, const char *key, const char *name, int type, const void *data,
                 int size);
// Reads a value: *size holds the buffer's size on entry and the value's size
// on return. -1 when the key or value is missing or the buffer is too small.
int plat_reg_get(plat_reg_root root, const char *key, const char *name, int *type, void *buffer,
                 int *size);

// The file that holds a root's settings.
bool plat_reg_file_path(plat_reg_root root, char *dst, int size);
