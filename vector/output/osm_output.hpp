#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "vector/common/output_format.hpp"

namespace vector_export {

// The generator every OSM file of the merge names, in any format.
extern const char* const osmGenerator;

// An id moved by a stage's offset, with defined arithmetic even for an id
// that a damaged stage made huge.
inline int64_t shifted(int64_t id, int64_t offset) { return int64_t(uint64_t(id) + uint64_t(offset)); }

// One member of a relation: a node, way or relation id and the member's role.
struct RelationMember {
    enum class Type { node, way, relation };
    Type type;
    int64_t ref;
    std::string role;
};

// Where the merge puts the elements of the OSM file, in file order: the
// nodes, then the ways, then the relations. Tags and way references come as the XML text the
// staging tables keep (makeTags, Store::way).
class OsmOutput {
public:
    virtual ~OsmOutput() = default;

    // A node at E7 coordinates.
    virtual void node(int64_t id, int32_t lat, int32_t lon, std::string_view tags) = 0;
    // A way whose references are still to be moved by `refOffset`.
    virtual void way(int64_t id, std::string_view refs, int64_t refOffset, std::string_view tags) = 0;
    // A relation; its member ids are final.
    virtual void relation(int64_t id, const std::vector<RelationMember>& members, std::string_view tags) = 0;
    // An output for the elements after some point, which another thread may
    // fill while this one takes the elements before it. That thread calls
    // the part's endPart() when it is done with it. The part's close(),
    // called on this thread after its own elements, appends what the part
    // holds to this output, as far as it is written already, and returns
    // once the part has ended and all of it is in. Null when the output
    // takes its elements in one stream only.
    virtual std::unique_ptr<OsmOutput> part() { return nullptr; }
    // Called on a part by the thread that fills it, last: `complete` when
    // its last element is in (the part then finishes its file and may fail
    // doing so), else when that thread gave up on an error. Either way it
    // lets close() go on.
    virtual void endPart(bool /*complete*/) {}
    // Finishes the file; fails when any of it could not be written. An
    // output destroyed without close() leaves an unfinished file, which the
    // caller removes.
    virtual void close() = 0;
};

// Helpers of the outputs.

// What two threads share when one waits for the other's work: how much of
// it is done (a part's bytes in its file, the ways whose nodes have ids), a
// count that only grows, and whether it has ended.
class PartProgress {
public:
    struct State {
        uint64_t done = 0;
        bool ended = false;
    };

    // The worker: `count` more are done.
    void publish(uint64_t count);
    // The worker: nothing more comes. Never throws.
    void end() noexcept;
    // Waits until more than `seen` are done or the worker has ended, or
    // `timeout` has passed (so that the caller can look for an interrupt),
    // and tells which.
    State wait(uint64_t seen, std::chrono::milliseconds timeout);

    // Ends the progress when it leaves its scope, whichever way: a reader
    // waiting on a part that failed half-way is not kept waiting.
    struct Ending {
        PartProgress& progress;
        ~Ending() { progress.end(); }
    };

private:
    std::mutex lock;
    std::condition_variable changed;
    State state;
};

// Fills a part of an output on a thread of its own: fill(part), then the
// part's endPart(), told whether fill ended well. finish(), on the thread of
// the output after its own elements, appends the part (its close()), waits
// for the thread and throws what fill threw. Destroyed before finish(), as
// when the output's own writing failed, it waits for the thread.
class PartFiller {
public:
    PartFiller(std::unique_ptr<OsmOutput> part, std::function<void(OsmOutput&)> fill);
    ~PartFiller();
    PartFiller(const PartFiller&) = delete;
    PartFiller& operator=(const PartFiller&) = delete;

    void finish();

private:
    std::unique_ptr<OsmOutput> part;
    std::exception_ptr error;
    std::thread thread;
};

// Ends the merge with "Failed writing merged OSM", the write to `path`
// having failed; when `path` is standard output and its reader has closed
// the pipe, with "Failed writing merged OSM: standard output closed".
[[noreturn]] void failWriting(const std::string& path);

// Runs `write`, a call into osmium that writes to the file at `path`:
// whatever it throws (a full disk, an I/O error, a closed pipe) becomes
// failWriting's message. Running out of memory stays what it is.
template <typename Write>
void writeOrFail(const std::string& path, Write write)
{
    try {
        write();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        failWriting(path);
    }
}

// Creates an empty temporary file for a part of the file at `path`, beside
// it (temporaryBase), and returns `open(partPath)`, the part on it; fails
// with "Cannot open " and the name pattern. When `open` fails, the file is
// removed again.
std::unique_ptr<OsmOutput> openPart(const std::string& path,
                                    const std::function<std::unique_ptr<OsmOutput>(const std::string&)>& open);

// Whether the ids of each kind will ascend through the file. Asked only by
// an output whose file says so (PBF's header), since finding out costs a
// look into every stage.
using IdsAscend = std::function<bool()>;

// A box in E7 degrees, as a file's header names it.
struct Bounds {
    int32_t minLat = 0;
    int32_t minLon = 0;
    int32_t maxLat = 0;
    int32_t maxLon = 0;
};

// The box the header of a file names: in every PBF header, and in the XML
// as a <bounds> element after the <osm> line when `inXml` (the merge's XML
// keeps the two lines it has always begun with). No box, no bounds.
struct HeaderBounds {
    std::optional<Bounds> box;
    bool inXml = false;
};

// Creates (or truncates) the file at `path`, or takes standard output for
// "-", and opens an output of `format` on it; fails with "Cannot open " and
// the path.
std::unique_ptr<OsmOutput> openOsmOutput(const std::string& path, OutputFormat format, const IdsAscend& idsAscend,
                                         const HeaderBounds& bounds = {});

// Opens the output file, lets `write` fill it and closes it. When anything
// fails once the file is open, the file is removed: a merge that stops half
// way leaves no file a user could take for the whole map. (What went to
// standard output is the reader's; it sees the run fail.)
void writeOsmFile(const std::string& path, OutputFormat format, const IdsAscend& idsAscend,
                  const HeaderBounds& bounds, const std::function<void(OsmOutput&)>& write);

} // namespace vector_export
