#pragma once

#include <cstdio>

// Files by data path. Data paths use '\' or '/' between components and match
// every component case-insensitively against what is on disk; a path that
// begins with a separator is absolute, anything else is relative to the
// current directory. Directory listings are cached and re-read when the
// directory changes.

// The root folder itself comes from plat_root_dir (platform/os/plat_sysinfo.h).

// Host path for a data path: existing components take their on-disk
// spelling, missing ones stay as given. False when it does not fit.
bool plat_resolve_path(const char *path, char *out, int size);

// True for a relative name that stays below the folder it is looked up in:
// no leading separator, no drive letter, no ".." component.
bool plat_name_is_contained(const char *name);

// True when the path names a regular file.
bool plat_file_exists(const char *path);

// Opens with a C stdio mode ("rb", "wb", "ab").
std::FILE *plat_fopen(const char *path, const char *mode);

// Calls fn for every entry of a directory with its on-disk name. False when
// the directory cannot be listed.
typedef void (*plat_dir_fn)(const char *name, bool is_dir, void *user);
bool plat_list_dir(const char *dir, plat_dir_fn fn, void *user);

// Creates one directory level; true when it exists afterwards.
bool plat_make_dir(const char *path);

bool plat_remove_file(const char *path);
bool plat_rename_file(const char *from, const char *to);
// Takes every right from group and others (a file holding secrets): 1 when
// the mode changed, 0 when it was private already, -1 when it cannot be.
int plat_file_make_private(const char *path);
