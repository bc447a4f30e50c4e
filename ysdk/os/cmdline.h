#pragma once

// Command-line switches, declared where they are read: each owner keeps one
// global cmdline_option, and cmdline_init marks those present.
class cmdline_option {
  public:
    // A null name makes the list head; every other option links itself in.
    constexpr explicit cmdline_option(decltype(nullptr))
        : next(nullptr), prev(nullptr), name(nullptr), help(""), argument(nullptr), found(false),
          takes_argument(false) {}
    cmdline_option(const char *name, const char *help, bool takes_argument);
    ~cmdline_option();
    cmdline_option(const cmdline_option &) = delete;
    cmdline_option &operator=(const cmdline_option &) = delete;

    // The argument, or null when none was given.
    const char *get_string() const { return argument; }
    // atoi of the argument (0 without one).
    int get_int() const;

    cmdline_option *next;
    cmdline_option *prev;
    const char *name; // with its leading '-', matched ignoring case
    const char *help;
    char *argument;
    bool found;
    bool takes_argument;
};

constexpr int CMDLINE_MAX_TOKENS = 50;
constexpr int CMDLINE_JOIN_SIZE = 512;

// Parses the process's command line (program name skipped) and frees it all
// again at exit.
void cmdline_init();
// Splits text in place and marks the declared options found in it.
void cmdline_parse(char *text, bool skip_first);
// Frees the tokens and every option's argument and clears the found flags.
void cmdline_shutdown();
// The tokens of the last parse that no declared option took (a switch no
// module declares, a stray word), in order: at most max into out, the count
// returned.
int cmdline_unused(const char **out, int max);
