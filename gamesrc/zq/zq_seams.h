#pragma once

// The seams between layers in one place: every hook table a lower module
// calls up through, the install calls that fill them at start-up, and the
// check that finds a hook left null. How to add one: docs/seams.md.

#include <span>
#include <string>
#include <vector>

// One module's install call: fills the hooks that module answers, each of
// them here and nowhere else.
struct zq_seam_install {
    const char *module;
    void (*install)();
};
// In start-up order; zq_install_seams runs them all.
extern const std::span<const zq_seam_install> zq_seam_installs;

// A hook still null on purpose, and the module that will fill it. A hook is
// named "table.member" (or the pointer's own name); an entry naming a whole
// table ("table" or "table[INDEX]") covers every member of it as long as all
// of them are null.
struct zq_seam_wait {
    const char *hook;
    const char *module;
};
extern const std::span<const zq_seam_wait> zq_seam_allow_list;

// Runs every install call in order and keeps what each one filled.
void zq_install_seams();

// What is wrong with the seams now, one line each; empty when nothing is:
// a hook null (or still at its do-nothing default) and not on the
// allow-list, an allow-list entry whose hooks are filled (or that names
// none), a hook two install calls wrote, and a hook changed since the
// install calls ran. Tests may hand it another allow-list.
std::vector<std::string> zq_check_seams(std::span<const zq_seam_wait> waiting = zq_seam_allow_list);

// Who fills each hook, one line each in table order: "table.member: function
// (module)". The function is the name its install gave HOOK ("?" when the
// member was filled some other way), the module the install call that wrote
// it ("-" when none did); a null hook reads "null", one that still holds
// its do-nothing default reads "default". The console command "seams"
// prints these lines.
std::vector<std::string> zq_seam_fillers();
