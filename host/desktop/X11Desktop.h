#pragma once

#include <cstdint>
#include <vector>

/** The two things the editor command needs from the X server that the
    framework does not offer: pressing the mouse at a point on the screen, and
    reading back what is shown there (the plug-in draws into its own window,
    which a component snapshot of the host's side cannot see). */
namespace X11Desktop
{
    /** Makes X protocol errors non-fatal for the whole process. The host's
        and the plug-in's copies of the framework each install and restore the
        error handler as they come and go, and Xlib's own default handler ends
        the process on the first harmless error (a property set with an atom
        the server does not have, when no window manager runs). */
    void keepErrorsNonFatal();

    /** Moves the pointer to the screen point and clicks the left button there. */
    bool clickAt (int x, int y);

    /** The screen area as ARGB pixels, row by row. */
    bool grab (int x, int y, int width, int height, std::vector<uint32_t>& argb);
}
