#include "ysdk/os/error.h"

#include <gtest/gtest.h>

TEST(ErrorFatal, ShowsTextFileAndLineThenExitsWithOne) {
    EXPECT_EXIT(error_fatal("foo.cpp", 42, "Unable to open clutter.tbl"),
                testing::ExitedWithCode(1),
                "Error!\nError: Unable to open clutter.tbl\nFile: foo.cpp - Line: 42\n\n"
                "A critical error has occurred and the program cannot continue.\n"
                "Press OK to exit the program\n");
}
