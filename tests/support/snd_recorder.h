#pragma once

// A recording double of the sound library calls the music binding makes:
// every call with its arguments and the depth of the sound library's lock at
// that moment, answers scripted per call name, and the records the status
// queries fill. Installs itself through the music library's test hook while
// it lives (one at a time).

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "audio/orvane/pathsnd.h"

namespace test {

struct SndCall {
    std::string name;
    std::vector<int64_t> args;  // pointers are left out; a float volume is x127
    std::string text;           // a file name
    const void* pointer = nullptr;
    int depth = 0;  // lock depth when called
    // "name(arg,arg,\"text\")@depth"
    std::string Str() const;
};

class SndRecorder {
public:
    SndRecorder();
    ~SndRecorder();
    SndRecorder(const SndRecorder&) = delete;
    SndRecorder& operator=(const SndRecorder&) = delete;

    // The next answers of a call, used in order; after them the default.
    void Script(const std::string& name, std::vector<int32_t> answers);
    // Calls by name ("" for all), as Str() texts.
    std::vector<std::string> Trace(const std::string& name = "") const;
    // Names of the calls in order, the lock calls left out.
    std::vector<std::string> Names() const;
    int32_t Answer(const std::string& name, int32_t fallback);
    SndCall& Record(const char* name, std::vector<int64_t> args, std::string text = {}, const void* pointer = nullptr);

    std::vector<SndCall> calls;
    int depth = 0;
    int deepest = 0;
    // What the status queries report.
    std::map<int32_t, SNDSTRMREQUESTSTATUS> requests;  // by request handle; others finished
    SNDSTRMSTATUS stream{};
    uint32_t patchRate = 24000;
    uint32_t patchSamples = 24000;
    // Handles made by the defaults.
    int32_t nextVoice = 0x100;
    int32_t nextBank = 3;
    int32_t nextRequest = 0x2000;

private:
    std::map<std::string, std::deque<int32_t>> m_script;
    const PathSndCalls* m_previous;
};

}  // namespace test
