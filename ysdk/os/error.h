#pragma once

// The single exit for every error the program detects itself: shows the
// text in a box titled "Error!" (and on stderr) and ends with exit code 1;
// without a box the text on stderr does not ask for OK.
[[noreturn]] void error_fatal(const char *source_file, int line, const char *text);

#define ERROR_FATAL(text) error_fatal(__FILE__, __LINE__, (text))

// Off: errors never show a box (a dedicated server), only the text on
// stderr. On (the default), a box shows where a display is.
void error_use_message_box(bool on);

// Called with the text before a fatal error ends the program. A hook that
// throws takes the error over (the fuzz targets use this to go on with the
// next input); one that returns lets the program end as usual.
using error_fatal_hook = void (*)(const char *text);
void error_set_fatal_hook(error_fatal_hook hook);

// The shared message text: modules format diagnostics here that nobody is
// shown (the sound module's missing files, for one).
extern char message_text[1024];

// Diagnostics of the bitmap and mesh code: accepted and not printed.
void debug_output(const char *format, ...);
void debug_output_flush();
