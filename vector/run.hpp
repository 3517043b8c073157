#pragma once

namespace vector_export {

// The whole program from the command line to the last output file. Returns
// only after a complete run; every failure leaves as an exception.
void run(int argc, char** argv);

} // namespace vector_export
