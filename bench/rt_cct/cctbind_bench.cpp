// Binding a 60-bone character and a 40-animation bank with events (checked
// fix-up of both, name maps, bind, unbind) beside a plain loop that walks the
// same fix-up tables adding a base to every listed word in place. Aim: the
// checked bind within 3x of the plain loop.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "rt_cct/highlevel/chrcntl.h"
#include "tools/cctgen/cctimagebuilder.h"

namespace {

struct Files {
    std::vector<uint8_t> character, bank;

    Files() {
        test::CctCharacterDesc c;
        test::CctSkeletonDesc skeleton = test::CctChainSkeleton(60);
        for (int l = 0; l < 8; ++l) skeleton.locators.push_back({"loc" + std::to_string(l), l * 7});
        c.skeletons.push_back(skeleton);
        c.numTransitions = 30;
        character = test::BuildCctCharacter(c);
        test::CctBankDesc b;
        for (int a = 0; a < 40; ++a) {
            b.states.push_back("state" + std::to_string(a));
            test::CctAnimDesc anim{"anim" + std::to_string(a)};
            anim.codec = a % 2;
            for (int e = 0; e < 4; ++e)
                anim.events.push_back({float(1 + 7 * e), "Footstep", 1, 2,
                                       {{0, e}, {1, 0, 20.0f}, {2, 0, 0, "gravel"}}});
            b.anims.push_back(anim);
        }
        bank = test::BuildCctMotionBank(b);
    }
};

const Files& TheFiles() {
    static const Files files;
    return files;
}

void PlainFixup(std::vector<uint8_t>& bytes, uint32_t base) {
    uint32_t table;
    std::memcpy(&table, bytes.data(), 4);
    for (uint32_t at = table;; at += 4) {
        uint32_t word;
        std::memcpy(&word, bytes.data() + at, 4);
        if (word == 0) break;
        uint32_t value;
        std::memcpy(&value, bytes.data() + word, 4);
        value += base;
        std::memcpy(bytes.data() + word, &value, 4);
    }
}

void BM_PlainFixupLoop(benchmark::State& state) {
    std::vector<uint8_t> character = TheFiles().character, bank = TheFiles().bank;
    for (auto _ : state) {
        PlainFixup(character, 0x1000);
        PlainFixup(bank, 0x1000);
        benchmark::DoNotOptimize(character.data());
        benchmark::DoNotOptimize(bank.data());
    }
}
BENCHMARK(BM_PlainFixupLoop);

void BM_CheckedFixup(benchmark::State& state) {
    const Files& files = TheFiles();
    for (auto _ : state) {
        CctImage character, bank;
        character.base = files.character.data();
        character.size = uint32_t(files.character.size());
        bank.base = files.bank.data();
        bank.size = uint32_t(files.bank.size());
        if (!ChrCntl_FixupPointers(&character) || !ChrCntl_FixupPointers(&bank)) {
            state.SkipWithError("refused");
            break;
        }
        benchmark::DoNotOptimize(character.anims.data());
    }
}
BENCHMARK(BM_CheckedFixup);

void BM_CheckedBind(benchmark::State& state) {
    DefaultIAllocator allocator;
    ChrCntl_SetAllocator(&allocator);
    const Files& files = TheFiles();
    for (auto _ : state) {
        CctImage character, bank;
        character.base = files.character.data();
        character.size = uint32_t(files.character.size());
        bank.base = files.bank.data();
        bank.size = uint32_t(files.bank.size());
        if (!ChrCntl_FixupPointers(&character) || !ChrCntl_FixupPointers(&bank)) {
            state.SkipWithError("refused");
            break;
        }
        ChrCntl_Character* c = CctImageCharacter(&character);
        ChrCntl_CreateNameMaps(c, &allocator);
        ChrCntl_BindMotionBank(CctImageMotionBank(&bank), c);
        ChrCntl_UnbindMotionBank(CctImageMotionBank(&bank), c);
        ChrCntl_DestroyNameMaps(c, &allocator);
    }
    ChrCntl_SetAllocator(nullptr);
}
BENCHMARK(BM_CheckedBind);

}  // namespace
