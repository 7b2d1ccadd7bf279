#pragma once

// A started player with its globals, register block and a stage whose levels
// keep members, and helpers that assemble a program, bind it and run it.
// Every program is unbound at the end; the memory counters must then be
// back at their start (after draining the pools and a collection) and no
// assertion may have been recorded unless the test cleared it.

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "lumo/lumoarray.h"
#include "lumo/lumointerpreter.h"
#include "lumo/lumomemstats.h"
#include "lumo/lumoscriptfunction.h"
#include "lumo/lumostring.h"
#include "tests/lumo/lumotestglobals.h"
#include "tools/lumoasm/lumoasm.h"

namespace test {

struct LumoProgram {
    std::vector<uint8_t> image;
    std::vector<uint8_t> constants;
    uint32_t start = 0;
    bool bound = false;
};

class LumoInterpreterTest : public LumoGlobalsTest {
protected:
    LumoInterpreterTest() {
        stage.levelsHaveTables = true;
        LumoScriptFunction::InitRegisterBlock(player.parms.iRegArraySize);
        gLumoActionInterpreter.mConstantPool = LumoConstantPool{};
        LumoSetMovieVersion(6);
        Settle();
        m_baseline = Live();
    }

    ~LumoInterpreterTest() override {
        UnbindAll();
        stage.DestroyClips();
        gLumoActionInterpreter.ClearThrownValue();
        gLumoActionInterpreter.stack.PopNIfAny(gLumoActionInterpreter.stack.GetSize());
        // The built-in method values a program made live until shutdown.
        LumoString::ReleaseStatics();
        LumoArray::ReleaseStatics();
        Settle();
        EXPECT_EQ(Live(), m_baseline) << "values or memory left after the programs";
        EXPECT_EQ(player.AssertTexts(), std::vector<std::string>{});
        LumoScriptFunction::ShutdownRegisterBlock();
        LumoSetMovieVersion(6);
        gpLumoVariableHook = nullptr;
    }

    // Assembles with `build`, binds the result; `bound` says whether it was taken.
    template <typename Build>
    LumoProgram& Assemble(Build build) {
        lumoasm::ConstantFileBuilder pool;
        lumoasm::ActionAssembler a(pool);
        build(a);
        programs.push_back(LumoProgram{a.Finish(), pool.Bytes(), 0, false});
        LumoProgram& p = programs.back();
        p.bound = Bind(p);
        return p;
    }

    // Each program is a movie of its own, numbered from 0, unless the test
    // counts several streams of one movie.
    bool Bind(LumoProgram& p, uint32_t* movieCounter = nullptr) {
        uint32_t own = 0;
        return gLumoActionInterpreter.FixupStream(p.image.data() + p.start, p.image.data(),
                                                   static_cast<uint32_t>(p.image.size()), p.constants.data(),
                                                   static_cast<uint32_t>(p.constants.size()),
                                                   movieCounter ? movieCounter : &own);
    }

    // Runs unbounded in a register frame, as the runtime brackets frame
    // actions. The runtime always runs on a context; a run without one finds
    // no variable outside the run, class names included, so its object
    // literals are undefined: programs that build objects pass a context.
    void Run(LumoProgram& p, LumoValue* context = nullptr) {
        LumoValue** mark = gLumoActionInterpreter.BeginActions();
        gLumoActionInterpreter.RunStream(p.image.data() + p.start, context, -1, nullptr);
        gLumoActionInterpreter.EndActions("test", mark);
    }

    // Runs bounded over the whole program (or its first `length` bytes) and
    // describes the value it leaves.
    std::string Result(LumoProgram& p, LumoValue* context = nullptr, int32_t length = -1) {
        LumoValue** mark = gLumoActionInterpreter.BeginActions();
        gLumoActionInterpreter.RunStream(p.image.data() + p.start, context,
                                         length >= 0 ? length : static_cast<int32_t>(p.image.size()), nullptr);
        std::string text = "<none>";
        if (gLumoActionInterpreter.stack.GetSize() > 0) {
            text = Describe(gLumoActionInterpreter.stack.Top());
            gLumoActionInterpreter.stack.PopN(gLumoActionInterpreter.stack.GetSize());
        }
        gLumoActionInterpreter.EndActions("test", mark);
        return text;
    }

    // "Kind:text", or "undefined".
    static std::string Describe(LumoValue* value) {
        if (!value) return "<null>";
        if (value->isUndefined()) return "undefined";
        if (value->isFloat()) {
            char number[32];
            std::snprintf(number, sizeof number, "Float:%g", value->ToFloat());
            return number;
        }
        ZuString text;
        value->ToText(&text);
        return std::string(LumoGetTypeName(value)) + ":" + text.c_str();
    }

    void UnbindAll() {
        uint32_t unbindCounter = 0;
        for (LumoProgram& p : programs)
            if (p.bound) {
                gLumoActionInterpreter.UnfixupStream(p.image.data() + p.start, p.image.data(), &unbindCounter);
                p.bound = false;
            }
        gLumoActionInterpreter.mConstantPool = LumoConstantPool{};
    }

    static void Settle() {
        if (gpReleaseAtEndVector) gpReleaseAtEndVector->ReleaseAll();
        LumoGC::Sweep();
        DrainBooleanPool();
        DrainIntegerPool();
        DrainFloatPool();
        DrainStringPool();
    }

    // Live counts and bytes of both heaps.
    static std::vector<int64_t> Live() {
        const LumoMemStats& s = gLumoMemStats;
        return {int64_t(s.mnAllocs) - s.mnFrees, int64_t(s.mnAllocBytes) - s.mnFreeBytes,
                int64_t(s.mnGCAllocs) - s.mnGCFrees, int64_t(s.mnGCAllocBytes) - s.mnGCFreeBytes};
    }

    // For fixtures that keep storage of the globals for the player's life.
    void Rebaseline() {
        Settle();
        m_baseline = Live();
    }

    std::deque<LumoProgram> programs;
    uint32_t counter = 0;
    // Set by tests that watch the undefined-variable callback.
    static inline std::vector<std::string>* gpLumoVariableHook = nullptr;

private:
    std::vector<int64_t> m_baseline;
};

}  // namespace test
