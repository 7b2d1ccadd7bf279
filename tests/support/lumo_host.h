#pragma once

// A host for whole-player tests: every one of the 43 callbacks filled with a
// recorder (memory, asserts and prints as LumoTestHost keeps them), movie
// blocks served by file name (at once from pfnLoadAnimation, or later on
// request) in read-only pages so a write into a delivered block faults, and
// the saved-input bytes, screen grabs and attached movies kept. The player
// is started with LumoAllocatorInit and LumoInit and stopped in reverse
// order; host memory must be empty after the stop.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "lumo/lumocontainers.h"
#include "tests/support/lumo_test_player.h"
#include "tools/lumoasm/movieimagebuilder.h"

namespace test {

class LumoHost : public LumoTestHost {
public:
    explicit LumoHost(const LumoInitParms* parms = nullptr, bool start = true);
    ~LumoHost();

    void Start(const LumoInitParms* parms = nullptr);
    void Stop();

    // Blocks delivered for the file name; its handle is its serving number (from 1).
    void Serve(const std::string& name, const lumoasm::MovieImage& movie);
    // Serves the movie under the name, loads it into _level0 and runs its
    // first frame; the records of the load are cleared.
    void ShowOnLevel0(const std::string& name, const lumoasm::MovieImage& movie);
    // Delivers the requests kept while deliverAtOnce was off; returns how many.
    int32_t DeliverPending();
    // The calls of the movie, resource and stage callbacks, in order, such as
    // "LoadAnimation menu", "FreeConstantTable 1", "LoadRenderingUnit 1 2",
    // "BindTexture 1 3 #", "FreeAnimation 1", "MovieLoaded menu _level0".
    std::vector<std::string> calls;
    // Calls whose text starts with the prefix.
    std::vector<std::string> CallsOf(const std::string& prefix) const;

    bool deliverAtOnce = true;
    // The game's text strings: handles from 100 up, each request recorded as
    // "AllocateString <text> <font or -> <colour hex> <update flags> <previous>",
    // the field made textWidth wide when that is 0 or more.
    float textWidth = -1.0f;
    int32_t maxScroll = 1;
    uintptr_t nextString = 100;
    // What pfnCustomControlQuery answers.
    bool customControlWantsText = false;
    std::vector<uint8_t> savedInputs;
    std::vector<std::string> grabs;
    std::vector<std::vector<uint8_t>> customEvents;

    struct Served {
        uint32_t handle = 0;
        uint8_t* image = nullptr;
        uint32_t imageSize = 0;
        uint8_t* constants = nullptr;
        uint32_t constantSize = 0;
    };
    std::map<std::string, Served> served;
    std::vector<std::pair<std::string, LumoFilePtr>> pending;

private:
    bool m_started = false;
};

}  // namespace test
