/*
 * Talks to the X server directly to send mouse clicks and to copy screen pixels. clickAt and grab
 * each open a connection of their own, which DisplayPtr closes on every way out, while the error
 * handler set by keepErrorsNonFatal holds for the whole process.
 */
#include "X11Desktop.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <memory>

namespace X11Desktop
{
    namespace
    {
        struct DisplayCloser
        {
            void operator() (Display* display) const noexcept { XCloseDisplay (display); }
        };

        using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

        // Counts the zero bits below the mask's lowest set bit: 0xff00 gives 8. A zero mask gives
        // 0 instead of looping forever.
        int shiftOf (unsigned long mask)
        {
            auto shift = 0;

            while (mask != 0 && (mask & 1) == 0)
            {
                mask >>= 1;
                ++shift;
            }

            return shift;
        }

        uint32_t channel (unsigned long pixel, unsigned long mask)
        {
            if (mask == 0)
                return 0;

            const auto value = (pixel & mask) >> shiftOf (mask);
            const auto maximum = mask >> shiftOf (mask);
            // Stretches a channel of any width to 0..255. With the mask 0xf800 the maximum is 31,
            // so a value of 16 becomes 16 * 255 / 31 = 131.
            return (uint32_t) (value * 255 / maximum);
        }
    }

    void keepErrorsNonFatal()
    {
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    }

    bool clickAt (int x, int y)
    {
        const DisplayPtr display (XOpenDisplay (nullptr));
        int event = 0, error = 0, major = 0, minor = 0;

        if (display == nullptr || ! XTestQueryExtension (display.get(), &event, &error, &major, &minor))
            return false;

        XTestFakeMotionEvent (display.get(), -1, x, y, CurrentTime);
        XTestFakeButtonEvent (display.get(), 1, True, CurrentTime);
        XTestFakeButtonEvent (display.get(), 1, False, CurrentTime);
        // Xlib buffers requests; this sends them and waits until the server has processed them,
        // before the connection closes.
        XSync (display.get(), False);
        return true;
    }

    bool grab (int x, int y, int width, int height, std::vector<uint32_t>& argb)
    {
        const DisplayPtr display (XOpenDisplay (nullptr));

        if (display == nullptr || width <= 0 || height <= 0)
            return false;

        auto* image = XGetImage (display.get(), DefaultRootWindow (display.get()), x, y,
                                 (unsigned int) width, (unsigned int) height, AllPlanes, ZPixmap);

        // An area reaching off the screen is a protocol error in XGetImage; it comes back as null
        // here only if the error handler has not ended the process first.
        if (image == nullptr)
            return false;

        argb.resize ((size_t) (width * height));

        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
            {
                const auto pixel = XGetPixel (image, column, row);
                argb[(size_t) (row * width + column)] = 0xff000000u
                                                        | channel (pixel, image->red_mask) << 16
                                                        | channel (pixel, image->green_mask) << 8
                                                        | channel (pixel, image->blue_mask);
            }

        // The image is not held by a smart pointer, so it has to be freed by hand, pixel data
        // included.
        XDestroyImage (image);
        return true;
    }
}
