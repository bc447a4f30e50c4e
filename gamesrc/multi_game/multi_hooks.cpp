/*
 * Holds the one hook table, zeroed so that unfilled members read null.
 */
#include "gamesrc/multi_game/multi_hooks.h"

multi_hooks multi_hook = {};
