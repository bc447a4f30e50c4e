#pragma once

#include "tools/images/image_writers.h"
#include "ysdk/bmpman/bm_io.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/yfile/yfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

// Overwrites a 32-bit little-endian header field of a written image.
inline void put_le32(uint8_t *p, int32_t v) {
    for (int i = 0; i < 4; i++)
        p[i] = uint8_t(uint32_t(v) >> (8 * i));
}

// A private folder of image files and a fresh bitmap manager per test, with a
// clock the test sets.
class BmRoot : public ::testing::Test {
  protected:
    static inline int now_ms = 0;
    std::filesystem::path dir;

    void SetUp() override {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::path(CINDRATH_BINARY_DIR) / "bm_test" /
              (std::string(info->test_suite_name()) + "_" + info->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        rescan();
        bm_close();
        bm_init();
        bm_services s{};
        s.total_ms = [] { return now_ms; };
        bm_set_services(s);
        now_ms = 0;
    }

    void TearDown() override {
        bm_close();
        bm_set_services(bm_services{});
        yfile_shutdown();
    }

    // The file system learns the root's files when it starts: restart it
    // so that image names resolve there, as they would in a pack.
    void rescan() {
        yfile_shutdown();
        yfile_init(dir.c_str(), false);
        yfile_add_path_type("", ".tga .pcx .ybm .yaf .m2v", true);
    }

    void put(const std::string &name, const std::vector<uint8_t> &bytes) {
        ASSERT_TRUE(fixture_write_file((dir / name).string(), bytes));
        rescan();
    }
};
