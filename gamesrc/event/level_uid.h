#pragma once

#include <cstdint>

// The post-load pass's lookup: the handle of the object with the level uid,
// or else of the mover one of whose brushes has it; -1 when none.
int32_t event_handle_from_uid(int32_t uid);
