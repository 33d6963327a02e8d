#pragma once

#include <streambuf>

/** Standard output written straight to its file descriptor, noting the
    system's reason for the first write that fails (a reader of the pipe that
    went away, a full disk), which the stream itself would not keep. */
class CheckedOutput final : public std::streambuf
{
public:
    /** Routes std::cout through this until it goes. */
    CheckedOutput();
    ~CheckedOutput() override;

    /** The error number of the first failed write, or 0. */
    int firstError() const noexcept { return error; }

protected:
    std::streamsize xsputn (const char* text, std::streamsize count) override;
    int_type overflow (int_type c) override;

private:
    std::streambuf* previous = nullptr;
    int error = 0;
};
