#pragma once

// The program as it runs, on its own copy of the sample data, for the
// benchmarks of whole frames: started from launch words, driven one frame
// at a time with pad 0 in, and measured as a steady frame (its CPU time and
// the global heap's requests per frame, where every new and engine
// allocation of the program goes). Stopped and the copy removed at the end.
//
// Main thread only, one at a time: the program starts once per process
// unless stopped first, so a case makes one and a fixed count of frames
// keeps the benchmark library from calling the case twice.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "framework/core/memory/globalheapallocator.h"
#include "main/program.h"
#include "platform/input/padscript.h"
#include "platform/input/pads.h"
#include "system/launchsettings.h"
#include "tests/main/sampleroot.h"

namespace bench {

class SampleProgram {
public:
    // `words` are the launch words after the program's name.
    explicit SampleProgram(std::initializer_list<const char*> words) : root_("halden-frame-bench") {
        words_.push_back("tovu_halden");
        words_.insert(words_.end(), words.begin(), words.end());
        ParseLaunchSettings(static_cast<int>(words_.size()), words_.data(), &settings_);
        platform::input::InsertPad(0);
        started_ = ProgramStart(settings_);
    }
    ~SampleProgram() {
        if (started_) ProgramStop();
        platform::input::ResetPads();
    }
    SampleProgram(const SampleProgram&) = delete;
    SampleProgram& operator=(const SampleProgram&) = delete;

    bool Started() const { return started_; }
    bool Running() const { return running_; }

    bool Frame() { return running_ = running_ && ProgramFrame(); }
    void Frames(int count) {
        for (int f = 0; f < count; ++f) Frame();
    }
    // Frames until `done` holds, at most `frames`; whether it holds.
    bool FramesUntil(const std::function<bool()>& done, int frames) {
        for (int f = 0; f < frames && Frame() && !done(); ++f) {
        }
        return done();
    }
    // Held for one frame, then released for one.
    bool Press(uint16_t buttons, uint32_t analog = platform::input::kAnalogCount) {
        platform::input::PadState down;
        down.buttons = buttons;
        if (analog < platform::input::kAnalogCount) down.analog[analog] = 255;
        platform::input::SetPadState(0, down);
        Frame();
        platform::input::SetPadState(0, {});
        return Frame();
    }
    // Plays a pad script of the data root from its first poll on; false
    // (with the reason in `why`) when it will not read.
    bool PlayPadScript(const char* path, std::string* why) {
        std::string text;
        if (!ReadText(path, &text)) {
            *why = std::string(path) + " will not read";
            return false;
        }
        std::vector<platform::input::PadScriptLine> lines;
        if (!platform::input::ParsePadScriptText(path, text.data(), text.size(), &lines, why)) return false;
        platform::input::PlayPadScript(lines);
        return true;
    }

    // Times the state's frames after `settle` frames, with the heap's
    // requests per timed frame; a case sets its iterations.
    void Measure(benchmark::State& state, int settle) {
        Frames(settle);
        const uint64_t before = GlobalHeapAllocator::RequestCount();
        for (auto _ : state) Frame();
        const uint64_t requests = GlobalHeapAllocator::RequestCount() - before;
        if (!running_) state.SkipWithError("a main loop asked to quit");
        state.counters["allocs/frame"] = static_cast<double>(requests) / static_cast<double>(state.iterations());
    }

private:
    static bool ReadText(const char* path, std::string* text);

    test::SampleRoot root_;
    std::vector<const char*> words_;
    LaunchSettings settings_;
    bool started_ = false;
    bool running_ = true;
};

inline bool SampleProgram::ReadText(const char* path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace bench
