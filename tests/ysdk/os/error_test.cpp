/*
 * Runs error_fatal in child processes, since it does not return, and checks the report it writes
 * to stderr, the exit code of 1, and that a second fatal error raised during exit is still
 * reported.
 */
#include "ysdk/os/error.h"

#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

TEST(ErrorFatal, ShowsTextFileAndLineThenExitsWithOne) {
    // No box without a display (the tests draw offscreen), nor on a
    // dedicated server though a display is there: no OK to press.
    const std::string said = testing::TempDir() + "error_said.txt";
    for (const bool dedicated : {false, true}) {
        SCOPED_TRACE(dedicated ? "dedicated" : "offscreen");
        // The child's stderr goes into a file, so the pattern here is left empty and the exact
        // text is compared afterwards.
        EXPECT_EXIT(
            {
                if (!std::freopen(said.c_str(), "w", stderr)) std::_Exit(2);
                if (dedicated) {
                    // With a display named and the driver setting gone,
                    // error_use_message_box(false) has to keep the box away.
                    setenv("DISPLAY", ":9999", 1);
                    unsetenv("SDL_VIDEODRIVER");
                    error_use_message_box(false);
                }
                error_fatal("foo.cpp", 42, "Unable to open clutter.tbl");
            },
            testing::ExitedWithCode(1), "");
        std::ifstream in(said);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(text, "Error!\nError: Unable to open clutter.tbl\nFile: foo.cpp - Line: 42\n\n"
                        "A critical error has occurred and the program cannot continue.\n");
    }
    std::remove(said.c_str());
}

namespace {
void fatal_at_exit() {
    error_fatal("bar.cpp", 7, "second");
}
} // namespace

// The handler runs only if the first call leaves through normal exit processing.
TEST(ErrorFatal, FatalErrorInsideExitHandlerStillEndsWithOne) {
    EXPECT_EXIT(
        {
            std::atexit(fatal_at_exit);
            error_fatal("foo.cpp", 1, "first");
        },
        testing::ExitedWithCode(1),
        "Error: first\n(.|\n)*Error: second\nFile: bar.cpp - Line: 7\n");
}
