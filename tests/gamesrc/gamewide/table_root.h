#pragma once

#include "tools/pack_writer.h"
#include "tools/table_writer.h"
#include "ysdk/yfile/yfile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

// A fresh root folder with the file system started on it. Tables are found
// in the table pack only, so each table written rebuilds "tables.ypp".
class TableRoot : public testing::Test {
  protected:
    std::filesystem::path root;

    void SetUp() override {
        static int counter;
        root = std::filesystem::temp_directory_path() /
               ("cindrath_tables_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        yfile_shutdown();
        yfile_init(root.c_str(), false);
    }
    void TearDown() override {
        yfile_shutdown();
        std::filesystem::remove_all(root);
    }
    // Puts a table (CR LF line ends) into the pack and mounts it again.
    void table(const std::string &name, const std::string &text) {
        std::string bytes = table_text(text);
        std::string error;
        ASSERT_TRUE(pack_write((root / "tables.ypp").string(),
                               {pack_item{name, std::vector<uint8_t>(bytes.begin(), bytes.end())}},
                               &error))
            << error;
        yfile_shutdown();
        yfile_init(root.c_str(), true);
    }
};
