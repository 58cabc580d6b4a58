/*
 * Reads the system clock as microseconds since its epoch and wraps the count in a Time.
 */
#include "Plintor/Time.h"

namespace Kavro {

Time Time::SystemTime() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return Time(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

}  // namespace Kavro
