/*
 * Records what the music library does to its surroundings and gives it controlled answers. Hooks,
 * file binding and fake tracks write to one shared log, which tests also fill with files and clock
 * values. The fixture's SetUp resets the library and the log and then installs allocator and
 * bindings; TearDown resets the library again and expects its blocks to be gone. Tests put files
 * into the log after SetUp, since it empties the log.
 */
#include "tests/audio/orvane/orvanefixture.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace test {

OrvaneLog& Log() {
    static OrvaneLog log;
    return log;
}

namespace {

// Text beyond 2047 characters is cut in the log, while the return value is still the full length,
// as printf would report it.
int Record(std::vector<std::string>& into, const char* format, va_list args) {
    char text[2048];
    const int n = std::vsnprintf(text, sizeof text, format, args);
    into.push_back(text);
    return n;
}

int PrintHook(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = Record(Log().reports, format, args);
    va_end(args);
    return n;
}

int AbortHook(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = Record(Log().aborts, format, args);
    va_end(args);
    return n;
}

}  // namespace

FakeFileBinding::FakeFileBinding() {
    m_printHook = PrintHook;
    m_abortHook = AbortHook;
}

void FakeFileBinding::UseTaggedHook() { m_taggedHook = PrintHook; }

void* FakeFileBinding::Load(const char* name, uintptr_t* request, uint32_t size) {
    auto it = Log().files.find(name);
    if (it == Log().files.end()) return nullptr;
    // Size 0 asks for the whole file. For a file of 100 bytes, a request for 256 gives the data
    // and 156 zero bytes, while one for 300 gives null.
    if (size == 0) size = static_cast<uint32_t>(it->second.size());
    // A short read gives no block (a header read of a small file is padded).
    if (size > 256 && size > it->second.size()) return nullptr;
    // The block comes from the library's allocator, so one that is never freed shows up in
    // TearDown's leak check.
    auto* block = static_cast<uint8_t*>(PATHI_memalloc(size));
    if (block == nullptr) return nullptr;
    std::memset(block, 0, size);
    std::memcpy(block, it->second.data(), std::min<size_t>(size, it->second.size()));
    ++*request;
    ++Log().loads;
    return block;
}

uint32_t FakeFileBinding::GetFileSize(const char* name) {
    auto it = Log().files.find(name);
    return it == Log().files.end() ? 0 : static_cast<uint32_t>(it->second.size());
}

int FakeTrack::Call(const char* op, int a, int b, int c) {
    // Only the first three characters of the name are logged: a track named "score" logs
    // "sco:Pause(1)". INT32_MIN marks an argument as absent, so that value itself cannot be
    // logged.
    std::string text = name.substr(0, 3) + ":" + op;
    if (a != INT32_MIN) {
        text += "(" + std::to_string(a);
        if (b != INT32_MIN) text += "," + std::to_string(b);
        if (c != INT32_MIN) text += "," + std::to_string(c);
        text += ")";
    }
    Log().calls.push_back(text);
    return 0;
}

FakeBankTrack::FakeBankTrack() {
    m_maxSubBanks = 4;
    // Number -1 marks a free slot and is what FindFreeSubBank looks for. A slot that was merely
    // zeroed would be found as sub-bank 0.
    for (Path::PathSubBank& slot : slots) {
        slot = {};
        slot.number = -1;
        slot.bank = -1;
    }
}

FakeBankTrack::~FakeBankTrack() {
    for (Path::PathSubBank& slot : slots)
        if (slot.number >= 0) RemoveSubBank(slot.number);
}

Path::PathSubBank* FakeBankTrack::FindSubBank(int n) {
    for (Path::PathSubBank& slot : slots)
        if (slot.number == n) return &slot;
    return nullptr;
}

int FakeBankTrack::AddSubBank(int n, void*, uint32_t size) {
    adds.push_back(std::to_string(n) + ":" + std::to_string(size));
    // The caller must have numbered a slot `n` before a successful add, because the lookup is not
    // checked. Sub-bank 2 gets bank 72; a negative `addResult` leaves the slot as it was.
    if (addResult >= 0) FindSubBank(n)->bank = 70 + n;
    return addResult;
}

int FakeBankTrack::RemoveSubBank(int n) {
    Path::PathSubBank* slot = FindSubBank(n);
    if (slot == nullptr) return -8;
    // Adopted data belongs to someone else and is only forgotten here; other data is returned to
    // the library's allocator.
    if (!slot->adopted && slot->data != nullptr) PATHI_memfree(slot->data);
    *slot = {};
    slot->number = -1;
    slot->bank = -1;
    return 0;
}

MusicMap SmallMap() {
    MusicMap map;
    map.nodes = {
        {.index = 0, .branches = {{0, 127, 1}}},
        {.index = 1, .branches = {{0, 63, 2}, {64, 127, 3}}},
        {.index = 2, .branches = {{0, 127, 1}}},
        {.index = 3, .branches = {{0, 127, -1}}},
    };
    // Track 0 uses these four samples. Track 1 starts at 4, just past the end, and so has none.
    map.samples = {{0, 1000}, {100, 1000}, {200, 500}, {300, 500}};
    map.tracks = {{.firstSample = 0, .identity = 0xABCD0001, .subBankIdentities = {0x5B000000}},
                  {.firstSample = 4, .identity = 0xABCD0002, .subBankIdentities = {}}};
    const MusicAction wait{0x01000001, MusicActionWord1(2), 0};
    map.events = {{.id = 5, .actions = {wait}}, {.id = 6, .actions = {wait, wait, wait}}};
    map.namedVars = {{"intensity", 3}, {"boss_hp", 100}};
    return map;
}

void OrvaneTest::SetUp() {
    // The library is reset before the log is replaced, so reports from that reset cannot leak into
    // the new test.
    PATHI_resetfortest();
    Log() = OrvaneLog{};
    PATH_setallocator(&m_allocator, nullptr);
    m_file = new FakeFileBinding;
    m_snd = new FakeSndBinding;
    PATHI_setbindingsfortest(m_file, m_snd);
    PATH_setdebugflags(2, 0xFFFFFFFFu);
}

void OrvaneTest::TearDown() {
    // The reset must come first: it lets the library give back what it holds, and whatever is
    // still live afterwards is a leak.
    PATHI_resetfortest();
    EXPECT_TRUE(m_allocator.live.empty()) << m_allocator.live.size() << " library blocks leaked";
}

int OrvaneTest::AddImage(std::vector<uint8_t> image) {
    // The library is given a pointer into the stored image. A list never moves its elements, so
    // adding another map leaves earlier pointers valid.
    m_images.push_back(std::move(image));
    return PATH_addmapfile(m_images.back().data(), static_cast<uint32_t>(m_images.back().size()));
}

int OrvaneTest::AddMap(const MusicMap& map) { return AddImage(map.Build()); }

FakeTrack* OrvaneTest::StreamTrack(uint32_t handle, const char* fileName, uint32_t latency) {
    EXPECT_EQ(PATH_createstream(handle, fileName, latency), 0);
    auto* imp = new FakeTrack;
    EXPECT_EQ(PATH_settrackimp(handle, imp), 0);
    return imp;
}

std::string OrvaneTest::Reports() const {
    std::string all;
    // Reports are joined without a separator, so a searched text can also match across two
    // neighbouring reports.
    for (const std::string& r : Log().reports) all += r;
    return all;
}

bool OrvaneTest::Reported(const std::string& text) const { return Reports().find(text) != std::string::npos; }

}  // namespace test
