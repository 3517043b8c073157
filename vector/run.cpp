#include "vector/run.hpp"

#include "vector/options.hpp"

namespace vector_export {

void run(int argc, char** argv)
{
    Options options = parse(argc, argv);
    (void)options;
}

} // namespace vector_export
