#include "fuzz/fuzz_common.h"

#include "tools/table_writer.h"

#include "ysdk/containers/pool.h"
#include "ysdk/gr/directx/gr_direct3d.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_3d.h"
#include "ysdk/math/matrix.h"
#include "ysdk/os/error.h"
#include "ysdk/yfile/yfile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

// The build renames each target's entry point to this.
extern "C" int fuzz_target_one_input(const uint8_t *data, size_t size);

namespace {

// Thrown in place of a fatal error, up to the entry point below.
struct fuzz_fatal {};

[[noreturn]] void throw_fatal(const char *) {
    throw fuzz_fatal{};
}

void write_seeds(const char *dir) {
    std::vector<std::vector<uint8_t>> seeds = fuzz_seeds();
    for (size_t i = 0; i < seeds.size(); i++) {
        std::string path = std::string(dir) + "/seed-" + std::to_string(i);
        std::FILE *f = std::fopen(path.c_str(), "wb");
        if (!f) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            std::exit(1);
        }
        std::fwrite(seeds[i].data(), 1, seeds[i].size(), f);
        std::fclose(f);
    }
}

} // namespace

// A free a checking pool refused is a finding, as a crash is: the pool
// kept itself whole, the code that freed twice did not.
static void check_pools(int32_t before) {
    if (pool_bad_free_count() == before) return;
    std::fprintf(stderr, "fuzz: a pool refused %d bad frees (reported above)\n",
                 (int)(pool_bad_free_count() - before));
    std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const int32_t bad_frees = pool_bad_free_count();
    try {
        int r = fuzz_target_one_input(data, size);
        check_pools(bad_frees);
        return r;
    } catch (const fuzz_fatal &) {
        check_pools(bad_frees);
        return 0; // the game would have ended here with its message
    }
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    error_set_fatal_hook(throw_fatal);
    if (const char *dir = std::getenv("FUZZ_WRITE_SEEDS")) write_seeds(dir);
    return 0;
}

const std::string &fuzz_root() {
    // Never destroyed: the exit handler below still needs it.
    static const std::string &root = *new std::string([] {
        char tmpl[] = "/tmp/cindrath_fuzz_XXXXXX";
        const char *made = mkdtemp(tmpl);
        if (!made) std::abort();
        std::string r = made;
        // Files the readers write (histories, settings) stay in there too.
        setenv("CINDRATH_ROOT", r.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (r + "/config").c_str(), 1);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(fuzz_root(), ec);
        });
        return r;
    }());
    return root;
}

void fuzz_put_file(const char *name, const uint8_t *data, size_t size) {
    // The file of the last input goes, so that no reader finds it beside
    // this one (a .ybm twin of a .tga, say).
    static std::string last;
    if (!last.empty()) std::remove(last.c_str());
    std::string path = fuzz_root() + "/" + name;
    last = path;
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    yfile_shutdown();
    yfile_init(fuzz_root().c_str(), false);
    yfile_add_path_type("", ".ypp .plr .txt .map .bty .btz .ver .tbl .tga .pcx .ybm .yaf .m2v .yf",
                        true);
}

std::string fuzz_sample_table(const char *name) {
    std::ifstream in(std::string(CINDRATH_SOURCE_DIR) + "/data/tables/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return table_text(ss.str());
}

void fuzz_start_null_device() {
    static const bool started = [] {
        // The device's report goes into the private root.
        std::snprintf(gr_direct3d_report_dir, sizeof gr_direct3d_report_dir, "%s",
                      fuzz_root().c_str());
        return gr_init(640, 480, 32, GR_RENDERER_DIRECT3D, GR_WINDOW_AS_IS, nullptr, 1000.0f, 0, 0,
                       -1) == 0;
    }();
    if (!started) std::abort();
}

void fuzz_frame_start() {
    const vector eye = {0, 0, 0};
    gr_set_fog(true, 0, 0, 0, 1.0f, 100.0f);
    gr_start_frame_3d(&identity_matrix, &eye, 90.0f, true, true);
}

void fuzz_frame_end() {
    gr_flip();
}
