#pragma once

// The level's cameras (chunk 0x400): a level with fixed cameras puts them in
// the camera module's fixed list, the first replacing its default; any other
// level's are the cameras its cutscenes shoot from.

struct yfile_stream;

bool level_read_fixed_cameras(yfile_stream &s);
