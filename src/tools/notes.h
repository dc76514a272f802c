// What a companion says on standard error along its work (a reference that ends early,
// frequencies above half the sample rate, ...), handed by the companions' library to its
// caller one line at a time, without the tool's name: a tool's main prints each as
// "TOOL: line", the Python module gives them as warnings.
#pragma once

#include <functional>
#include <string>

using NoteSink = std::function<void(const std::string& line)>;
