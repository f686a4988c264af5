// The screen-file renderer's default sink: the local console. Colour changes
// also become the door's current attribute, since the caller's terminal is
// left in the colour the file last set.
#pragma once

#include "door/term/screen_render.h"

// Draws on the local console window; attribute changes also set door_control.current_attribute.
extern const RenderSink render_console_sink;
