// Samples the CPU time of every thread of a running vextrel, for rebuild.sh:
//
//   cpu_timeline --pid PID --stderr FILE --output PATH [--interval-ms N]
//                [--timeline FILE]
//
// PID is vextrel's, or that of the /usr/bin/time running it (followed down
// to vextrel). Every N ms (default 100) it reads utime + stime of each
// thread (/proc/PID/task/*/stat, in clock ticks), the bytes the process read
// and wrote (/proc/PID/io), whether the output (PATH or its part file
// PATH.part-*) exists yet and which lines vextrel has written to FILE, its
// standard error, until the process ends. vextrel says nothing while it
// rebuilds, so the phases are told apart from outside:
//
//   convert  from the start to the "Finished" line (the workers convert)
//   rebuild  from there until the output file appears (stages read, areas
//            dissolved, lines joined; with --rebuild all of that comes
//            before the first byte of output)
//   write    from then to the end
//
// Within the rebuild the samples in which the process read less than
// 1 MB/s are counted apart as "compute" (the stages are read by then: the
// area step and the joins). A thread is busy in an interval in which it
// ran at least half of it. One line per phase goes to standard output:
//
//   phase=rebuild wall=S cpu=S cores=C busy2=F threads=N
//
// cores = cpu / wall; busy2 = the share of the phase's wall time in which
// at least two threads were busy; threads = the most alive at once. With
// --timeline, one row per bucket of the run (about 40 buckets) goes to
// that file.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Sample {
    double t = 0;              // seconds since the start, end of the interval
    double interval = 0;       // seconds
    int alive = 0;             // threads
    std::vector<double> busy;  // seconds of CPU per thread in the interval
    double readBytes = 0;      // in the interval
    double writeBytes = 0;
};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// utime + stime in ticks, or -1 when the thread is gone; 'Z' as a zombie.
long long threadTicks(const std::string& statPath, char* state) {
    const std::string text = slurp(statPath);
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int k = 3; fields >> field; ++k) {
        if (k == 3 && state)
            *state = field[0];
        if (k == 14)
            utime = std::atoll(field.c_str());
        if (k == 15) {
            stime = std::atoll(field.c_str());
            break;
        }
    }
    return utime + stime;
}

std::vector<std::string> threads(int pid) {
    std::vector<std::string> out;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                out.push_back(dir + "/" + e->d_name + "/stat");
        closedir(d);
    }
    return out;
}

void ioBytes(int pid, double& read, double& written) {
    std::istringstream in(slurp("/proc/" + std::to_string(pid) + "/io"));
    std::string key;
    double value;
    while (in >> key >> value) {
        if (key == "rchar:")
            read = value;
        if (key == "wchar:")
            written = value;
    }
}

bool outputExists(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        return true;
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".part-";
    bool found = false;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0)
                found = true;
        closedir(d);
    }
    return found;
}

int childOf(int pid) {
    const std::string text = slurp("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    return std::atoi(text.c_str());
}

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: cpu_timeline --pid PID --stderr FILE --output PATH [--interval-ms N] "
                         "[--timeline FILE]\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    int pid = 0, intervalMs = 100;
    std::string stderrPath, outputPath, timelinePath;
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        if (i + 1 >= argc)
            usage();
        const char* value = argv[++i];
        if (opt == "--pid")
            pid = std::atoi(value);
        else if (opt == "--stderr")
            stderrPath = value;
        else if (opt == "--output")
            outputPath = value;
        else if (opt == "--interval-ms")
            intervalMs = std::atoi(value);
        else if (opt == "--timeline")
            timelinePath = value;
        else
            usage();
    }
    if (pid <= 0 || stderrPath.empty() || outputPath.empty() || intervalMs < 10)
        usage();

    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    auto now = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    const double tick = 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK));

    // Follow /usr/bin/time (or a shell) down to vextrel, once it runs.
    auto commOf = [](int p) { return slurp("/proc/" + std::to_string(p) + "/comm"); };
    for (int p = pid;;) {
        if (access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0)
            return 1;
        if (commOf(p) == "vextrel\n") {
            pid = p;
            break;
        }
        const int child = childOf(p);
        if (child != 0)
            p = child;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    std::vector<Sample> samples;
    std::map<std::string, long long> last;  // ticks per thread
    double lastRead = 0, lastWritten = 0, lastT = now();
    ioBytes(pid, lastRead, lastWritten);
    double finishedAt = -1, outputAt = -1;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
        Sample s;
        bool ended = true;
        for (const std::string& path : threads(pid)) {
            char state = '?';
            const long long ticks = threadTicks(path, &state);
            if (ticks < 0)
                continue;
            if (state != 'Z')
                ended = false;
            auto found = last.find(path);
            const long long before = found == last.end() ? 0 : found->second;
            last[path] = ticks;
            s.busy.push_back(static_cast<double>(ticks - before) * tick);
            ++s.alive;
        }
        s.t = now();
        s.interval = s.t - lastT;
        lastT = s.t;
        double read = lastRead, written = lastWritten;
        ioBytes(pid, read, written);
        s.readBytes = read - lastRead;
        s.writeBytes = written - lastWritten;
        lastRead = read;
        lastWritten = written;
        if (finishedAt < 0 && slurp(stderrPath).find("\nFinished ") != std::string::npos)
            finishedAt = s.t;
        if (outputAt < 0 && outputExists(outputPath))
            outputAt = s.t;
        if (ended)
            break;
        samples.push_back(std::move(s));
    }
    const double end = samples.empty() ? now() : samples.back().t;
    if (finishedAt < 0)
        finishedAt = end;
    if (outputAt < 0 || outputAt < finishedAt)
        outputAt = std::max(finishedAt, outputAt < 0 ? end : outputAt);

    auto phaseOf = [&](const Sample& s) {
        return s.t <= finishedAt ? "convert" : s.t <= outputAt ? "rebuild" : "write";
    };
    struct Sum {
        double wall = 0, cpu = 0, busy2 = 0;
        int threads = 0;
    };
    std::map<std::string, Sum> sums;
    for (const Sample& s : samples) {
        int busy = 0;
        double cpu = 0;
        for (double b : s.busy) {
            cpu += b;
            busy += b >= 0.5 * s.interval;
        }
        std::vector<std::string> phases = {phaseOf(s)};
        if (phases[0] == std::string("rebuild") && s.readBytes < 1e6 * s.interval)
            phases.push_back("compute");
        for (const std::string& p : phases) {
            Sum& sum = sums[p];
            sum.wall += s.interval;
            sum.cpu += cpu;
            sum.busy2 += busy >= 2 ? s.interval : 0;
            sum.threads = std::max(sum.threads, s.alive);
        }
    }
    for (const char* p : {"convert", "rebuild", "compute", "write"}) {
        const Sum& sum = sums[p];
        std::printf("phase=%s wall=%.2f cpu=%.2f cores=%.2f busy2=%.2f threads=%d\n", p, sum.wall, sum.cpu,
                    sum.wall > 0 ? sum.cpu / sum.wall : 0.0, sum.wall > 0 ? sum.busy2 / sum.wall : 0.0,
                    sum.threads);
    }

    if (!timelinePath.empty()) {
        FILE* out = std::fopen(timelinePath.c_str(), "w");
        if (!out)
            return 1;
        std::fprintf(out, "%7s %7s  %-8s %7s %7s %6s %9s %9s\n", "from s", "to s", "phase", "threads", "busy",
                     "cores", "read MB/s", "write MB/s");
        const double width = std::max(0.5, end / 40);
        size_t k = 0;
        for (double from = 0; k < samples.size(); from += width) {
            Sum sum;
            double busy = 0, read = 0, written = 0;
            std::string phase;
            for (; k < samples.size() && samples[k].t <= from + width; ++k) {
                const Sample& s = samples[k];
                sum.wall += s.interval;
                for (double b : s.busy) {
                    sum.cpu += b;
                    busy += (b >= 0.5 * s.interval) * s.interval;
                }
                sum.threads = std::max(sum.threads, s.alive);
                read += s.readBytes;
                written += s.writeBytes;
                phase = phaseOf(s);
            }
            if (sum.wall <= 0)
                continue;
            std::fprintf(out, "%7.1f %7.1f  %-8s %7d %7.2f %6.2f %9.1f %9.1f\n", from, from + width, phase.c_str(),
                         sum.threads, busy / sum.wall, sum.cpu / sum.wall, read / 1e6 / sum.wall,
                         written / 1e6 / sum.wall);
        }
        std::fclose(out);
    }
    return 0;
}
