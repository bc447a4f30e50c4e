// File transfer packets as a peer sends them: headers with names and sizes,
// chunks, ends and aborts, into a receiving folder.
#include "fuzz/fuzz_common.h"
#include "tools/net_packets.h"
#include "ysdk/net/bxnet.h"
#include "ysdk/net/net_ft.h"
#include "ysdk/timer/timestamp.h"
#include "ysdk/yfile/yfile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

std::vector<std::vector<uint8_t>> fuzz_seeds();

namespace {

void drop(int, const uint8_t *, int) {}

bool started() {
    static bool once = [] {
        yfile_init(fuzz_root().c_str(), false);
        int inbox = yfile_add_path_type("inbox", "", false);
        net_ft_init(nullptr, drop, nullptr);
        net_ft_set_default_path_type(inbox);
        return true;
    }();
    return once;
}

} // namespace

// Input: packets of {length byte, that many bytes}, each from peer 1 or 2.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    started();
    size_t i = 0;
    while (i < size) {
        size_t n = data[i] * 2u;
        int peer = 1 + (data[i] & 1);
        ++i;
        if (n > size - i) n = size - i;
        net_ft_receive(data + i, static_cast<int>(n), peer);
        i += n;
    }
    timestamp_advance_clocks(static_cast<int>(size) * 10);
    net_ft_do_frame();
    return 0;
}

std::vector<std::vector<uint8_t>> fuzz_seeds() {
    auto packets = [](std::vector<net_bytes> list) {
        std::vector<uint8_t> out;
        for (net_bytes &p : list) {
            p.resize((p.size() + 1) / 2 * 2, 0);
            out.push_back(static_cast<uint8_t>(p.size() / 2));
            out.insert(out.end(), p.begin(), p.end());
        }
        return out;
    };
    return {
        packets({ft_header(1, "a.dat", 4, 0xCA6598D0), ft_data(1, {'a', 'b', 'c', 'd'}),
                 ft_short(4, 1)}),
        packets({ft_header(2, "../b.dat", 1, 0)}),
        packets({ft_short(0, 3), ft_short(1, 3)}),
        // A download named with the temporary prefix, then the name it
        // would be the temporary file of.
        packets({ft_header(4, "_ysx_c.dat", 4, 0xCA6598D0), ft_data(4, {'a', 'b', 'c', 'd'}),
                 ft_short(4, 4), ft_header(5, "c.dat", 4, 0)}),
        packets({ft_header(6, "huge.dat", 0x80000000u, 0)}),
    };
}
