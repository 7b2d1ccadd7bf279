#pragma once

// Small UI movies for the road tests, compiled by the project's own movie
// compiler and carried as "UIX" assets of a stream: the "base" movie that
// ticks the layer, movies that report their load, and the lines the movies
// traced.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/guid.h"
#include "tools/lumoc/lumoc.h"
#include "tools/lumoc/uixasset.h"
#include "tools/streamwriter/assetchunkwriter.h"

namespace test {

// The base movie ticks the layer on each of its two frames and loops.
inline const char kBaseMovie[] = R"(movie 64 64
title base
frame
  action
    Push i:0 s:"system"
    GetVariable
    Push s:"Tick"
    CallMethod
    Pop
  end
end
frame
  action
    Push i:0 s:"system"
    GetVariable
    Push s:"Tick"
    CallMethod
    Pop
  end
end
)";

// A one-frame movie that runs `actions`, reports its load and stops.
inline std::string LoadReportingMovie(const std::string& title, const std::string& actions) {
    return "movie 64 64\ntitle " + title + "\nframe\n  action\n" + actions +
           "    PushThis\n    TargetPath\n    Push i:1 s:\"system\"\n    GetVariable\n"
           "    Push s:\"LoadComplete\"\n    CallMethod\n    Pop\n    Stop\n  end\nend\n";
}

inline std::vector<uint8_t> CompileMovie(const std::string& source, const char* name) {
    std::vector<uint8_t> container;
    std::string error;
    EXPECT_TRUE(lumoc::Compile(source, name, &container, &error)) << error;
    return container;
}

inline AssetChunkFields UixAsset(const char* name, uint32_t n) { return lumoc::UixAsset(name, Guid(0x51, 0, 0, n)); }

// The "LumoTrace: " lines of the output, "|"-terminated; the output is cleared.
inline std::string TakeTraced(std::string* output) {
    std::string traced;
    size_t at = 0;
    while ((at = output->find("LumoTrace: ", at)) != std::string::npos) {
        const size_t end = output->find('\n', at);
        traced += output->substr(at + 11, end - at - 11) + "|";
        at = end;
    }
    output->clear();
    return traced;
}

}  // namespace test
