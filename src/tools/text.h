// printf's text as a std::string, for the companions' reports and refusal lines.
#pragma once

#include <string>

// At most 1023 bytes of the text, as vsnprintf cuts it.
std::string format_text(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
