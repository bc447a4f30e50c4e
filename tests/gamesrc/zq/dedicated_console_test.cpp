// A dedicated server has no window: its console lines go to standard output.
#include "tests/support/free_port.h"
#include "tests/support/temp_dir.h"
#include "ysdk/console/console.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string game_root = std::string(CINDRATH_BINARY_DIR) + "/game";

// The sample packs and the server's configuration: with them the server's
// start-up ends in a running level.
void copy_packs(const std::string &root) {
    for (const auto &e : std::filesystem::directory_iterator(game_root))
        if (e.path().extension() == ".ypp" || e.path().filename() == "dedicated_server.txt")
            std::filesystem::copy_file(e.path(), root + "/" + e.path().filename().string());
}

// Rewrites the root's dedicated_server.txt through edit (text to text).
template <class Edit> void edit_config(const std::string &root, Edit edit) {
    const std::string config = root + "/dedicated_server.txt";
    std::string text;
    {
        std::ifstream in(config, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::ofstream(config, std::ios::binary | std::ios::trunc) << edit(text);
}

// The text with the first `from` in it made `to`.
std::string replaced(std::string text, const std::string &from, const std::string &to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Starts the server on a root of its own (on the configuration block named
// `config`, when given), its standard input read from `input`, and gathers
// its standard output (and its errors, with_errors) until `until` shows up
// (null: until the server ends), or 20 s pass, then stops it. The exit code
// of a server that ended by itself goes to *code, else -1.
std::string run_dedicated(const std::string &root, const std::string &runtime, const char *until,
                          const std::string &input = "/dev/null", int *code = nullptr,
                          const char *level = nullptr, const char *config = nullptr,
                          bool with_errors = false) {
    int out[2];
    if (pipe(out) != 0) return "<no pipe>";
    const std::string port = free_udp_port();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        if (with_errors) dup2(out[1], STDERR_FILENO);
        int in = open(input.c_str(), O_RDONLY);
        dup2(in, STDIN_FILENO);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("XDG_CONFIG_HOME", runtime.c_str(), 1);
        setenv("CINDRATH_ROOT", root.c_str(), 1);
        // No display to draw on: a server that started graphics would fail.
        setenv("SDL_VIDEODRIVER", "none", 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        const std::string program = game_root + "/cindrath";
        std::vector<const char *> args = {program.c_str(), "-dedicated"};
        if (config) args.push_back(config);
        args.insert(args.end(), {"-port", port.c_str()});
        if (level) args.insert(args.end(), {"-level", level});
        args.push_back(nullptr);
        execv(program.c_str(), const_cast<char *const *>(args.data()));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buf[4096];
    for (int waited = 0; waited < 20000 && (!until || text.find(until) == std::string::npos);) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) {
            waited += 100;
            continue;
        }
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    int status = 0;
    bool ended = false;
    // Its output closes as it exits.
    for (int waited = 0; !ended && waited < (until ? 0 : 5000); waited += 10)
        if (!(ended = waitpid(pid, &status, WNOHANG) == pid)) usleep(10000);
    if (!ended) {
        kill(pid, SIGTERM);
        waitpid(pid, &status, 0);
    }
    if (code) *code = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    close(out[0]);
    return text;
}

TEST(DedicatedConsole, PrintsToStandardOutputAndRunsGamestart) {
    temp_dir root("dedicated_root");
    temp_dir runtime("dedicated_runtime");
    copy_packs(root.path());
    std::ofstream(root.path() + "/gamestart.txt") << "help\r\n";
    std::string text = run_dedicated(root.path(), runtime.path(), "Available functions:\n");
    EXPECT_NE(text.find("-- Cindrath Initialized --\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Executing script file 'gamestart.txt'...\nAvailable functions:\n"),
              std::string::npos)
        << text;
}

// Typed input is taken whole each frame (a byte a frame made a long line take
// minutes), the line stays within its limit, and escape sequences (arrow
// keys) are neither echoed nor typed into the line.
TEST(DedicatedConsole, LongInputLinesAndEscapeSequences) {
    temp_dir root("dedicated_root");
    temp_dir runtime("dedicated_runtime");
    copy_packs(root.path());
    std::string input = runtime.path() + "/input";
    std::ofstream(input) << std::string(100000, 'x') << "\nhe\x1b[Al\x1bOPp\x01\n";
    std::string text = run_dedicated(root.path(), runtime.path(), "Available functions:\n", input);
    // The long line is echoed and run up to its limit, then the next one runs.
    std::string kept(CONSOLE_EDIT_LEN, 'x');
    EXPECT_NE(text.find(kept + "\nUnknown command 'xxx"), std::string::npos) << text.substr(0, 400);
    EXPECT_EQ(text.find(kept + "x"), std::string::npos);
    EXPECT_NE(text.find("help\nAvailable functions:\n"), std::string::npos) << text.substr(0, 400);
    EXPECT_EQ(text.find_first_of("\x1b\x01"), std::string::npos);
}

} // namespace

// Lines piped in at once wait for the start-up to end (the level to run) and
// then run in order: a "quit" is not lost to the level load.
TEST(DedicatedConsole, LinesReadDuringStartUpRunOnceItEnds) {
    temp_dir root("dedicated_root");
    temp_dir runtime("dedicated_runtime");
    copy_packs(root.path());
    std::string input = runtime.path() + "/input";
    std::ofstream(input) << "help\nquit\n";
    int code = -1;
    std::string text = run_dedicated(root.path(), runtime.path(), nullptr, input, &code);
    EXPECT_EQ(code, 0) << text;
    size_t level = text.find("-- Level Initializing --"), help = text.find("help\nAvailable"),
           quit = text.find("\nquit\n");
    EXPECT_NE(quit, std::string::npos) << text;
    EXPECT_TRUE(level < help && help < quit) << text;
}

// A level that is not there is said once, with where levels go, and the
// server ends with 1.
TEST(DedicatedConsole, AMissingLevelIsSaidOnceAndEndsTheServer) {
    temp_dir root("dedicated_root");
    temp_dir runtime("dedicated_runtime");
    copy_packs(root.path());
    // The configuration's first level is one no pack holds.
    edit_config(root.path(), [](const std::string &text) {
        return replaced(text, "\"dm01.zql\"", "\"dmnowhere.zql\"");
    });
    int code = -1;
    const std::string text =
        run_dedicated(root.path(), runtime.path(), nullptr, "/dev/null", &code);
    EXPECT_EQ(code, 1) << text;
    const std::string said = "Error loading level \"dmnowhere.zql\": there is no such level; "
                             "levels are read from the level packs levels1.ypp to levels3.ypp\n";
    size_t at = text.find(said);
    EXPECT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find("dmnowhere", at + said.size()), std::string::npos) << text;
}

// The configuration reads alike whether an editor saved it with LF or CR LF
// line ends.
TEST(DedicatedConsole, TheConfigurationReadsAlikeWithEitherLineEnds) {
    for (const char *end : {"\n", "\r\n"}) {
        SCOPED_TRACE(end[0] == '\r' ? "CR LF" : "LF");
        temp_dir root("dedicated_root");
        temp_dir runtime("dedicated_runtime");
        copy_packs(root.path());
        edit_config(root.path(), [end](const std::string &text) {
            std::string out;
            for (char c : text)
                if (c == '\n')
                    out += end;
                else if (c != '\r')
                    out += c;
            return out;
        });
        const std::string input = runtime.path() + "/input";
        std::ofstream(input) << "quit\n";
        int code = -1;
        const std::string text = run_dedicated(root.path(), runtime.path(), nullptr, input, &code);
        EXPECT_EQ(code, 0) << text;
        EXPECT_NE(text.find("Server configuration: quarry\n"), std::string::npos) << text;
        EXPECT_NE(text.find("Level: dm01.zql\nLevel: dm02.zql\n"), std::string::npos) << text;
    }
}

// A block name the file does not hold is said, with the names it holds.
TEST(DedicatedConsole, AnUnknownConfigurationIsNamedWithTheOnesThereAre) {
    temp_dir root("dedicated_root");
    temp_dir runtime("dedicated_runtime");
    copy_packs(root.path());
    const std::string input = runtime.path() + "/input";
    std::ofstream(input) << "quit\n";
    int code = -1;
    const std::string text =
        run_dedicated(root.path(), runtime.path(), nullptr, input, &code, nullptr, "nosuch");
    EXPECT_NE(text.find("No server configuration named nosuch\n"
                        "The server configurations in dedicated_server.txt: quarry, flags\n"),
              std::string::npos)
        << text;
    // It stops there rather than serve the built-in settings.
    EXPECT_EQ(code, 1) << text;
}

// A fatal error on a server shows no box: its text asks for no OK.
TEST(DedicatedConsole, AFatalErrorIsPrintedWithoutAskingForOk) {
    temp_dir root("dedicated_root");
    temp_dir runtime("dedicated_runtime");
    copy_packs(root.path());
    edit_config(root.path(), [](const std::string &text) {
        return replaced(text, "$Max Players:", "$Most Players:");
    });
    int code = -1;
    const std::string text = run_dedicated(root.path(), runtime.path(), nullptr, "/dev/null", &code,
                                           nullptr, nullptr, true);
    EXPECT_EQ(code, 1) << text;
    EXPECT_NE(text.find("Expected \"$Max Players:\""), std::string::npos) << text;
    EXPECT_NE(text.find("the program cannot continue.\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Press OK"), std::string::npos) << text;
}
