#pragma once

// Claims the single-instance lock of the given name for the rest of the
// process's life. False when another running process holds it.
bool plat_instance_claim(const char *name);
