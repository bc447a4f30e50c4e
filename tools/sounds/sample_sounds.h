#pragma once

#include <string>

// The sample sounds, synthesised: the recipe is picked by the file name, so
// the same name always gives the same bytes.
//   mainmenu.wav       the menu music: stereo MS ADPCM, an arpeggio that loops
//   underwtr.wav, amb_*.wav, *_loop.wav   looping ambiences, MS ADPCM
//   burn*              a fire's crackle, 16-bit PCM
//   step_*, ladder*, steam*, n_*   noise bursts, 16-bit PCM
//   anything else      a short decaying tone, 8-bit, 16-bit or MS ADPCM
bool sample_sound_write(const std::string &dir, const std::string &name, std::string *error);
