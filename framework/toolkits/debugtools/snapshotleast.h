#pragma once

// The screenshot requests: a scale factor (1, 2, 4 or 8; anything else is
// reported and not kept) and a count of pictures asked for at it. They are
// kept for the capture to take up. Main thread only.

#include <cstdint>

namespace TOVU::SNAPSHOT {
// False (with a report) for a factor other than 1, 2, 4 or 8; the old one stays.
bool SetScaleFactor(uint32_t scale);
uint32_t GetScaleFactor();
// Asks for `count` pictures at the current scale factor.
void TakeSnapshots(uint32_t count);
// The pictures asked for so far, and the factor of the last request.
uint32_t GetRequestedSnapshots();
uint32_t GetLastSnapshotScale();
// Back to scale 1 and no request (a new session's state).
void ResetRequests();
}  // namespace TOVU::SNAPSHOT
