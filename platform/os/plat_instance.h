#pragma once

// Claims the single-instance lock of the given name for the rest of the
// process's life. False when another running process holds it.
bool plat_instance_claim(const char *name);

// Asks the holder of the lock to bring its window to the front.
void plat_instance_request_front(const char *name);
// True once for each such request; the holder's window thread polls it.
bool plat_instance_front_requested(const char *name);
