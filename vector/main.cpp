#include <exception>
#include <iostream>
#include <new>

#include "vector/common/interrupt.hpp"
#include "vector/run.hpp"

int main(int argc, char** argv)
{
    vector_export::InterruptHandlers interrupts;
    vector_export::WriteSignalsIgnored writeSignals;
    try {
        vector_export::run(argc, argv);
    } catch (const std::exception& error) {
        // After a signal, whatever error the stopping run met on its way out
        // is part of the interruption; the run has removed its files.
        if (int signal = vector_export::interruptSignal()) {
            std::cerr << "ERROR: interrupted" << std::endl;
            vector_export::endBySignal(signal);
        }
        // The run turns its own into a Failure with a hint; this is one
        // before the run began converting.
        const bool outOfMemory = dynamic_cast<const std::bad_alloc*>(&error) != nullptr;
        std::cerr << "ERROR: " << (outOfMemory ? "out of memory" : error.what()) << "\n";
        if (const auto* failure = dynamic_cast<const vector_export::Failure*>(&error))
            for (const std::string& line : failure->notes) std::cerr << line << "\n";
        return 1;
    }
    return 0;
}
