// The progress line: drawn in place on a terminal and cleared before every
// normal line; absent when standard error is a file (every other test).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "support/command.hpp"
#include "vector/progress.hpp"

namespace {

TEST(ProgressText, MapsRateAndElapsedTime)
{
    EXPECT_EQ(vector_export::progressText(3, 8, 1000, 2.0), "Converting: 3/8 maps, 500 features/s, 2.0 s elapsed");
    EXPECT_EQ(vector_export::progressText(0, 1, 0, 0), "Converting: 0/1 maps, 0 features/s, 0.0 s elapsed");
}

// Runs vextrel in `dir` with its standard error on a pseudo-terminal and
// returns what the terminal received.
std::string runOnTerminal(const std::vector<std::string>& args, const std::string& dir)
{
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "openpty failed";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, slave, 2);
    posix_spawn_file_actions_addclose(&actions, master);
    pid_t pid = spawnVextrel(args, actions, dir);
    close(slave);
    std::string text;
    char buffer[4096];
    ssize_t got;
    // Reading ends with EIO once the child has closed its end.
    while ((got = read(master, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(got));
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    return text;
}

TEST(ProgressLine, DrawnOnATerminalAndClearedBeforeEveryLine)
{
    TempDir plain, terminal;
    const std::vector<std::string> args = {"--input", testMap("four-tiles.img"), "--output", "out.osm", "--jobs", "2"};
    CommandResult reference = runVextrel(args, plain.path());
    ASSERT_EQ(reference.status, 0) << reference.err;
    EXPECT_EQ(reference.err.find('\r'), std::string::npos);

    std::string seen = runOnTerminal(args, terminal.path());
    // Drawn at least once; how many maps are done by then depends on the
    // scheduler.
    size_t drawn = seen.find("\rConverting: ");
    ASSERT_NE(drawn, std::string::npos) << seen;
    EXPECT_EQ(seen.compare(drawn + 14, 9, "/4 maps, "), 0) << seen;
    // Without the drawn and cleared progress text and the terminal's CR LF,
    // the terminal got exactly the normal lines.
    std::string lines;
    for (size_t i = 0; i < seen.size();) {
        if (seen.compare(i, 2, "\r\n") == 0) {
            lines += '\n';
            i += 2;
        } else if (seen[i] == '\r') {
            size_t end = seen.find("\x1b[K", i);
            ASSERT_NE(end, std::string::npos) << seen;
            i = end + 3;
        } else {
            lines += seen[i++];
        }
    }
    // Map lines come in the order the two workers start them.
    std::vector<std::string> got = splitLines(lines), expected = splitLines(reference.err);
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected) << seen;
    EXPECT_TRUE(fileExists(terminal / "out.osm"));
}

} // namespace
