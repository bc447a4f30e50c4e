#include "gamesrc/multi/multi_hooks.h"

multi_hooks multi_hook = {};
