#include "ysdk/os/error.h"

#include <cstdlib>
#include <gtest/gtest.h>

TEST(ErrorFatal, ShowsTextFileAndLineThenExitsWithOne) {
    EXPECT_EXIT(error_fatal("foo.cpp", 42, "Unable to open clutter.tbl"),
                testing::ExitedWithCode(1),
                "Error!\nError: Unable to open clutter.tbl\nFile: foo.cpp - Line: 42\n\n"
                "A critical error has occurred and the program cannot continue.\n"
                "Press OK to exit the program\n");
}

namespace {
void fatal_at_exit() {
    error_fatal("bar.cpp", 7, "second");
}
} // namespace

TEST(ErrorFatal, FatalErrorInsideExitHandlerStillEndsWithOne) {
    EXPECT_EXIT(
        {
            std::atexit(fatal_at_exit);
            error_fatal("foo.cpp", 1, "first");
        },
        testing::ExitedWithCode(1),
        "Error: first\n(.|\n)*Error: second\nFile: bar.cpp - Line: 7\n");
}
