// Leaks of libraries that the leak checker of the sanitizer build is to let
// pass.
//
// libbz2 keeps a stream whose close failed on a write error (a full disk)
// until it is closed once more with "abandon" set, which osmium's
// Bzip2Compressor does not do. vextrel ends right after such a failure, so
// only the tests that fill /dev/full in-process meet the leak.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:BZ2_bzCompressInit\n"
           "leak:BZ2_bzWriteOpen\n";
}
