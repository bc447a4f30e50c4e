#pragma once

#include <cstddef>
#include <cstdint>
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

// Writes a whole file so that a failure or a crash at any point leaves the
// file as it was before or as it is now, never partly written: a temporary
// file beside it, synced, then renamed over it. private_to_user makes it
// readable by its owner only. False (and the old file untouched) when any
// step fails, a full disk among them.
bool plat_replace_file(const char *path, const void *data, size_t size, bool private_to_user);
// The same for a host path taken as it is (no case matching).
bool plat_replace_host_file(const char *host_path, const void *data, size_t size,
                            bool private_to_user);

// Why this thread's last plat_make_dir or plat_replace_file failed, in the
// system's words ("No space left on device", "Read-only file system").
const char *plat_file_error();

// When a regular file was last written, in seconds since the epoch.
bool plat_file_mtime(const char *path, int64_t *seconds);
