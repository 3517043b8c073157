#include "fuzz/fuzz_support.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "img/text.hpp"

namespace fuzz {

std::string scratchPath(const std::string& name)
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/vextrel-fuzz-" + std::to_string(getpid()) + "-" + name;
}

void writeScratch(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    if (!out.flush()) std::abort();
}

std::string readScratch(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void removeScratch(const std::string& path) { std::remove(path.c_str()); }

void silenceStderr()
{
    static std::ostringstream sink;
    std::cerr.rdbuf(sink.rdbuf());
    std::cerr.setstate(std::ios::badbit);  // nothing is kept either
}

void requireXmlText(const std::string& text)
{
    if (repairUtf8(text) != text) {
        std::fprintf(stderr, "output is not valid UTF-8\n");
        std::abort();
    }
    for (size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        bool control = byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r';
        bool nonCharacter = byte == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
                            (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE;
        if (control || nonCharacter) {
            std::fprintf(stderr, "output holds a character XML forbids at byte %zu\n", i);
            std::abort();
        }
    }
}

} // namespace fuzz

// Every target starts with a quiet standard error: warnings of damaged input
// would flood the fuzzer's log.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::silenceStderr();
    return 0;
}
