#pragma once

// The game's command-line switches and the start-up settings they give.

#include "gamesrc/gamewide/startup.h"
#include "ysdk/math/vector.h"

// One line naming the common switches.
extern const char *const zq_usage;

// The switch objects, for owners that ask them directly.
extern cmdline_option zq_opt_dedicated, zq_opt_port, zq_opt_level, zq_opt_direct3d,
    zq_opt_servercfg, zq_opt_directsound3d, zq_opt_a3d, zq_opt_a3d2, zq_opt_eax, zq_opt_nosound,
    zq_opt_vsync, zq_opt_d3d800, zq_opt_d3d1024, zq_opt_d3d1280, zq_opt_startpos, zq_opt_startdir,
    zq_opt_window, zq_opt_timedemo, zq_opt_frameratetest, zq_opt_tnl, zq_opt_nomusic, zq_opt_mod,
    zq_opt_break, zq_opt_notracker, zq_opt_multilog, zq_opt_trackerip, zq_opt_voodoo,
    zq_opt_voodoo3, zq_opt_playscript, zq_opt_framestep, zq_opt_seed;

// Fills zq_switches from the options as they stand (after cmdline_parse);
// zq_parse_cmdline runs it at start-up. A switch whose argument is missing
// or malformed is reported on standard error and keeps its default; a switch
// nobody declares is reported with the usage and ignored.
void zq_read_switches();
// "sign, value; sign, value; sign, value": a sign of 0 negates its value.
// False, with out untouched, when the text is not three such groups.
bool zq_parse_start_vector(const char *text, vector &out);
