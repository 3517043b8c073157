/*
 * Raises std::runtime_error, which callers such as areaBytes catch to fall back.
 */
#include "img/fail.hpp"

#include <stdexcept>

void fail(const std::string& message) { throw std::runtime_error(message); }
