// File transfer: whole files over the reliable layer, and the receiving
// side's refusals of what a hostile peer may send.
#include "tests/support/temp_dir.h"
#include "tools/net_loopback.h"
#include "ysdk/net/net_ft.h"
#include "ysdk/net/nw.h"
#include "ysdk/strings/crc32.h"
#include "ysdk/timer/timestamp.h"
#include "ysdk/yfile/yfile.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

struct sent_packet {
    int peer;
    net_bytes data;
};
// Filled by capture and read through last_reply. Tests clear it before a step when an older packet
// could be mistaken for the reply.
std::vector<sent_packet> sent;
std::vector<std::string> offered;
bool refuse_next = false;

// The bytes are copied, since tests look at them after the sending call has returned.
void capture(int peer, const uint8_t *data, int length) {
    sent.push_back({peer, net_bytes(data, data + length)});
}

// Used in place of capture by the loopback test, where packets have to reach another endpoint.
void over_reliable(int peer, const uint8_t *data, int length) {
    nw_SendReliable(peer, data, length);
}

// The name is recorded before any refusal, so offered lists what the callback was asked about, not
// what was accepted.
void on_new_file(int slot) {
    offered.push_back(net_ft_get_filename(slot));
    if (refuse_next) net_ft_set_refuse(slot);
}

uint32_t crc_of(const net_bytes &b) {
    crc32 c;
    crc32_update(c, b.data(), static_cast<int>(b.size()));
    return c.value;
}

// i * 7 alone repeats every 256 bytes; adding i >> 8 makes each block of 256 differ from the one
// before, so data put back in the wrong place does not compare equal.
net_bytes pattern(size_t n, uint8_t seed) {
    net_bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return b;
}

class FileTransfer : public testing::Test {
  protected:
    // Gives each test its own folder, path types, clocks and endpoint. The .dat type must get
    // index 0, the path type the sending tests pass, and the inbox a higher one. The endpoint has
    // to be selected before net_ft_init, which sets up transfers for the endpoint in use.
    void SetUp() override {
        root = fs::path(dir.path()) / "root";
        fs::create_directories(root);
        write("level.dat", pattern(5000, 3));
        write("small.dat", pattern(700, 9));
        yfile_shutdown();
        yfile_init(root.c_str(), false);
        ASSERT_EQ(yfile_add_path_type("", ".dat", true), 0);
        inbox = yfile_add_path_type("inbox", "", false);
        ASSERT_GT(inbox, 0);
        timestamp_clocks_reset();
        sent.clear();
        offered.clear();
        refuse_next = false;
        e = net_endpoint_create();
        was = net_endpoint_select(e);
        net_ft_init(on_new_file, capture, nullptr);
        net_ft_set_default_path_type(inbox);
    }
    void TearDown() override {
        // The previous endpoint is selected again before this one is destroyed, so the selection
        // does not point at a destroyed endpoint.
        net_endpoint_select(was);
        net_endpoint_destroy(e);
        yfile_shutdown();
    }
    void write(const std::string &rel, const net_bytes &b) {
        fs::create_directories((root / rel).parent_path());
        // The stream is a temporary, so the file is flushed and closed by the end of the
        // statement.
        std::ofstream(root / rel, std::ios::binary)
            .write(reinterpret_cast<const char *>(b.data()),
                   static_cast<std::streamsize>(b.size()));
    }
    // A file that is missing reads as empty, so comparing it with expected content fails without a
    // separate check.
    net_bytes read(const std::string &rel) {
        std::ifstream in(root / rel, std::ios::binary);
        return net_bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Every file below the test's folder, the root's own files included.
    std::set<std::string> files() {
        // Paths are relative to the folder above root, so a file that ended up outside root would
        // be listed too.
        std::set<std::string> all;
        for (const auto &f : fs::recursive_directory_iterator(dir.path()))
            if (f.is_regular_file()) all.insert(fs::relative(f.path(), dir.path()).string());
        return all;
    }
    // Returns what net_ft_receive returns: the bytes it used, or 0 for a packet it could not read.
    // Tests speak as peer 7 unless they pass another.
    int feed(const net_bytes &p, int peer = 7) {
        return net_ft_receive(p.data(), static_cast<int>(p.size()), peer);
    }
    // The kind of the last packet sent back and its id.
    std::pair<int, int> last_reply() {
        if (sent.empty()) return {-1, -1};
        const net_bytes &d = sent.back().data;
        // The id is stored low byte first, after the kind byte. An empty log gives -1, -1, which
        // matches no packet.
        return {d[0], d[1] | d[2] << 8};
    }

    temp_dir dir{"cindrath_ft"};
    fs::path root;
    int inbox = -1;
    net_endpoint *e = nullptr, *was = nullptr;
};

TEST_F(FileTransfer, WholeFileOverALossyLink) {
    // This test uses its own pair of endpoints, so the fixture's is set aside here and selected
    // again at the end for TearDown.
    net_endpoint_select(was);
    net_pair pair({10, 5, 10, 200}, 3);
    ASSERT_TRUE(pair.connect());
    // Both ends are set up again with over_reliable, so that data and acknowledgements travel
    // through the reliable layer in both directions.
    for (net_endpoint *end : {pair.server, pair.client})
        net_on(end, [&] {
            net_ft_init(on_new_file, over_reliable, nullptr);
            net_ft_set_default_path_type(inbox);
        });
    int slot = -1;
    net_on(pair.client, [&] { slot = net_ft_send_file(pair.client_socket, "level.dat", 0, 0); });
    ASSERT_GE(slot, 0);

    int status = NET_FT_STATUS_IN_PROGRESS;
    // Each round drains and answers what arrived on both ends, then moves the link and the clocks
    // on by the same 5. The round limit turns a stalled transfer into a failed check instead of an
    // endless loop.
    for (int round = 0; round < 100000 && status != NET_FT_STATUS_FINISHED; ++round) {
        for (auto [end, sock] : {std::pair{pair.server, pair.server_socket},
                                 std::pair{pair.client, pair.client_socket}}) {
            // sock is copied by an init capture because a structured binding cannot be captured
            // directly in C++17.
            net_on(end, [&, sock = sock] {
                uint8_t buf[16384];
                for (int n; (n = nw_ReceiveReliable(sock, buf, sizeof buf)) > 0;)
                    EXPECT_EQ(net_ft_receive(buf, n, sock), n);
                net_ft_do_frame();
            });
        }
        pair.pump(5);
        timestamp_advance_clocks(5);
        net_on(pair.client, [&] { status = net_ft_get_status(slot); });
    }
    ASSERT_EQ(status, NET_FT_STATUS_FINISHED);
    EXPECT_EQ(read("inbox/level.dat"), pattern(5000, 3));
    // While data arrives the file carries the _ysx_ prefix; once the transfer is complete that
    // name must be gone.
    EXPECT_FALSE(fs::exists(root / "inbox/_ysx_level.dat"));
    EXPECT_EQ(offered, std::vector<std::string>{"level.dat"});
    net_on(pair.server, [&] {
        // Sent as level.dat and found as LEVEL.DAT: the lookup ignores case.
        int got = net_ft_find("LEVEL.DAT", pair.server_socket);
        EXPECT_EQ(net_ft_get_status(got), NET_FT_STATUS_FINISHED);
        EXPECT_FLOAT_EQ(net_ft_get_progress(got), 1.0f);
        EXPECT_EQ(net_ft_get_path_type(got), inbox);
        net_ft_close();
    });
    net_on(pair.client, [] { net_ft_close(); });
    net_endpoint_select(e);
}

TEST_F(FileTransfer, HostileNamesAreRefused) {
    const std::set<std::string> before = files();
    // The prefix takes 5 characters and the terminator 1. With NAME_SIZE - 5 characters the total
    // is one too many, while NAME_SIZE - 6, used at the end of the test, fills the buffer exactly.
    const std::string too_long(NET_FT_NAME_SIZE - 5, 'a'); // no room left for the prefix
    for (const std::string name :
         {"../escape.dat", "..", ".", "a/b.dat", "a\\b.dat", "/tmp/abs.dat", "\\abs.dat", "C:x.dat",
          "", "line\nbreak", too_long.c_str()}) {
        SCOPED_TRACE(name);
        sent.clear();
        net_bytes h = ft_header(11, name, 4, crc_of({1, 2, 3, 4}));
        // A refused header still counts as read in full: 15 fixed bytes plus the name.
        EXPECT_EQ(feed(h), static_cast<int>(name.size()) + 15);
        EXPECT_EQ(last_reply(), std::make_pair(int(NET_FT_ABORT), 11));
        // The peer carries on as if it had been accepted. Data and end packets for a refused id
        // must not create a file.
        feed(ft_data(11, {1, 2, 3, 4}));
        feed(ft_short(NET_FT_END, 11));
    }
    // Bad names are turned down before the game's callback is asked.
    EXPECT_TRUE(offered.empty());
    EXPECT_EQ(files(), before);
    // The longest name that still takes the prefix is fine.
    sent.clear();
    feed(ft_header(12, std::string(NET_FT_NAME_SIZE - 6, 'b'), 1, 0));
    EXPECT_EQ(last_reply(), std::make_pair(int(NET_FT_ACK), 12));
}

// Each case announces 10 bytes and sends more: 6 + 5 = 11 in two chunks, 11 in one, or a chunk of
// the full room. The transfer must be aborted and its temporary file removed.
TEST_F(FileTransfer, MoreDataThanAnnouncedFailsAndLeavesNothing) {
    const std::set<std::string> before = files();
    const struct {
        const char *what;
        std::vector<net_bytes> chunks;
    } cases[] = {
        {"one chunk too many", {net_bytes(6, 1), net_bytes(5, 2)}},
        {"one chunk past the size", {net_bytes(11, 1)}},
        {"chunk over the room", {net_bytes(NET_FT_CHUNK_ROOM, 1)}},
    };
    uint16_t id = 20;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        feed(ft_header(id, "big.dat", 10, 0));
        ASSERT_EQ(last_reply(), std::make_pair(int(NET_FT_ACK), int(id)));
        for (const net_bytes &chunk : c.chunks)
            EXPECT_EQ(feed(ft_data(id, chunk)), static_cast<int>(chunk.size()) + 5);
        EXPECT_EQ(last_reply(), std::make_pair(int(NET_FT_ABORT), int(id)));
        // A failed transfer keeps its slot, so its status can still be looked up by name and peer.
        EXPECT_EQ(net_ft_get_status(net_ft_find("big.dat", 7)), NET_FT_STATUS_FAILED);
        EXPECT_EQ(files(), before);
        ++id;
    }
}

TEST_F(FileTransfer, EndingBadlyLeavesNoFileBehind) {
    const std::set<std::string> before = files();
    const net_bytes body = pattern(300, 1);
    const struct {
        const char *what;
        uint32_t crc;
        bool abort_instead;
    } cases[] = {{"checksum differs", crc_of(body) ^ 1, false},
                 {"sender aborts", crc_of(body), true}};
    uint16_t id = 40;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        feed(ft_header(id, "x.dat", 300, c.crc));
        feed(ft_data(id, body));
        // Confirms that the temporary file existed, so the comparison of file lists below shows a
        // removal.
        EXPECT_TRUE(fs::exists(root / "inbox/_ysx_x.dat"));
        // Drops the earlier acknowledgements, so last_reply can only see the answer to the ending
        // packet.
        sent.clear();
        feed(ft_short(c.abort_instead ? NET_FT_ABORT : NET_FT_END, id));
        if (!c.abort_instead) {
            EXPECT_EQ(last_reply(), std::make_pair(int(NET_FT_ABORT), int(id)));
        }
        EXPECT_EQ(net_ft_get_status(net_ft_find("x.dat", 7)), NET_FT_STATUS_FAILED);
        EXPECT_EQ(files(), before);
        ++id;
    }
}

// Size and checksum are right, yet the end packet is answered with an abort because the final name
// is taken. The old content stays and the temporary file goes. The second transfer shows the same
// steps succeeding when the name is free.
TEST_F(FileTransfer, AReceivedFileNeverReplacesOneThere) {
    write("inbox/keep.dat", {'o', 'l', 'd'});
    const net_bytes body = pattern(20, 5);
    feed(ft_header(1, "keep.dat", 20, crc_of(body)));
    feed(ft_data(1, body));
    feed(ft_short(NET_FT_END, 1));
    EXPECT_EQ(last_reply(), std::make_pair(int(NET_FT_ABORT), 1));
    EXPECT_EQ(read("inbox/keep.dat"), (net_bytes{'o', 'l', 'd'}));
    EXPECT_FALSE(fs::exists(root / "inbox/_ysx_keep.dat"));

    feed(ft_header(2, "new.dat", 20, crc_of(body)));
    feed(ft_data(2, body));
    feed(ft_short(NET_FT_END, 2));
    EXPECT_EQ(last_reply(), std::make_pair(int(NET_FT_ACK), 2));
    EXPECT_EQ(read("inbox/new.dat"), body);
}

TEST_F(FileTransfer, TheTemporaryNameNeverTakesAnotherFile) {
    // A finished download whose name carries the prefix, then a transfer
    // whose temporary file would have that name.
    const net_bytes earlier = pattern(40, 2), body = pattern(30, 8);
    feed(ft_header(1, "_ysx_a.dat", 40, crc_of(earlier)));
    feed(ft_data(1, earlier));
    feed(ft_short(NET_FT_END, 1));
    ASSERT_EQ(read("inbox/_ysx_a.dat"), earlier);
    for (const char *name : {"a.dat", "A.DAT"}) {
        // a.dat would be received as _ysx_a.dat, which is already taken, so the header itself is
        // refused. A.DAT has to be refused as well, so the clash is found without regard to case.
        feed(ft_header(2, name, 30, crc_of(body)));
        EXPECT_EQ(last_reply(), std::make_pair(int(NET_FT_ABORT), 2)) << name;
        EXPECT_EQ(read("inbox/_ysx_a.dat"), earlier) << name;
    }

    // Two peers sending one name: the second is refused and leaves the
    // first's temporary file alone.
    feed(ft_header(3, "b.dat", 30, crc_of(body)), 7);
    // Both peers use id 3, so a transfer is identified by peer and id together. The data and end
    // packets that follow come from peer 7 and must still complete its transfer.
    feed(ft_header(3, "b.dat", 30, crc_of(body)), 8);
    EXPECT_EQ(last_reply(), std::make_pair(int(NET_FT_ABORT), 3));
    EXPECT_EQ(sent.back().peer, 8);
    feed(ft_data(3, body), 7);
    feed(ft_short(NET_FT_END, 3), 7);
    EXPECT_EQ(last_reply(), std::make_pair(int(NET_FT_ACK), 3));
    EXPECT_EQ(read("inbox/b.dat"), body);
}

// The limit is inclusive: a size equal to it is taken and one more byte is refused. 0x80000000
// would turn negative in a signed 32-bit integer and so pass a signed comparison with the limit.
TEST_F(FileTransfer, AnnouncedSizeOverTheLimitIsRefused) {
    const struct {
        uint32_t limit, size;
        bool taken;
    } cases[] = {
        {NET_FT_DEFAULT_SIZE_LIMIT, 0x80000000u, false},
        {NET_FT_DEFAULT_SIZE_LIMIT, NET_FT_DEFAULT_SIZE_LIMIT + 1, false},
        {NET_FT_DEFAULT_SIZE_LIMIT, NET_FT_DEFAULT_SIZE_LIMIT, true},
        {100, 101, false},
        {100, 100, true},
    };
    uint16_t id = 50;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        net_ft_set_size_limit(c.limit);
        // Each case uses its own name and id, so an accepted transfer still open from one case
        // cannot cause a refusal in the next.
        feed(ft_header(id, "size" + std::to_string(id) + ".dat", c.size, 0));
        EXPECT_EQ(last_reply(), std::make_pair(int(c.taken ? NET_FT_ACK : NET_FT_ABORT), int(id)));
        ++id;
    }
}

TEST_F(FileTransfer, SilenceForTenSecondsTimesOut) {
    feed(ft_header(3, "slow.dat", 100, 0));
    int slot = net_ft_find("slow.dat", 7);
    // One millisecond short of the limit the transfer must still be running; reaching the limit
    // exactly ends it. The change shows after net_ft_do_frame, which is called after each clock
    // step.
    timestamp_advance_clocks(NET_FT_IDLE_MS - 1);
    net_ft_do_frame();
    EXPECT_EQ(net_ft_get_status(slot), NET_FT_STATUS_IN_PROGRESS);
    timestamp_advance_clocks(1);
    net_ft_do_frame();
    EXPECT_EQ(net_ft_get_status(slot), NET_FT_STATUS_TIMED_OUT);
    EXPECT_FALSE(fs::exists(root / "inbox/_ysx_slow.dat"));
}

// Two ways to refuse. In the first the callback sees the name and refuses it, and the slot is
// released, so the lookup gives -1. In the second the callback is not asked at all, so offered
// stays at one entry.
TEST_F(FileTransfer, RefusedByTheGameOrWhenAllAreRefused) {
    refuse_next = true;
    feed(ft_header(4, "no.dat", 1, 0));
    EXPECT_EQ(offered, std::vector<std::string>{"no.dat"});
    EXPECT_EQ(last_reply(), std::make_pair(int(NET_FT_ABORT), 4));
    EXPECT_EQ(net_ft_find("no.dat", 7), -1);

    refuse_next = false;
    net_ft_refuse_incoming(true);
    feed(ft_header(5, "no2.dat", 1, 0));
    EXPECT_EQ(offered.size(), 1u);
    EXPECT_EQ(last_reply(), std::make_pair(int(NET_FT_ABORT), 5));
    EXPECT_FALSE(fs::exists(root / "inbox/_ysx_no2.dat"));
}

// A return of 0 means nothing was consumed. Such packets must also cause no reply and no callback,
// unlike a complete header with a bad name, which is answered with an abort.
TEST_F(FileTransfer, PacketsCutShortAreNotRead) {
    const net_bytes h = ft_header(6, "cut.dat", 4, 0);
    const net_bytes d = ft_data(6, {1, 2, 3, 4});
    const struct {
        const char *what;
        net_bytes packet;
    } cases[] = {
        {"two bytes", {0, 1}},
        {"header without its checksum", net_bytes(h.begin(), h.end() - 1)},
        {"name length past the packet",
         net_bytes{2, 6, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"chunk longer than the packet", net_bytes(d.begin(), d.end() - 1)},
        {"unknown kind", {9, 0, 0}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(feed(c.packet), 0) << c.what;
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(offered.empty());
}

TEST_F(FileTransfer, TransfersToOnePeerWaitTheirTurn) {
    // Both transfers go to peer 1 and wait for their turn; they start in the order they were
    // queued. FREE_WHEN_ENDED releases the first slot at its end, which is what stops the loop
    // below.
    int a = net_ft_send_file(1, "level.dat", 0, NET_FT_WAIT_FOR_PEER | NET_FT_FREE_WHEN_ENDED);
    int b = net_ft_send_file(1, "small.dat", 0, NET_FT_WAIT_FOR_PEER);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // A file that cannot be found gives -1 at once and takes no place in the queue, as the single
    // header sent in the first frame shows.
    EXPECT_EQ(net_ft_send_file(1, "missing.dat", 0, 0), -1);
    EXPECT_EQ(net_ft_get_status(a), NET_FT_STATUS_WAITING);

    net_ft_do_frame();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].data, ft_header(0, "level.dat", 5000, crc_of(pattern(5000, 3))));
    EXPECT_EQ(net_ft_get_status(a), NET_FT_STATUS_IN_PROGRESS);
    EXPECT_EQ(net_ft_get_status(b), NET_FT_STATUS_WAITING);

    // Acknowledged chunk by chunk until the end packet is acknowledged too.
    net_bytes got;
    // Each round acknowledges id 0 once and runs one frame, which lets the next packet out.
    // Clearing sent first makes sent[0] the packet of this round. The limit of 100 rounds stops
    // the loop if the transfer never ends.
    for (int i = 0; i < 100 && net_ft_get_status(a) != NET_FT_STATUS_UNUSED; ++i) {
        sent.clear();
        feed(ft_short(NET_FT_ACK, 0), 1);
        net_ft_do_frame();
        if (!sent.empty() && sent[0].data[0] == NET_FT_DATA)
            got.insert(got.end(), sent[0].data.begin() + 5, sent[0].data.end());
        // The second transfer may leave the waiting state only in the round whose packet is a
        // header, since that header is its own.
        EXPECT_EQ(net_ft_get_status(b), sent.empty() || sent[0].data[0] != NET_FT_HEADER
                                            ? NET_FT_STATUS_WAITING
                                            : NET_FT_STATUS_IN_PROGRESS);
    }
    EXPECT_EQ(got, pattern(5000, 3));
    // The first freed itself when it ended, and the second has begun.
    EXPECT_EQ(net_ft_get_status(a), NET_FT_STATUS_UNUSED);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().data[0], NET_FT_HEADER);
    EXPECT_EQ(net_ft_get_status(b), NET_FT_STATUS_IN_PROGRESS);
}

} // namespace
