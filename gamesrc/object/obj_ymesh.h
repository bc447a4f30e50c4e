#pragma once

// Points the object system's mesh hooks at the engine's mesh handle.
void obj_mesh_use_ymesh();
