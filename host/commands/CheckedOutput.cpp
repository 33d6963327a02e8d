/*
 * Stands in for std::cout's buffer and passes text to the descriptor without holding any back. The
 * first failure is kept, and from then on nothing more is written.
 */
#include "CheckedOutput.h"

#include <cerrno>
#include <iostream>
#include <unistd.h>

CheckedOutput::CheckedOutput() : previous (std::cout.rdbuf (this)) {}

CheckedOutput::~CheckedOutput()
{
    std::cout.rdbuf (previous);
}

std::streamsize CheckedOutput::xsputn (const char* text, std::streamsize count)
{
    std::streamsize done = 0;

    while (error == 0 && done < count)
    {
        const auto got = ::write (STDOUT_FILENO, text + done, (size_t) (count - done));

        if (got < 0 && errno == EINTR)
            continue;

        // A write that takes nothing counts as a failure too, or the loop could spin forever.
        if (got <= 0)
            error = got < 0 ? errno : EIO;
        else
            done += got;
    }

    return done;
}

CheckedOutput::int_type CheckedOutput::overflow (int_type c)
{
    if (traits_type::eq_int_type (c, traits_type::eof()))
        return traits_type::not_eof (c);

    const auto character = traits_type::to_char_type (c);
    return xsputn (&character, 1) == 1 ? c : traits_type::eof();
}
