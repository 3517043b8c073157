#pragma once

#include <string>

// Every fatal error of the program is a std::runtime_error carrying one
// plain message; main turns it into "ERROR: <message>" and exit status 1.
[[noreturn]] void fail(const std::string& message);
