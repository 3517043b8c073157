/*
 * Runs programs for tests and hands back their exit status and output, along with small helpers
 * for temporary directories, files and text. A captured run goes from runVextrel, which queues
 * redirections into files of a TempDir, through spawnVextrel and spawnProgram, which start the
 * child, to waitForRun, which polls it and reads those files back. The redirections must be queued
 * before the spawn, because spawnProgram uses up the file actions. runShell takes a separate route
 * through a pipe and has no time limit.
 */
#include "support/command.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

// Takes the words by value because argv needs writable char pointers that stay valid through the
// spawn. There must be at least one word, and words[0] is used as a path without a PATH search.
// The caller initialises actions and must not use them afterwards: they are destroyed here whether
// or not the spawn succeeds.
pid_t spawnProgram(std::vector<std::string> words, posix_spawn_file_actions_t& actions, const std::string& workDir)
{
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // File actions run in the order added, so redirections queued earlier resolve relative paths
    // against the caller's directory, not workDir.
    if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " + words[0]);
    return pid;
}

pid_t spawnVextrel(const std::vector<std::string>& args, posix_spawn_file_actions_t& actions,
                   const std::string& workDir)
{
    std::vector<std::string> words{VEXTREL_BIN};
    words.insert(words.end(), args.begin(), args.end());
    return spawnProgram(words, actions, workDir);
}

void captureOutput(posix_spawn_file_actions_t& actions, const std::string& outPath, const std::string& errPath)
{
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
}

CommandResult waitForRun(pid_t pid, const std::string& outPath, const std::string& errPath)
{
    // A run that hangs is killed, so a hang fails its test instead of the
    // whole suite waiting for the test timeout.
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(runLimitSeconds);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Reaps the killed child so that it doesn't stay behind as a zombie.
            waitpid(pid, &status, 0);
            CommandResult killed;
            // Set by hand, since the formula below would give 128 + 9 = 137 for SIGKILL.
            killed.status = 124;
            killed.err = "killed after " + std::to_string(runLimitSeconds) + " s\n" + readFile(errPath);
            return killed;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    CommandResult result;
    // An exit code of 3 stays 3, while death by SIGSEGV (11) becomes 139.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}

CommandResult runVextrel(const std::vector<std::string>& args, const std::string& workDir)
{
    // Must outlive waitForRun, since its destructor deletes the captured files.
    TempDir capture;
    std::string outPath = capture / "stdout";
    std::string errPath = capture / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    captureOutput(actions, outPath, errPath);
    return waitForRun(spawnVextrel(args, actions, workDir), outPath, errPath);
}

// Captures standard output only; the command's standard error goes wherever the test's own does.
CommandResult runShell(const std::string& command)
{
    CommandResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) result.out.append(chunk, got);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vextrel-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so root can be set only after it succeeds.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temp directory");
    root = pattern;
}

TempDir::~TempDir()
{
    if (root.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary);
    out << content;
}

bool fileExists(const std::string& path)
{
    std::error_code ignored;
    // Doesn't follow symlinks, so a dangling link counts as existing.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

std::string testMap(const std::string& name) { return std::string(VEXTREL_MAPS) + "/" + name; }

std::string realMap(const std::string& name)
{
    return std::string(VEXTREL_DATA) + "/realmaps/" + name;
}

std::string missingRealMap(const std::string& path)
{
    return "Missing " + path + ": the real maps of tests/data/realmaps (see SOURCES.md there) are part of the "
           "repository";
}

// An empty result means nothing was thrown; exceptions not derived from std::exception pass
// through to the caller.
std::string errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final newline adds no empty line, but blank lines inside are kept: "a\n\nb\n" gives "a",
    // "", "b".
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string finishedLine(const std::string& err)
{
    size_t at = err.find("Finished ");
    // Without a newline after the match, find yields npos and the oversized count makes substr run
    // to the end. Without a match, the whole text is returned.
    return at == std::string::npos ? err : err.substr(at, err.find('\n', at) - at);
}
