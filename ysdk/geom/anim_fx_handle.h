#pragma once

// Effect handles: plugs the effect module into the mesh handle (ymesh_fx)
// and lets effect parts attached to a prop point find it through their
// carrying handle. Start-up calls this once; tests call it in their set-up.
void anim_fx_use_ymesh();
