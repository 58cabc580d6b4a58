/*
 * Hands out a rising request number per object under one mutex; only the number handed out last
 * for that object counts as latest.
 */
#include "Beadline/LatestRequests.h"

namespace Kavro {

u64 LatestRequests::next(const UUID& object) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return ++m_latest[object];
}

bool LatestRequests::isLatest(const UUID& object, u64 request) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_latest.find(object);
    return found != m_latest.end() && found->second == request;
}

}  // namespace Kavro
