#pragma once

// The time slicer shares the rest of the current video frame among the
// background jobs that can spread their work over frames (above all the
// stream manager's hand-out of loaded chunks). Once per render poll it
// measures the processor cycles left until the next frame boundary of a
// 59.94 Hz display, keeps 1 % of a frame in reserve and calls each client
// with an equal share of the rest. One instance, created first by main-loop
// initialisation and destroyed last by its shutdown. Main thread only.
//
// Cycles are the low 32 bits of the virtual cycle counter; differences are
// taken modulo 2^32.

#include <cstdint>

#include "common/array.h"
#include "common/functor.h"
#include "common/singleton.h"

namespace TOVU::Framework {

class TimeSlicer : public Singleton<TimeSlicer> {
public:
    // Called with its budget in cycles. Two clients are the same client when
    // they call the same plain function, or the same method of one object.
    typedef UnaryFunctor<void, uint32_t> Client;

    enum : uint32_t { MAX_CLIENTS = 8 };
    // 733,333,312 cycles a second over 59.94 frames, truncated.
    static const uint32_t CYCLES_PER_FRAME;
    // 1 % of a frame, truncated.
    static const uint32_t RESERVE_CYCLES;

    // Marks the frame as starting now.
    TimeSlicer();
    ~TimeSlicer() override = default;

    // Adds the client unless it is registered already. A ninth client asserts
    // "m_clientArr.Size() < m_clientArr.MaxSize()" and is not added.
    void RegisterClient(const Client& client);
    // Removes the client, the later ones moving down in order. One that is not
    // registered is a fatal error and changes nothing.
    void DeRegisterClient(const Client& client);
    // Calls every client, in registration order, with the budget (the cycles
    // left less the reserve, or 0) divided by the number of clients.
    void Update();
    // The camera's raster was shown: the frame starts now.
    void MarkFrame();
    // Cycles left to the next frame boundary counted from the mark (past a
    // whole frame, to the next multiple of a frame after it).
    uint32_t GetRemainingCycles() const;

private:
    int32_t Find(const Client& client) const;

    StaticArray<Client, MAX_CLIENTS> m_clientArr;
    uint32_t m_frameMark;
};

}  // namespace TOVU::Framework
