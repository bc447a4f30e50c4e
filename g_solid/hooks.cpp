#include "g_solid/hooks.h"

g_solid_hooks g_hooks = {};
