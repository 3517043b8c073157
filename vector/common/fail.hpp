#pragma once

#include "img/fail.hpp"

namespace vector_export {
using ::fail;
}
