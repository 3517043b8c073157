/*
 * Ties a GEOS context handle to the lifetime of an object and turns null results into failures
 * carrying the last GEOS message.
 */
#include "vector/geos.hpp"

#include <new>

#include "vector/fail.hpp"

namespace vector_export {

GeosContext::GeosContext() : handle(GEOS_init_r())
{
    if (!handle) throw std::bad_alloc();
    // GEOS keeps this pointer for the callback, so the object must stay at its address while the
    // handle is used.
    GEOSContext_setErrorMessageHandler_r(handle, &GeosContext::keepError, this);
}

GeosContext::~GeosContext() { GEOS_finish_r(handle); }

void GeosContext::keepError(const char* message, void* context)
{
    static_cast<GeosContext*>(context)->lastError = message ? message : "";
}

void GeosContext::fail(const std::string& step) const
{
    vector_export::fail("GEOS: " + step + ": " + (lastError.empty() ? "failed" : lastError));
}

Geometry own(const GeosContext& geos, GEOSGeometry* geometry, const char* step)
{
    if (!geometry) geos.fail(step);
    return Geometry(geometry, GeometryRelease{geos.get()});
}

} // namespace vector_export
