#include "vector/rebuild/geos.hpp"

#include <new>

#include "vector/common/interrupt.hpp"

namespace vector_export {

namespace {

// GEOS calls this at points inside its long operations (a union of many
// polygons may take minutes) where it can stop cleanly; once a signal has
// arrived, it asks GEOS to stop there, and the call fails.
void stopOnSignal()
{
    if (interruptSignal() != 0) GEOS_interruptRequest();
}

} // namespace

GeosContext::GeosContext() : handle(GEOS_init_r())
{
    static const bool registered = (GEOS_interruptRegisterCallback(&stopOnSignal), true);
    (void)registered;
    if (!handle) throw std::bad_alloc();
    GEOSContext_setErrorMessageHandler_r(handle, &GeosContext::keepError, this);
}

GeosContext::~GeosContext() { GEOS_finish_r(handle); }

void GeosContext::keepError(const char* message, void* context)
{
    static_cast<GeosContext*>(context)->lastError = message ? message : "";
}

void GeosContext::fail(const std::string& step) const
{
    // A call GEOS stopped for a signal.
    checkInterrupt();
    // GEOS catches what its C++ core throws and passes on only the text:
    // an allocation that failed is no fault of the geometry, and no other
    // way of making it valid would fare better.
    if (lastError == "std::bad_alloc") throw std::bad_alloc();
    throw GeosError("GEOS: " + step + ": " + (lastError.empty() ? "failed" : lastError));
}

Geometry own(const GeosContext& geos, GEOSGeometry* geometry, const char* step)
{
    if (!geometry) geos.fail(step);
    return Geometry(geometry, GeometryRelease{geos.get()});
}

} // namespace vector_export
