#include <exception>
#include <iostream>

#include "vector/common/interrupt.hpp"
#include "vector/run.hpp"

int main(int argc, char** argv)
{
    vector_export::InterruptHandlers interrupts;
    try {
        vector_export::run(argc, argv);
    } catch (const std::exception& error) {
        // After a signal, whatever error the stopping run met on its way out
        // is part of the interruption; the run has removed its files.
        if (int signal = vector_export::interruptSignal()) {
            std::cerr << "ERROR: interrupted" << std::endl;
            vector_export::endBySignal(signal);
        }
        std::cerr << "ERROR: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
