#pragma once

// Whether the screen shows what lies beneath the transparent parts of a
// window (a drop shadow in a transparent rim). Windows always composites.
// On Linux under X11 only a running compositing manager does (it owns the
// selection "_NET_WM_CM_S<screen>"); without one the transparent pixels are
// shown black. Wayland and the off-screen platform always blend.
class ScreenTranslucency
{
public:
    static bool available();
};
