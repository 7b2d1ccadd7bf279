// The UI objects' member table against std::unordered_map with a
// case-insensitive hash and equality over the same ZuString keys (lookups
// that hit and miss, and sets that replace, on objects of 8 to 64 members;
// a miss in either tries the two link names, as a member look-up must),
// and the script engine's random numbers against std::mt19937.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "lumo/lumonativehash.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumorandom.h"
#include "lumo/lumovalue.h"
#include "lumo/string/zustring.h"

namespace {

void* HostAlloc(uint32_t size) { return std::malloc(size); }
void HostFree(void* block) { std::free(block); }
void HostFreeSize(void* block, uint32_t) { std::free(block); }

// The player's memory and strings, started once for the whole program.
struct Player {
    Player() {
        gLumoFuncs.pfnMemAlloc = HostAlloc;
        gLumoFuncs.pfnMemFree = HostFree;
        gLumoFuncs.pfnMemFreeSize = HostFreeSize;
        LumoSetBreakOnAssert(0);
        LumoAllocatorInit(16384, 16384, 16384, 16384);
        LumoSetCoreInitialized(true);
        ZuString::StaticInit();
        value = new LumoNone();
    }
    LumoValue* value;
};

Player& GetPlayer() {
    static Player* player = new Player();  // kept to the end: values and strings outlive the benchmarks
    return *player;
}

struct Keys {
    std::vector<ZuString> stored;   // the names the object was built with
    std::vector<ZuString> present;  // the same texts in other records, as a script names them
    std::vector<ZuString> absent;
};

Keys MakeKeys(int64_t members) {
    Keys keys;
    for (int64_t i = 0; i < members; ++i) {
        const std::string name = "member" + std::to_string(i);
        keys.stored.emplace_back(name.c_str());
        keys.present.emplace_back(name.c_str());
        keys.absent.emplace_back(("missing" + std::to_string(i)).c_str());
    }
    for (auto* list : {&keys.stored, &keys.present, &keys.absent})
        for (ZuString& key : *list) key.GetHashValue();  // cached as the player's names are
    return keys;
}

struct NoCaseHash {
    size_t operator()(const ZuString& s) const { return s.GetHashValue(); }
};
struct NoCaseEqual {
    bool operator()(const ZuString& a, const ZuString& b) const { return a.EqualsNoCase(b); }
};
using StdMap = std::unordered_map<ZuString, LumoValue*, NoCaseHash, NoCaseEqual>;

struct NativeTable {
    explicit NativeTable(const Keys& keys) : hash(8) {
        for (const ZuString& key : keys.stored) hash.Set(&key, GetPlayer().value);
    }
    LumoValue* Lookup(const ZuString& key) { return hash.Lookup(&key); }
    void Set(const ZuString& key, LumoValue* value) { hash.Set(&key, value); }
    LumoNativeHash hash;
};

// The map answers a name it lacks as the member table must: the two link
// names, kept apart from the members, answer their links (none here).
struct MapTable {
    explicit MapTable(const Keys& keys) {
        for (const ZuString& key : keys.stored) map.emplace(key, GetPlayer().value);
    }
    LumoValue* Lookup(const ZuString& key) {
        auto it = map.find(key);
        if (it != map.end()) return it->second;
        const uint16_t hash = key.GetHashValue();
        if (hash == kPrototypeHash && key.GetLength() == 9 && key.EqualsNoCase("prototype")) return prototype;
        if (hash == kProtoHash && key.GetLength() == 9 && key.EqualsNoCase("__proto__")) return proto;
        return nullptr;
    }
    static constexpr uint16_t kPrototypeHash = 1689;
    static constexpr uint16_t kProtoHash = 27581;
    LumoValue* prototype = nullptr;
    LumoValue* proto = nullptr;
    void Set(const ZuString& key, LumoValue* value) { map[key] = value; }
    StdMap map;
};

enum class Op { Hit, Miss, Set };

template <typename Table, Op op>
void BM_Members(benchmark::State& state) {
    GetPlayer();
    const Keys keys = MakeKeys(state.range(0));
    Table table(keys);
    const std::vector<ZuString>& probe = op == Op::Miss ? keys.absent : keys.present;
    for (auto _ : state) {
        for (const ZuString& key : probe) {
            if constexpr (op == Op::Set)
                table.Set(key, GetPlayer().value);
            else
                benchmark::DoNotOptimize(table.Lookup(key));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(probe.size()));
}

#define MEMBER_BENCH(table, op) BENCHMARK_TEMPLATE(BM_Members, table, op)->Arg(8)->Arg(16)->Arg(32)->Arg(64)
MEMBER_BENCH(NativeTable, Op::Hit);
MEMBER_BENCH(MapTable, Op::Hit);
MEMBER_BENCH(NativeTable, Op::Miss);
MEMBER_BENCH(MapTable, Op::Miss);
MEMBER_BENCH(NativeTable, Op::Set);
MEMBER_BENCH(MapTable, Op::Set);

void BM_LumoRandom(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(LumoRandom::Next());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LumoRandom);

void BM_StdMt19937(benchmark::State& state) {
    std::mt19937 generator(4357);
    for (auto _ : state) benchmark::DoNotOptimize(generator());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StdMt19937);

}  // namespace
