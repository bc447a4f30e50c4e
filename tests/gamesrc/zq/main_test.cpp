// The program as started from the command line.
#include "platform/os/plat_instance.h"
#include "tests/support/free_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/runnable.h"

#include <X11/Xlib.h>

#include <csignal>
#include <dlfcn.h>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <initializer_list>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The runnable root, and the copy of the program in it beside the packs it
// reads.
const std::string game_root = std::string(CINDRATH_BINARY_DIR) + "/game";
const std::string program = game_root + "/cindrath";

using env_list = std::initializer_list<std::pair<const char *, const char *>>;

class Program : public testing::Test {
  protected:
    // Starts the program with its switches, its standard output and error
    // into out_file and err_file and its standard input from in_file when
    // given; env entries with a null value are unset.
    pid_t start(std::initializer_list<const char *> args = {}, env_list env = {},
                const std::string &err_file = "", const std::string &out_file = "",
                const std::string &in_file = "") {
        pid_t pid = fork();
        if (pid == 0) {
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
            setenv("XDG_CONFIG_HOME", runtime.c_str(), 1);
            setenv("CINDRATH_ROOT", root.c_str(), 1);
            for (const auto &[name, value] : env) {
                if (value)
                    setenv(name, value, 1);
                else
                    unsetenv(name);
            }
            for (auto [file, fd] :
                 {std::pair{&err_file, STDERR_FILENO}, {&out_file, STDOUT_FILENO}})
                if (!file->empty())
                    dup2(open(file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), fd);
            if (!in_file.empty()) dup2(open(in_file.c_str(), O_RDONLY), STDIN_FILENO);
            std::vector<char *> argv{const_cast<char *>(program.c_str())};
            for (const char *a : args)
                argv.push_back(const_cast<char *>(a));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        return pid;
    }
    static int wait_exit(pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // The exit code once the process has ended, or -1 if it still runs after
    // ms milliseconds (it is then killed).
    static int wait_exit_within(pid_t pid, int ms) {
        for (int waited = 0; waited < ms; waited += 10) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            usleep(10000);
        }
        kill(pid, SIGKILL);
        wait_exit(pid);
        return -1;
    }
    static std::string read_file(const std::string &path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // True once some process holds the program's instance lock.
    bool lock_taken() {
        pid_t pid = fork();
        if (pid == 0) {
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            _exit(plat_instance_claim("Tarnwell") ? 0 : 2);
        }
        return wait_exit(pid) == 2;
    }
    // Waits until sign() holds. How long the program takes depends on the
    // machine's load; the bound only stops a hung run.
    template <class Sign> static bool wait_for(Sign sign) {
        for (int waited = 0; waited < 120000; waited += 10) {
            if (sign()) return true;
            usleep(10000);
        }
        return sign();
    }
    // Waits for the start-up's first registry write, which follows the
    // instance check and the window.
    bool started_up() {
        std::string registry = runtime + "/Tarnwell/Cindrath Multiplayer Test/registry.ini";
        return wait_for([&] { return access(registry.c_str(), F_OK) == 0; });
    }
    // A root of its own holding the sample content, for the files a run
    // writes there: other runs, or a game a user plays, may go beside it.
    static std::string make_root(const std::string &root) {
        std::filesystem::create_directory(root);
        for (const auto &e : std::filesystem::directory_iterator(game_root)) {
            const std::string ext = e.path().extension().string();
            if (ext == ".ypp" || ext == ".bty" || e.path().filename() == "dedicated_server.txt")
                std::filesystem::create_symlink(e.path(),
                                                root + "/" + e.path().filename().string());
        }
        return root;
    }
    temp_dir dir{"zq_main"};
    const std::string runtime = dir.path();
    const std::string root = make_root(runtime + "/root");
    const std::string err_file = runtime + "/stderr";
};

TEST_F(Program, DedicatedRunsWithoutWindowOrInstanceLock) {
    // Its console reads typed lines in its frames once its level runs: the
    // answer to "info" says it is up and running.
    const std::string in_file = runtime + "/stdin", out_file = runtime + "/stdout";
    std::ofstream(in_file) << "info\n";
    pid_t pid = start({"-dedicated", "-port", free_udp_port().c_str()}, {}, "", out_file, in_file);
    int status = 0;
    bool ended = false;
    const bool running =
        wait_for([&] {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            return ended || read_file(out_file).find("\nLevel time - ") != std::string::npos;
        }) &&
        !ended;
    EXPECT_TRUE(running) << (ended ? "the server ended on its own"
                                   : "the server never ran its level")
                         << ":\n"
                         << read_file(out_file);
    if (running) {
        EXPECT_FALSE(lock_taken());
    }
    if (ended) return;
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_exit(pid), 128 + SIGTERM);
}

TEST_F(Program, SecondCopySaysSoAndExitsWithOne) {
    pid_t first = start({"-port", free_udp_port().c_str()});
    // A probe of the lock before the start-up took it could itself keep the
    // first copy out.
    ASSERT_TRUE(started_up());
    ASSERT_TRUE(lock_taken());
    EXPECT_EQ(wait_exit(start({"-window"}, {}, err_file)), 1);
    EXPECT_NE(read_file(err_file).find("already running"), std::string::npos);
    kill(first, SIGTERM);
    EXPECT_EQ(wait_exit(first), 128 + SIGTERM);
}

// Help is a usage line on standard output, at once, before the instance
// lock or a window.
TEST_F(Program, HelpPrintsTheUsageAndEnds) {
    std::string out_file = runtime + "/stdout";
    EXPECT_EQ(wait_exit_within(start({"--help"}, {}, err_file, out_file), 10000), 0);
    EXPECT_EQ(read_file(out_file).rfind("Usage: cindrath [-dedicated [config]]", 0), 0u)
        << read_file(out_file);
    EXPECT_EQ(read_file(err_file), "");
}

// With no driver asked for, SDL would fall back to drawing off screen and the
// game would run unseen for ever.
TEST_F(Program, WithoutADisplayItSaysWhyAndExitsNonZero) {
    for (const char *driver : {"x11", static_cast<const char *>(nullptr)}) {
        pid_t pid = start(
            {}, {{"SDL_VIDEODRIVER", driver}, {"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}},
            err_file);
        const char *name = driver ? driver : "none asked for";
        EXPECT_EQ(wait_exit_within(pid, 10000), 1) << name;
        std::string err = read_file(err_file);
        EXPECT_NE(err.find("cannot open a window"), std::string::npos) << name << ": " << err;
        EXPECT_NE(err.find("-dedicated"), std::string::npos) << name << ": " << err;
    }
    EXPECT_FALSE(lock_taken());
}

// The game on a real X server of its own, for what only a real display
// does. Skipped where Xvfb is not installed.
class OnXServer : public Program {
  protected:
    void SetUp() override {
        SKIP_UNLESS(system("command -v Xvfb >/dev/null 2>&1") == 0, "no Xvfb");
        x11 = dlopen("libX11.so.6", RTLD_NOW);
        SKIP_UNLESS(x11, "no libX11");
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        server = fork();
        if (server == 0) {
            close(ready[0]);
            int null_fd = open("/dev/null", O_WRONLY);
            dup2(null_fd, STDERR_FILENO);
            std::string fd = std::to_string(ready[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                   "1280x720x24", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        // Xvfb writes its display number and a line end once it takes clients.
        char c;
        while (read(ready[0], &c, 1) == 1 && c != '\n')
            display += c;
        close(ready[0]);
        ASSERT_GT(display.size(), 1u) << "Xvfb did not start";
        // The play script takes a screen shot, into the run's root, once the
        // main menu is drawn, and keeps the game drawing it.
        const std::string script = runtime + "/frames.play";
        std::ofstream(script) << "within 1000000 state main_menu\n"
                                 "release Print Scrn\n"
                                 "wait 1000000\n";
        game = start({"-playscript", script.c_str(), "-port", free_udp_port().c_str()},
                     {{"SDL_VIDEODRIVER", "x11"}, {"DISPLAY", display.c_str()}}, err_file);
        bool ended = false;
        ASSERT_TRUE(wait_for([&] {
            if ((ended = waitpid(game, nullptr, WNOHANG) == game)) return true;
            for (const auto &e : std::filesystem::directory_iterator(root))
                if (e.path().filename().string().find("_screen") != std::string::npos) return true;
            return false;
        })) << "no frame of the main menu drawn: "
            << read_file(err_file);
        if (ended) game = -1;
        ASSERT_FALSE(ended) << "the game ended: " << read_file(err_file);
    }
    void TearDown() override {
        if (game > 0 && kill(game, 0) == 0) {
            kill(game, SIGKILL);
            wait_exit(game);
        }
        if (server > 0) {
            kill(server, SIGTERM);
            wait_exit(server);
        }
        if (x11) dlclose(x11);
    }
    template <class F> F *x(const char *name) { return reinterpret_cast<F *>(dlsym(x11, name)); }
    // Does to the game's window what another X client would.
    void act_on_the_window(bool kill_its_client) {
        Display *d = x<decltype(XOpenDisplay)>("XOpenDisplay")(display.c_str());
        ASSERT_NE(d, nullptr);
        Window root = x<decltype(XDefaultRootWindow)>("XDefaultRootWindow")(d), parent, *children;
        unsigned count = 0;
        Window found = 0;
        x<decltype(XQueryTree)>("XQueryTree")(d, root, &root, &parent, &children, &count);
        for (unsigned i = 0; i < count && !found; ++i) {
            char *name = nullptr;
            if (x<decltype(XFetchName)>("XFetchName")(d, children[i], &name) && name) {
                if (std::string(name) == "Cindrath Multiplayer Test") found = children[i];
                x<decltype(XFree)>("XFree")(name);
            }
        }
        if (children) x<decltype(XFree)>("XFree")(children);
        ASSERT_NE(found, 0u) << "no game window on " << display;
        if (kill_its_client)
            x<decltype(XKillClient)>("XKillClient")(d, found);
        else
            x<decltype(XDestroyWindow)>("XDestroyWindow")(d, found);
        x<decltype(XSync)>("XSync")(d, False);
        x<decltype(XCloseDisplay)>("XCloseDisplay")(d);
    }
    void *x11 = nullptr;
    pid_t server = -1, game = -1;
    std::string display = ":";
};

// The window killed or destroyed from outside breaks the game's connection
// or its requests inside a call of either thread. The program ends at once,
// says why, and frees the instance lock for the next start; it never waits
// on a thread stuck in the X library.
TEST_F(OnXServer, AWindowKilledFromOutsideEndsTheProgram) {
    act_on_the_window(true);
    EXPECT_EQ(wait_exit_within(game, 10000), 1) << "the game hung after losing its display";
    EXPECT_NE(read_file(err_file).find("connection to the display was lost"), std::string::npos)
        << read_file(err_file);
    EXPECT_FALSE(lock_taken());
}

TEST_F(OnXServer, AWindowDestroyedFromOutsideEndsTheProgram) {
    act_on_the_window(false);
    EXPECT_EQ(wait_exit_within(game, 10000), 1) << "the game hung after losing its window";
    EXPECT_NE(read_file(err_file).find("destroyed from outside"), std::string::npos)
        << read_file(err_file);
    EXPECT_FALSE(lock_taken());
}

} // namespace
