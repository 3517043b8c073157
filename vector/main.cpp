#include <exception>
#include <iostream>

#include "vector/run.hpp"

int main(int argc, char** argv)
{
    try {
        vector_export::run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "ERROR: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
