#pragma once

// GEOS through its C API: a context per user, geometries, prepared
// geometries and trees owned by handles that free them with that context.

#include <memory>
#include <stdexcept>
#include <string>

#include <geos_c.h>

namespace vector_export {

// What a GEOS call throws when it fails on its input (a topology error, a
// geometry it cannot handle), with the message "GEOS: <step>: <reason>".
// The area rebuild catches it to try one group another way; anywhere else
// it ends the run like any other error.
struct GeosError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One GEOS context with its own error slot, so that threads that each hold
// one never share state. Not movable: GEOS keeps a pointer to it.
class GeosContext {
public:
    GeosContext();
    ~GeosContext();
    GeosContext(const GeosContext&) = delete;
    GeosContext& operator=(const GeosContext&) = delete;

    GEOSContextHandle_t get() const { return handle; }
    // Throws GeosError with what the call reported, naming the step, or
    // Interrupted when GEOS stopped for a signal.
    [[noreturn]] void fail(const std::string& step) const;

private:
    static void keepError(const char* message, void* context);

    GEOSContextHandle_t handle;
    std::string lastError;
};

struct GeometryRelease {
    GEOSContextHandle_t context;
    void operator()(GEOSGeometry* geometry) const { GEOSGeom_destroy_r(context, geometry); }
};
using Geometry = std::unique_ptr<GEOSGeometry, GeometryRelease>;

struct PreparedRelease {
    GEOSContextHandle_t context;
    void operator()(const GEOSPreparedGeometry* prepared) const { GEOSPreparedGeom_destroy_r(context, prepared); }
};
using PreparedGeometry = std::unique_ptr<const GEOSPreparedGeometry, PreparedRelease>;

struct TreeRelease {
    GEOSContextHandle_t context;
    void operator()(GEOSSTRtree* tree) const { GEOSSTRtree_destroy_r(context, tree); }
};
using Tree = std::unique_ptr<GEOSSTRtree, TreeRelease>;

// Takes ownership of what a GEOS call returned; a null result fails with
// the context's message for `step`.
Geometry own(const GeosContext& geos, GEOSGeometry* geometry, const char* step);

} // namespace vector_export
