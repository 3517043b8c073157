#pragma once

#include <spawn.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

// The outcome of one run of the vextrel binary.
struct CommandResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Longest a run may take (far beyond any test input, also under the
// sanitizers); a run still going then is killed and reports status 124.
constexpr int runLimitSeconds = 120;

// Starts `words` (a program's path and its arguments) with the file actions,
// which it consumes, in `workDir` when given; returns its process id.
pid_t spawnProgram(std::vector<std::string> words, posix_spawn_file_actions_t& actions,
                   const std::string& workDir = {});

// Starts the built vextrel binary with `args` the same way.
pid_t spawnVextrel(const std::vector<std::string>& args, posix_spawn_file_actions_t& actions,
                   const std::string& workDir = {});

// Adds to `actions` that standard output and standard error go to new files
// at `outPath` and `errPath`.
void captureOutput(posix_spawn_file_actions_t& actions, const std::string& outPath, const std::string& errPath);

// Waits for the process `pid` whose standard output and error go to
// `outPath` and `errPath` and collects them. One still going after
// runLimitSeconds is killed and reports status 124.
CommandResult waitForRun(pid_t pid, const std::string& outPath, const std::string& errPath);

// Runs the built vextrel binary with `args`, in `workDir` when given.
CommandResult runVextrel(const std::vector<std::string>& args, const std::string& workDir = {});

// Runs a shell command line and collects its standard output; its standard
// error passes through. `status` is the exit status, or -1 when the shell
// cannot be started.
CommandResult runShell(const std::string& command);

// A fresh directory under the system temp directory, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(TempDir&& other) noexcept : root(std::move(other.root)) { other.root.clear(); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return root; }
    std::string operator/(const std::string& name) const { return root + "/" + name; }

private:
    std::string root;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
bool fileExists(const std::string& path);

// The message of the exception `action` throws, "" when it returns.
std::string errorOf(const std::function<void()>& action);

// The lines of a text, without their line feeds.
std::vector<std::string> splitLines(const std::string& text);

// The "Finished ..." summary line of a run's standard error, without its line
// feed; the whole text when there is none.
std::string finishedLine(const std::string& err);

// Path of a map compiled by mkgmap for the tests.
std::string testMap(const std::string& name);

// Path of a map compiled by others, in tests/data/realmaps (whose
// SOURCES.md says where each comes from), and what a test that misses it
// says.
std::string realMap(const std::string& name);
std::string missingRealMap(const std::string& path);
