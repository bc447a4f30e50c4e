#pragma once

// Tests that need what the build or the set-up provides (the runnable root
// build/test/game, Xvfb) skip without it, so that a developer's partial
// build still runs the rest. The test command sets CINDRATH_NO_SKIPS, and
// there the same test fails: a skip counts as a pass, and a test that never
// ran must not pass in CI.

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

inline bool skips_fail() {
    const char *v = std::getenv("CINDRATH_NO_SKIPS");
    return v && *v && std::strcmp(v, "0") != 0;
}

// Skips the rest of the function, naming what is missing, unless `ready`
// holds; fails instead where skips are not allowed.
#define SKIP_UNLESS(ready, missing)                                                                \
    do {                                                                                           \
        if (!(ready)) {                                                                            \
            if (skips_fail()) GTEST_FAIL() << (missing) << " (CINDRATH_NO_SKIPS is set)";          \
            GTEST_SKIP() << (missing);                                                             \
        }                                                                                          \
    } while (0)
