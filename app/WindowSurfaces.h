#pragma once

// The client's windows draw in software: no widget of it uses OpenGL (the
// players render through mpv's software API). Left to Qt, every top-level
// window could take an OpenGL child, and the first one to open has the
// platform search the display's OpenGL configurations and load the driver
// for it: a few hundred milliseconds on the GUI thread, with nothing on the
// screen meanwhile. Called before the first window is created.
class WindowSurfaces
{
public:
    static void useSoftwareOnly();
};
