// The component interpreter at P = 20 ms: one component at a time, its
// result routed to a sink word and read after every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/audio/snd/sndvelmfixture.h"
#include "tools/audiowriter/bankwriter.h"

namespace {

using test::ModuleBankWriter;
using test::Words;

int32_t F(float f) {
    int32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> bytes) { return bytes; }

class SndVelmRunTest : public test::SndVelmTest {
protected:
    // Builds a class whose program runs component `type` on `block` and
    // routes its result to a sink word; creates the game's instance.
    SNDVELMINSTANCE* Start(uint8_t type, std::vector<uint8_t> block,
                           const std::function<void(ModuleBankWriter&, ModuleBankWriter::Class&, uint32_t)>& more = {}) {
        ModuleBankWriter::Class cls(test::kJetpack);
        owner = cls.Owner();
        at = cls.Block(std::move(block));
        sink = cls.Block(Words({0x5A5A5A5A}));
        ModuleBankWriter writer;
        if (more) more(writer, cls, at);
        cls.Step(type, at, {{ModuleBankWriter::kResult, sink}});
        writer.Add(std::move(cls));
        if (Add(writer) < 1) return nullptr;
        EXPECT_EQ(Kori::Class::CreateInstance(&jetpack, nullptr, &game), 0);
        return SNDVELMI_firstinstance();
    }
    void TearDown() override {
        if (game != nullptr) Kori::Class::Release(game);
        test::SndVelmTest::TearDown();
    }
    // Results of `runs` runs; `before` may set inputs ahead of each run.
    std::vector<int32_t> Run(SNDVELMINSTANCE* instance, int runs,
                             const std::function<void(SNDVELMINSTANCE*, int)>& before = {}) {
        std::vector<int32_t> results;
        for (int r = 0; r < runs; ++r) {
            if (before) before(instance, r);
            Update();
            results.push_back(Word(instance, sink));
        }
        return results;
    }
    // Releases the game's instance and removes the bank, for the next case.
    void Finish() {
        Kori::Class::Release(game);
        game = nullptr;
        SNDVELM_removemodulebank(SNDVELMI_firstbank()->handle);
    }
    int32_t In(int32_t offset) const { return static_cast<int32_t>(at) + offset; }

    Kori::Class* game = nullptr;
    uint32_t owner = 0, at = 0, sink = 0;
};

TEST_F(SndVelmRunTest, AProgramOfTheEndByteAloneDoesNothing) {
    ModuleBankWriter::Class cls(test::kJetpack);
    cls.Owner();
    const uint32_t block = cls.Block(Words({1, 2, 3}));
    ModuleBankWriter writer;
    writer.Add(std::move(cls));
    ASSERT_EQ(Add(writer), 1);
    ASSERT_EQ(Kori::Class::CreateInstance(&jetpack, nullptr, &game), 0);
    SNDVELMINSTANCE* instance = SNDVELMI_firstinstance();
    const std::vector<uint8_t> before(instance->data, instance->data + instance->size);
    Update(3);
    EXPECT_EQ(std::vector<uint8_t>(instance->data, instance->data + instance->size), before);
    EXPECT_EQ(Word(instance, block + 4), 2);
}

TEST_F(SndVelmRunTest, ArithmeticAndSelectionComponents) {
    struct Case {
        uint8_t type;
        std::vector<int32_t> block;
        int32_t result;
    };
    const Case cases[] = {
        {23, {5, 7}, -2},
        {24, {INT_MAX, 2}, -2},
        {25, {7, -2}, -3},
        {25, {7, 0}, 0},
        {25, {INT_MIN, -1}, INT_MIN},
        {26, {7, -2}, 1},
        {26, {-7, 0}, 0},
        {26, {INT_MIN, -1}, 0},
        {19, {3, 5, -2, 9}, -2},
        {20, {3, 5, -2, 9}, 9},
        {21, {2, F(0.5f), 3, 5}, 8},  // 7.5 rounds to even
        {22, {2, INT_MAX, 1}, INT_MIN},
        {30, {2, 10, 7, 8}, 10},
        {31, {0, 3, 5}, 0},
        {32, {100, 20, 6}, 100},
        {33, {4, -4}, -4},
        {34, {4, -4}, 4},
        {35, {F(0.25f), 3, 6}, 4},  // 4.5 rounds to even
        {36, {4, -9}, -5},
        {17, {3, 2, 10, 20, 30}, 20},
        {17, {3, 4, 10, 20, 30}, 0},
        {13, {2, 0, 5}, 1},
        {13, {2, 0, 0}, 0},
        {7, {42, 0, 0, 1}, 42},  // a range of 0 gives the base
        {7, {42, 5, 9, 0}, 9},   // not triggered: the value
    };
    for (const Case& c : cases) {
        SNDVELMINSTANCE* instance = Start(c.type, Words(c.block));
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(Run(instance, 1)[0], c.result) << int(c.type) << " " << c.block[0] << " " << c.block[1];
        Finish();
    }
}

TEST_F(SndVelmRunTest, WrappingCounter) {
    // min 0, max 3, current 0, step 1, enable 1, input -1
    SNDVELMINSTANCE* instance = Start(6, Words({0, 3, 0, 1, 1, -1}));
    EXPECT_EQ(Run(instance, 5), (std::vector<int32_t>{1, 2, 3, 0, 1}));
    SetWord(instance, In(20), 2);
    EXPECT_EQ(Run(instance, 1)[0], 2);
    EXPECT_EQ(Word(instance, In(8)), 1) << "an input inside the range leaves the count";
}

TEST_F(SndVelmRunTest, ShuffleYieldsEveryElementOncePerPassNeverRepeatingAcrossPasses) {
    // trigger at +20, u8 elements 7, 8, 9, base 100
    SNDVELMINSTANCE* instance =
        Start(8, Bytes({20, 0, 1, 0, 100, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 7, 8, 9, 0, 1, 0, 0, 0}));
    const std::vector<int32_t> picks = Run(instance, 30);
    for (size_t pass = 0; pass < 10; ++pass) {
        std::set<int32_t> seen(picks.begin() + static_cast<ptrdiff_t>(3 * pass),
                               picks.begin() + static_cast<ptrdiff_t>(3 * pass + 3));
        EXPECT_EQ(seen, (std::set<int32_t>{107, 108, 109})) << pass;
        if (pass > 0) {
            EXPECT_NE(picks[3 * pass], picks[3 * pass - 1]) << pass;
        }
    }
}

TEST_F(SndVelmRunTest, AShuffleWithoutCandidatesTakesTheElementAtItsPosition) {
    // one element, wrapped: no candidates
    SNDVELMINSTANCE* instance =
        Start(8, Bytes({20, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(Run(instance, 3), (std::vector<int32_t>{5, 5, 5}));
}

TEST_F(SndVelmRunTest, EnvelopeRunsItsSegmentThenFallsToZero) {
    // control word at +32 (1), start 0, one segment of 100 ms to 100
    SNDVELMINSTANCE* instance =
        Start(14, Words({32, 0, 0, 0, 1, 0, F(100.0f), F(100.0f), 1}));
    EXPECT_EQ(Run(instance, 7), (std::vector<int32_t>{0, 20, 40, 60, 80, 0, 0}));
}

TEST_F(SndVelmRunTest, TableLookupInterpolatesUnlessTheScaleIsOne) {
    for (float scale : {0.5f, 1.0f}) {
        SNDVELMINSTANCE* instance = Start(15, Words({0, INT_MIN, 0, 1}), [&](ModuleBankWriter& w, auto& cls, uint32_t block) {
            std::vector<uint8_t> table = Bytes({1, 0, 2, 0});
            const std::vector<uint8_t> rest = Words({0, 10, F(scale)});
            table.insert(table.end(), rest.begin(), rest.end());
            table.push_back(0);
            table.push_back(100);
            cls.Pointer(block, w.Blob(table));
        });
        EXPECT_EQ(Run(instance, 1)[0], scale == 1.0f ? 100 : 50);
        Finish();
    }
}

TEST_F(SndVelmRunTest, SineOscillatorAndAPeriodOfZero) {
    SNDVELMINSTANCE* instance = Start(28, Words({0, 0, 80, 1000}));
    EXPECT_EQ(Run(instance, 5), (std::vector<int32_t>{0, 1000, 0, -1000, 0}));
    SetWord(instance, In(8), 0);
    EXPECT_EQ(Run(instance, 1)[0], 0);
    EXPECT_EQ(SNDVELMI_sine(1024), 0);
    EXPECT_EQ(SNDVELMI_sine(256), 65535);
}

TEST_F(SndVelmRunTest, SlewReachesItsTargetInTheGivenTime) {
    // current 0, step, last target, last time, time 1000, speed 4096, target 1000
    SNDVELMINSTANCE* instance = Start(29, Words({0, 0, 0, 0, 1000, 4096, 1000}));
    const std::vector<int32_t> values = Run(instance, 51);
    EXPECT_EQ(values[0], 20);
    EXPECT_LT(values[48], 1000);
    EXPECT_EQ(values[49], 1000);
    EXPECT_EQ(values[50], 1000);
    SetWord(instance, In(16), 0);
    SetWord(instance, In(24), -300);
    EXPECT_EQ(Run(instance, 1)[0], -300) << "a time of 0 jumps at once";
}

TEST_F(SndVelmRunTest, DelayLineGivesTheInputOfNRunsBefore) {
    for (int32_t delay : {40, 0}) {
        // source words at +28 {input, delay}; 3 slots
        SNDVELMINSTANCE* instance = Start(16, Words({28 | (3 << 16), 0, -1, 0, 0, 0, 0, 0, delay}));
        const std::vector<int32_t> out = Run(instance, 5, [&](SNDVELMINSTANCE* i, int r) { SetWord(i, In(28), 10 * (r + 1)); });
        const std::vector<int32_t> expected =
            delay == 40 ? std::vector<int32_t>{0, 0, 10, 20, 30} : std::vector<int32_t>{10, 20, 30, 40, 50};
        EXPECT_EQ(out, expected);
        Finish();
    }
}

TEST_F(SndVelmRunTest, OneShotTimerFiresOnceAfterItsDuration) {
    SNDVELMINSTANCE* instance = Start(11, Words({F(-1.0f), 0, 0, 40}));
    const std::vector<int32_t> out = Run(instance, 5, [&](SNDVELMINSTANCE* i, int r) { SetWord(i, In(8), r == 0); });
    EXPECT_EQ(out, (std::vector<int32_t>{0, 0, 1, 0, 0}));
}

// Counts, offsets and indices that routes could have written: the step is
// skipped with a report and nothing outside the data area is touched.
TEST_F(SndVelmRunTest, ABlockReachingOutsideTheDataAreaIsSkipped) {
    struct Case {
        uint8_t type;
        std::vector<uint8_t> block;
    };
    const Case cases[] = {
        {22, Words({255})},                                  // sum of 255 values
        {16, Words({0xFFF0 | (3 << 16), 0, 0, 0})},          // delay source outside
        {16, Words({16 | (3 << 16), 0xFFFF, 0, 0, 0, 0})},      // write index far out
        {18, Words({2 | (0x7000 << 16), 0, 0, 0})},          // demultiplexer's last index
        {12, Words({0xFFFF | (3 << 16), 0, 0})},             // first-true conditions outside
        {8, Bytes({20, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0})},  // 65535 elements
    };
    for (const Case& c : cases) {
        SNDVELMINSTANCE* instance = Start(c.type, c.block);
        ASSERT_NE(instance, nullptr);
        monitor.output.clear();
        EXPECT_EQ(Run(instance, 1)[0], 0x5A5A5A5A) << int(c.type);
        EXPECT_TRUE(Printed("reaches outside its instance, step skipped")) << int(c.type);
        Finish();
    }
}

// A value the component cannot use, from the bank or the instance, skips the
// step with a warning naming it; the program goes on.
TEST_F(SndVelmRunTest, AValueAComponentCannotUseSkipsTheStep) {
    auto table = [](uint8_t entrySize, float scale, int32_t min = 0, int32_t max = 10) {
        return [=](ModuleBankWriter& w, auto& cls, uint32_t block) {
            std::vector<uint8_t> bytes = Bytes({entrySize, 0, 2, 0});
            const std::vector<uint8_t> rest = Words({min, max, F(scale), 0, 100});
            bytes.insert(bytes.end(), rest.begin(), rest.end());
            cls.Pointer(block, w.Blob(bytes));
        };
    };
    struct Case {
        uint8_t type;
        std::vector<uint8_t> block;
        std::function<void(ModuleBankWriter&, ModuleBankWriter::Class&, uint32_t)> more;
        const char* warning;
    };
    const Case cases[] = {
        {15, Words({0, INT_MIN, 0, 1}), table(3, 1.0f), "table entry size unexpected: 3, step skipped"},
        {15, Words({0, INT_MIN, 0, 1}), table(1, -0.5f), "table position negative or not a number from input 1"},
        {15, Words({0, INT_MIN, 0, 100}), table(1, 0.5f, 10, 0),
         "table position negative or not a number from input 100"},
        {28, Words({7, 0, 80, 1000}), {}, "unknown oscillator waveform 7, step skipped"},
    };
    for (const Case& c : cases) {
        SNDVELMINSTANCE* instance = Start(c.type, c.block, c.more);
        ASSERT_NE(instance, nullptr) << c.warning;
        monitor.output.clear();
        EXPECT_EQ(test::AbortOf([&] { EXPECT_EQ(Run(instance, 2)[1], 0x5A5A5A5A) << c.warning; }), "") << c.warning;
        EXPECT_TRUE(Printed(std::string("[VELM] Warning - ") + c.warning)) << monitor.output;
        EXPECT_FALSE(Printed("reaches outside its instance")) << c.warning;
        Finish();
    }
}

TEST_F(SndVelmRunTest, FunctionCallerClampsItsArgumentsAndCallsWhileTriggered) {
    static std::vector<int32_t> calls;
    calls.clear();
    Kori::Subscriber node(+[](void* arguments, uintptr_t) {
        int32_t a[2];
        std::memcpy(a, arguments, 8);
        calls.push_back(a[0]);
        calls.push_back(a[1]);
    }, 0);
    ASSERT_EQ(Kori::Function::Subscribe(&boom, &node), 0);
    // handle, ranges flag 1, 2 arguments, ranges {0,10} {-5,5}, trigger, arguments
    SNDVELMINSTANCE* instance =
        Start(5, Words({0, 0, 1 | (2 << 8), 0, 10, -5, 5, 1, 50, -50}),
              [](ModuleBankWriter&, auto& cls, uint32_t block) { cls.Handle(block, ModuleBankWriter::kFunction, test::kBoom); });
    Run(instance, 2);
    EXPECT_EQ(calls, (std::vector<int32_t>{10, -5, 10, -5}));
    SetWord(instance, In(28), 0);
    Run(instance, 1);
    EXPECT_EQ(calls.size(), 4u);
    Kori::Function::Unsubscribe(&boom, &node);
}

TEST_F(SndVelmRunTest, GlobalSetterSetsTheClampedInputOnChange) {
    // handle, min 0, max 100, last input, input
    SNDVELMINSTANCE* instance =
        Start(39, Words({0, 0, 0, 100, 0, 250}),
              [](ModuleBankWriter&, auto& cls, uint32_t block) { cls.Handle(block, ModuleBankWriter::kGlobal, test::kSpeed); });
    Run(instance, 1);
    EXPECT_EQ(speed.Entry()->value, 100u);
    const uint32_t five = 5;
    Kori::GlobalVariable::Set(&speed, &five);
    Run(instance, 1);
    EXPECT_EQ(speed.Entry()->value, 5u) << "the same input sets nothing";
}

// The player over the module's main bank (patches 0..2 of different lengths).
class SndVelmPlayerTest : public SndVelmRunTest {
protected:
    SNDVELMINSTANCE* StartPlayer(std::vector<std::pair<uint8_t, int32_t>> inputs, int32_t select) {
        std::vector<uint8_t> block = test::PlayerBlock(inputs, true);
        std::memcpy(block.data() + 20, &select, 4);
        return Start(27, block, [](ModuleBankWriter& w, auto& cls, uint32_t at) {
            w.MainBank(test::BankWriter()
                           .Add(test::PcmTone(24000, 1000))
                           .Add(test::PcmTone(24000, 2000))
                           .Add(test::PcmTone(12000, 3000))
                           .Build());
            cls.Pointer(at + 4, w.Blob(test::PatchGroup({0, 1, 2})));
            cls.PlayerSlot(at);
        });
    }
    int32_t Control(SNDVELMINSTANCE* instance, int32_t pc) {
        SetWord(instance, In(24), pc);
        return Run(instance, 1)[0];
    }
    SNDVOICE* Voice(SNDVELMINSTANCE* instance) { return &g_snd.voices[Word(instance, In(8)) & 0xFF]; }
};

TEST_F(SndVelmPlayerTest, StartsPausesResumesAndStops) {
    SNDVELMINSTANCE* instance = StartPlayer({{2, 16384}, {0, 4096}}, 1);
    EXPECT_EQ(Control(instance, 1), 1);
    ASSERT_GE(SNDVOICEI_getvoice(Word(instance, In(8))), 0);
    EXPECT_EQ(Voice(instance)->patchnum, 1);
    EXPECT_EQ(Word(instance, In(16)), 0) << "a bank entry plays";
    EXPECT_EQ(Word(instance, In(28 + 24)), 1000) << "remaining ms of a 24000-frame sound at 24 kHz";

    SetWord(instance, In(28 + 8), 32767);  // volume input
    Run(instance, 1);
    EXPECT_FLOAT_EQ(Voice(instance)->progvol, 32767 * 3.051851e-5f);
    EXPECT_EQ(Word(instance, In(28 + 4)), 32767) << "applied";

    EXPECT_EQ(Control(instance, 2), 2);
    EXPECT_EQ(Voice(instance)->pitchmult, 0);
    EXPECT_EQ(Control(instance, 1), 1);
    EXPECT_EQ(Voice(instance)->finalpitch, 4096) << "resumed with the pitch input";
    const int32_t handle = Word(instance, In(8));
    EXPECT_EQ(Control(instance, 0), 0);
    EXPECT_LT(SNDVOICEI_getvoice(handle), 0);
    EXPECT_EQ(Word(instance, In(16)), -1);
}

// A group or an input the player cannot use plays nothing, with a warning.
TEST_F(SndVelmPlayerTest, AGroupOrInputThePlayerCannotUseWarnsAndPlaysNothing) {
    const struct {
        std::vector<uint8_t> group;
        uint8_t inputKind;
        const char* warning;
    } cases[] = {
        {test::PatchGroup({}), 0, "player group of no entries: 0"},
        {Words({1, 1, 0, 0}), 0, "sample entry type not playable: 1"},
        {Words({1, 3, 0, 0}), 0, "sample entry type not playable: 3"},
        {Words({1, 0x80, 0, 0}), 0, "sample entry type not playable: -128"},
        {test::PatchGroup({0}), 12, "unknown player input kind 12"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> block = test::PlayerBlock({{c.inputKind, 4096}}, true);
        SNDVELMINSTANCE* instance = Start(27, block, [&](ModuleBankWriter& w, auto& cls, uint32_t at) {
            w.MainBank(test::BankWriter().Add(test::PcmTone(24000, 1000)).Build());
            cls.Pointer(at + 4, w.Blob(c.group));
            cls.PlayerSlot(at);
        });
        ASSERT_NE(instance, nullptr) << c.warning;
        monitor.output.clear();
        EXPECT_EQ(test::AbortOf([&] { Control(instance, 1); }), "") << c.warning;
        EXPECT_TRUE(Printed(std::string("[VELM] Warning - ") + c.warning)) << monitor.output;
        if (c.inputKind == 0) {
            EXPECT_EQ(Word(instance, In(16)), -1) << c.warning << ": nothing plays";
        }
        Finish();
    }
}

TEST_F(SndVelmPlayerTest, OutOfRangeSelectsAndTimeMultipliersWarnAndClamp) {
    SNDVELMINSTANCE* instance = StartPlayer({{1, 10000}}, 5);
    EXPECT_EQ(Control(instance, 1), 1);
    EXPECT_TRUE(Printed("[SNDVELMI_updateplayer] Warning - sampleselect of 5 out of range (group size = 3).\n"));
    EXPECT_TRUE(Printed("[VELM Player] Warning - timeMult of 10000 out of range, clamping to 8192.\n"));
    EXPECT_EQ(Voice(instance)->patchnum, 2);
    SetWord(instance, In(28 + 8), 1000);
    Run(instance, 1);
    EXPECT_TRUE(Printed("[VELM Player] Warning - timeMult of 1000 out of range, clamping to 2048.\n"));
    EXPECT_EQ(Voice(instance)->timemult, 2048);
}

// Each input kind fills its play option at the start and steers the voice
// while playing; values out of range are clamped both ways.
TEST_F(SndVelmPlayerTest, InputHandlersAtTheStartAndWhilePlaying) {
    SNDVELMINSTANCE* instance = StartPlayer({{5, 40000}, {8, 16384}, {0, 70000}, {4, 1}, {11, 1}}, 0);
    EXPECT_EQ(Control(instance, 1), 1);
    SNDVOICE* voice = Voice(instance);
    EXPECT_EQ(voice->fxlevel, 127) << "effect level clamped to 32767 >> 8";
    EXPECT_EQ(voice->drylevel, 64);
    EXPECT_EQ(voice->pitchmult, 65535);
    struct Change {
        int input;
        int32_t value;
        std::function<int32_t(const SNDVOICE&)> field;
        int32_t expected;
    };
    const Change changes[] = {
        {0, 1000, [](const SNDVOICE& v) { return v.fxlevel; }, 3},
        {0, -5, [](const SNDVOICE& v) { return int32_t(v.fxlevels[0] * 127.0f + 0.5f); }, 0},
        {1, 99999, [](const SNDVOICE& v) { return v.drylevel; }, 127},
        {2, 8192, [](const SNDVOICE& v) { return v.finalpitch; }, 8192},
        {2, -1, [](const SNDVOICE& v) { return v.finalpitch; }, 0},
    };
    for (const Change& c : changes) {
        SetWord(instance, In(28 + 12 * c.input + 8), c.value);
        Run(instance, 1);
        EXPECT_EQ(c.field(*voice), c.expected) << c.input << " " << c.value;
        EXPECT_EQ(Word(instance, In(28 + 12 * c.input + 4)), c.value) << "marked applied";
    }
}

TEST_F(SndVelmRunTest, WeightedChoiceTakesTheFirstIndexWhoseSumExceedsTheDraw) {
    struct Case {
        std::vector<uint8_t> weights;
        int32_t trigger;
        int32_t result;
    };
    const Case cases[] = {
        {{100}, 1, 40},
        {{0, 0, 100}, 1, 42},
        {{0, 0}, 1, -7},  // no sum exceeds the draw: the value stays
        {{100}, 0, -7},
    };
    for (const Case& c : cases) {
        // weights pointer, base 40, count, value -7, trigger
        SNDVELMINSTANCE* instance =
            Start(9, Words({0, 40, static_cast<int32_t>(c.weights.size()), -7, c.trigger}),
                  [&](ModuleBankWriter& w, auto& cls, uint32_t block) {
                      std::vector<uint8_t> blob(16, 0);
                      blob.insert(blob.end(), c.weights.begin(), c.weights.end());
                      cls.Pointer(block, w.Blob(blob));
                  });
        EXPECT_EQ(Run(instance, 1)[0], c.result);
        Finish();
    }
}

TEST_F(SndVelmRunTest, HysteresisPulsesOnEnteringTheOnRange) {
    // on 10..20, off 0..5
    SNDVELMINSTANCE* instance = Start(10, Words({10, 20, 0, 5, 0, 0}));
    const int32_t inputs[] = {15, 15, 7, 15, 3, 12, 12};
    const std::vector<int32_t> out = Run(instance, 7, [&](SNDVELMINSTANCE* i, int r) { SetWord(i, In(20), inputs[r]); });
    EXPECT_EQ(out, (std::vector<int32_t>{1, 0, 0, 0, 0, 1, 0}));
}

TEST_F(SndVelmRunTest, DemultiplexerMovesTheInputBetweenOutputs) {
    // 3 outputs at +12, +16, +20; index at +4, input at +8
    SNDVELMINSTANCE* instance = Start(18, Words({3, 2, 77, 0, 0, 0}));
    Run(instance, 1);
    EXPECT_EQ(Word(instance, In(16)), 77);
    SetWord(instance, In(4), 3);
    SetWord(instance, In(8), 55);
    Run(instance, 1);
    EXPECT_EQ(Word(instance, In(16)), 0) << "the last output cleared";
    EXPECT_EQ(Word(instance, In(20)), 55);
}

TEST_F(SndVelmRunTest, ClassControllerCreatesSteersAndReleasesAnInstance) {
    static std::vector<int32_t> seen;
    seen.clear();
    Kori::Subscriber constructor(+[](Kori::Class*, void* members, uintptr_t) {
        int32_t v;
        std::memcpy(&v, members, 4);
        seen.push_back(v);
    }, 0);
    ASSERT_EQ(Kori::Class::SubscribeConstructor(&flame, &constructor), 0);
    // handle, instance word, ranges flag 1 and 1 member, range 0..9, create, release, member
    SNDVELMINSTANCE* instance = Start(38, Words({0, 0, 0, 1 | (1 << 8), 0, 9, 1, 0, 50}),
                                      [](ModuleBankWriter&, auto& cls, uint32_t block) {
                                          cls.Handle(block, ModuleBankWriter::kClass, test::kFlame);
                                          cls.ControllerSlot(block);
                                      });
    EXPECT_EQ(Run(instance, 1)[0], 1) << "the controller's own reference";
    EXPECT_EQ(seen, (std::vector<int32_t>{9})) << "created with the clamped member";
    EXPECT_EQ(Word(instance, In(8)), 1);
    SetWord(instance, In(24), 0);
    SetWord(instance, In(32), 4);
    Run(instance, 1);
    Kori::Class* made = instance->controllers[0];
    ASSERT_NE(made, nullptr);
    SetWord(instance, In(28), 1);
    EXPECT_EQ(Run(instance, 1)[0], 0);
    EXPECT_EQ(instance->controllers[0], nullptr);
    Kori::Class::UnsubscribeConstructor(&flame, &constructor);
}

TEST_F(SndVelmPlayerTest, DestroyingTheInstanceStopsItsPlayer) {
    SNDVELMINSTANCE* instance = StartPlayer({}, 0);
    EXPECT_EQ(Control(instance, 1), 1);
    const int32_t handle = Word(instance, In(8));
    ASSERT_GE(SNDVOICEI_getvoice(handle), 0);
    SNDVELM_removemodulebank(SNDVELMI_firstbank()->handle);
    EXPECT_LT(SNDVOICEI_getvoice(handle), 0);
}

}  // namespace
