#pragma once

// Whether the Wayland compositor the program runs on draws window frames (xdg-decoration): KWin and sway do,
// mutter and weston leave them to each program.
bool waylandCompositorDecorates();
