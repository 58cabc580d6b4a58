#pragma once

#include <mutex>
#include <unordered_map>

#include "Beadline/BeadlineExport.h"
#include "Plintor/UUID.h"

namespace Kavro {

// Numbers the requests made for each object (a print preview): only the latest request of an
// object counts, so work that ends out of order can tell whether it still may change the
// object. Kept in memory only; safe from any thread.
class BEADLINE_EXPORT LatestRequests {
public:
    // A new request for the object; it is the latest from now on.
    u64 next(const UUID& object);
    // Whether `request` is still the latest for the object.
    bool isLatest(const UUID& object, u64 request) const;

private:
    mutable std::mutex m_mutex;
    std::unordered_map<UUID, u64> m_latest;
};

}  // namespace Kavro
