#include "fuzz/fuzz_support.hpp"

#include <expat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

#include "img/text.hpp"

namespace fuzz {

namespace {

// What the parser might let pass in text: invalid UTF-8 is replaced by some
// readers, and the noncharacters U+FFFE and U+FFFF are not XML characters.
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

} // namespace

namespace {

// The scratch files handed out, removed when the process exits: libFuzzer
// ends a run with exit(), so a run leaves nothing in the temp directory.
// (A crash leaves them beside its finding.)
struct ScratchFiles {
    std::vector<std::string> paths;

    ~ScratchFiles()
    {
        for (const std::string& path : paths) std::remove(path.c_str());
    }
};

ScratchFiles& scratchFiles()
{
    static ScratchFiles files;
    return files;
}

} // namespace

std::string scratchPath(const std::string& name)
{
    const char* dir = std::getenv("TMPDIR");
    std::string path =
        std::string(dir && *dir ? dir : "/tmp") + "/vextrel-fuzz-" + std::to_string(getpid()) + "-" + name;
    scratchFiles().paths.push_back(path);
    return path;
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

void requireWellFormedXml(const std::string& text)
{
    requireXmlText(text);
    std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(XML_ParserCreate("UTF-8"), XML_ParserFree);
    if (!parser) std::abort();
    // In slices, as a reader of a large file would get it; the last one ends the document.
    const size_t slice = 1 << 16;
    size_t at = 0;
    do {
        const size_t length = std::min(slice, text.size() - at);
        const bool last = at + length == text.size();
        if (XML_Parse(parser.get(), text.data() + at, int(length), last) != XML_STATUS_OK) {
            std::fprintf(stderr, "output is not well-formed XML: %s at line %lu, column %lu\n",
                         XML_ErrorString(XML_GetErrorCode(parser.get())),
                         static_cast<unsigned long>(XML_GetCurrentLineNumber(parser.get())),
                         static_cast<unsigned long>(XML_GetCurrentColumnNumber(parser.get())));
            std::abort();
        }
        at += length;
    } while (at < text.size());
}

} // namespace fuzz

// Every target starts with a quiet standard error: warnings of damaged input
// would flood the fuzzer's log.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::silenceStderr();
    return 0;
}
