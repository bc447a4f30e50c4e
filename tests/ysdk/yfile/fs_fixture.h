/*
 * Gives file system tests a private root folder on disk and short helpers to fill it. SetUp starts
 * the file system on that empty root with no packs mounted; a test then writes files or packs,
 * mounts or registers them, and reads them back with get from disk or with slurp through yfile.
 * TearDown stops the file system and removes the root.
 */
#pragma once

#include "tools/pack_writer.h"
#include "ysdk/yfile/packfile.h"
#include "ysdk/yfile/yfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

// A fresh root folder per test with the file system started on it.
class FsTest : public testing::Test {
  protected:
    std::filesystem::path root;
    std::filesystem::path old_cwd;

    void SetUp() override {
        static int counter;
        // The process id keeps parallel test runs apart and the counter keeps tests of one process
        // apart.
        root = std::filesystem::temp_directory_path() /
               ("cindrath_fs_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        old_cwd = std::filesystem::current_path();
        yfile_shutdown();
        yfile_init(root.c_str(), false);
    }

    void TearDown() override {
        yfile_shutdown();
        // The current folder goes back first, since a test may have moved it into the root that is
        // removed next.
        std::filesystem::current_path(old_cwd);
        std::filesystem::remove_all(root);
    }

    void put(const std::string &rel, const std::string &bytes) {
        std::filesystem::path p = root / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }

    std::string get(const std::string &rel) {
        std::ifstream in(root / rel, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    void make_pack(const std::string &name, const std::vector<pack_item> &items,
                   const pack_options &opt = pack_options()) {
        std::string error;
        // A failed ASSERT returns from this helper only, so the calling test goes on.
        ASSERT_TRUE(pack_write((root / name).string(), items, &error, opt)) << error;
    }

    // Restarts the file system so that the packs and folders are read again.
    void restart() {
        yfile_shutdown();
        yfile_init(root.c_str(), false);
    }

    // Reads a whole file through the file system.
    std::string slurp(const char *name) {
        yfile f;
        if (yfile_open(f, name, YFILE_READ, YFILE_ANY_PATH_TYPE) != YFILE_OK) return "<not found>";
        std::string s(static_cast<size_t>(yfile_get_slot(f)->size), '\0');
        yfile_read(f, s.data(), static_cast<int>(s.size()), 0);
        yfile_close(f);
        return s;
    }
};

inline pack_item item(const std::string &name, const std::string &text) {
    return pack_item{name, std::vector<uint8_t>(text.begin(), text.end())};
}

// The indices 0, 1 and 2 follow from the registration order, and tests pass them as path types.
inline void register_game_path_types() {
    ASSERT_EQ(yfile_add_path_type("", ".ypp .plr .txt .map .bty .btz .ver", true), 0);
    ASSERT_EQ(yfile_add_path_type("data/movies", "*.bik", true), 1);
    ASSERT_EQ(yfile_add_path_type("data", "*.cfg", true), 2);
}
