/*
 * Formats printf-style arguments into a fixed stack buffer and returns a copy of it as a string.
 */
#include "tools/text.h"

#include <cstdarg>
#include <cstdio>

std::string format_text(const char* fmt, ...)
{
    char buf[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}
