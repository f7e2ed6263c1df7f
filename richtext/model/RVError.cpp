/*
 * Gives the document code one place that throws ERaveDoveError.
 */
#include "richtext/model/RVError.h"

namespace brimlow {

void RaiseRVError(const char* message) { throw ERaveDoveError(message); }

} // namespace brimlow
