/*
 * Holds the one shared hook table, with every member null at start.
 */
#include "gamesrc/interface/fe_hooks.h"

fe_hooks fe_hook = {};
