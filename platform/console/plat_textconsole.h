#pragma once

// The dedicated server's text console on standard input and output: keys are
// read one at a time without waiting and without echo.

// Puts a terminal on standard input into single-key, no-echo mode (restored
// at exit). Harmless when the input is a pipe or a file.
void plat_textconsole_open();
void plat_textconsole_close();
// The next key: line ends come as '\r', the delete key as '\b'; terminal
// escape sequences (arrows, function keys) are swallowed. -1 when none.
int plat_textconsole_read_key();
// True when standard output is a terminal (colour codes mean something
// there; in a pipe or a file they are noise).
bool plat_textconsole_output_is_terminal();
// Writes one character to standard output.
void plat_textconsole_put(char c);
void plat_textconsole_flush();
