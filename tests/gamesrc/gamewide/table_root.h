#pragma once

#include "tests/support/table_pack.h"
#include "tests/support/temp_dir.h"
#include "ysdk/yfile/yfile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

// A fresh root folder with the file system started on it. Tables are found
// in the table pack only, so each table written rebuilds "tables.ypp".
class TableRoot : public testing::Test {
  protected:
    temp_dir root{"cindrath_tables"};

    void SetUp() override {
        yfile_shutdown();
        yfile_init(root.path().c_str(), false);
    }
    void TearDown() override { yfile_shutdown(); }
    // Puts a table into the pack and mounts it again.
    void table(const std::string &name, const std::string &text) {
        std::string error;
        ASSERT_TRUE(pack_write(root.path() + "/tables.ypp", {table_pack_item(name, text)}, &error))
            << error;
        yfile_shutdown();
        yfile_init(root.path().c_str(), true);
    }
};
