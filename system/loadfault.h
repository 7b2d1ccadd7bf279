#pragma once

// What keeps a load from finishing: the file and what its loader found
// wrong with it, handed over by the loader itself (a stream's fault, the
// flow file's refusal), so the run's report says why without reading any
// log. Main thread only.

#include <string>

#include "framework/core/streammanager/streammanager.h"

struct LoadFault {
    std::string file;  // empty: nothing failed
    std::string what;

    bool Failed() const { return !file.empty(); }
};

// The fault of the stream `handle` once it failed; none while it loads,
// after it loaded and once it is gone.
inline LoadFault StreamLoadFault(HStream handle) {
    const StreamManager* streams = StreamManager::GetSingletonPtr();
    const Stream* stream = streams != nullptr ? streams->GetStream(handle) : nullptr;
    if (stream == nullptr || stream->GetLoadState() != Stream::STATE_ERROR) return {};
    return {stream->GetName(), stream->GetFault()};
}
