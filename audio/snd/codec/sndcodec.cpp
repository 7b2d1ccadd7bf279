// The decoders' memory hooks, their creation and deletion, and the MT
// decoder's frame: input, position and silence for the frames of each input.
#include "audio/snd/codec/sndcodec.h"

#include <cstring>
#include <new>

#include "audio/snd/codec/mtdec.h"
#include "audio/snd/codec/xadec.h"

namespace {

SNDCODECHOOKS g_hooks{};
CMTBLKDecf::Factory g_mtFactory = nullptr;
CZuXABLKDecf::Factory g_xaFactory = nullptr;

// Writes silence for min(frames, remaining) and uses them up.
int32_t Silence(float* cursor, int32_t frames, int32_t& remaining) {
    if (remaining <= 0 || frames <= 0) return 0;
    const int32_t n = frames < remaining ? frames : remaining;
    std::memset(cursor, 0, static_cast<size_t>(n) * sizeof(float));
    remaining -= n;
    return n;
}

template <typename T>
T* Build(const char* name) {
    void* memory = g_hooks.alloc != nullptr ? g_hooks.alloc(static_cast<int32_t>(sizeof(T)), name) : nullptr;
    return memory != nullptr ? new (memory) T() : nullptr;
}

// Concrete classes, so the bases keep protected constructors for test fakes.
class MtDecoder final : public CMTBLKDecf {};
class XaDecoder final : public CZuXABLKDecf {};

}  // namespace

void SNDCODEC_sethooks(const SNDCODECHOOKS& hooks) { g_hooks = hooks; }
const SNDCODECHOOKS& SNDCODEC_hooks() { return g_hooks; }

// ------------------------------------------------------------------ MT

CMTBLKDecf* CMTBLKDecf::Create() { return g_mtFactory != nullptr ? g_mtFactory() : Build<MtDecoder>("CMTBLKDecf"); }
void CMTBLKDecf::SetFactory(Factory factory) { g_mtFactory = factory; }

void CMTBLKDecf::Delete() {
    this->~CMTBLKDecf();
    if (g_hooks.free != nullptr) g_hooks.free(this);
}

int32_t CMTBLKDecf::SetInput(const uint8_t* data, int32_t bytes, int32_t frames) {
    if (data == nullptr || m_remaining > 0) return -1;
    m_remaining = frames;
    m_bytes = bytes;
    m_blockleft = 0;
    m_readpos = data;
    return 0;
}

int32_t CMTBLKDecf::Decode(float* cursor, int32_t frames) { return Silence(cursor, frames, m_remaining); }

void CMTBLKDecf::GetPos(uint32_t* bitbuf, int32_t* blockleft, int32_t* headerflag) {
    *bitbuf = m_bitbuf;
    *blockleft = m_blockleft;
    *headerflag = m_headerflag;
}

void CMTBLKDecf::SetPos(uint32_t bitbuf, int32_t blockleft, int32_t headerflag) {
    m_bitbuf = bitbuf;
    m_blockleft = blockleft;
    m_headerflag = headerflag;
}

void CMTBLKDecf::SetMarkerMode(int32_t mode) { m_markermode = mode; }

// ------------------------------------------------------------------ XA

CZuXABLKDecf* CZuXABLKDecf::Create() {
    return g_xaFactory != nullptr ? g_xaFactory() : Build<XaDecoder>("CZuXABLKDecf");
}
void CZuXABLKDecf::SetFactory(Factory factory) { g_xaFactory = factory; }

void CZuXABLKDecf::Delete() {
    this->~CZuXABLKDecf();
    if (g_hooks.free != nullptr) g_hooks.free(this);
}
