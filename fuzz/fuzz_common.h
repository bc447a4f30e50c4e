#pragma once

// What every fuzz target shares. A target is one file, fuzz/fuzz_<name>.cpp,
// that defines LLVMFuzzerTestOneInput and fuzz_seeds; the build picks it up
// and links the shared part (fuzz/support.cpp) in, which defines
// LLVMFuzzerInitialize (so a target does not). A fatal error the program
// names for bad data ends only the input that caused it: the shared part
// catches it, and the fuzzer goes on with the next input.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

// Valid inputs made with the tools/ writers. With FUZZ_WRITE_SEEDS=<dir> in
// the environment, each is written to <dir>/seed-<n> when the target starts.
std::vector<std::vector<uint8_t>> fuzz_seeds();

// A private root folder (created once per process) for targets whose reader
// takes a file name.
const std::string &fuzz_root();
// Replaces root/name with the bytes and restarts the file system on the root
// so that it knows the file; path types as the game registers them.
void fuzz_put_file(const char *name, const uint8_t *data, size_t size);

// A table of the sample content (data/tables/<name>) as the game reads it.
std::string fuzz_sample_table(const char *name);

// The graphics layer on the null device (once per process; the bitmap
// manager first), for targets that draw what they read as the game does.
// Each frame looks down +z from the origin with fog on.
void fuzz_start_null_device();
void fuzz_frame_start();
void fuzz_frame_end();
