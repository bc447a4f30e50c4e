#pragma once

// The netgame's message box: the lines multi_print_message adds (chat,
// announcements), wrapped to the box, newest first. The HUD draws it; it
// sits down here so that every part of the netgame can print.

#include <string>

constexpr int MULTI_HUD_LINES = 8;
constexpr int MULTI_HUD_SHOW_MS = 8000;
constexpr int MULTI_HUD_FADE_MS = 750;
constexpr int MULTI_HUD_REFUSED_SOUND = 2;

struct multi_hud_line {
    std::string prefix;
    std::string text;
    int team = 0;
};

// The box's part of multi_print_message: the lines wrapped to the box.
void multi_hud_add_message(const char *text, int team, const char *prefix);
// Line age (0 the newest).
const multi_hud_line &multi_hud_message_line(int age);
// Draws the box while it shows or fades; strong while the scoreboard is up.
void multi_hud_box_render(bool strong);
// A level's start: the box's lines stay, hidden until the next one comes.
void multi_hud_box_hide();
