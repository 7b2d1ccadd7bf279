// The decoders' memory hooks and their creation and deletion.
#include "audio/snd/codec/sndcodec.h"

#include <new>

#include "audio/snd/codec/mtdec.h"
#include "audio/snd/codec/xadec.h"

namespace {

// All null until the hooks are installed, and Build returns null while alloc is.
SNDCODECHOOKS g_hooks{};
CMTBLKDecf::Factory g_mtFactory = nullptr;
CZuXABLKDecf::Factory g_xaFactory = nullptr;

// Constructs in place in hook memory, so the object must go through Delete rather than a delete
// expression.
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
// Null brings back the built-in decoder.
void CMTBLKDecf::SetFactory(Factory factory) { g_mtFactory = factory; }

// The destructor is virtual, so the derived part is destroyed too before the memory goes back. A
// factory's object that does not override Delete also reaches the free hook. The pointer is dead
// afterwards.
void CMTBLKDecf::Delete() {
    this->~CMTBLKDecf();
    if (g_hooks.free != nullptr) g_hooks.free(this);
}

// ------------------------------------------------------------------ XA

CZuXABLKDecf* CZuXABLKDecf::Create() {
    return g_xaFactory != nullptr ? g_xaFactory() : Build<XaDecoder>("CZuXABLKDecf");
}
void CZuXABLKDecf::SetFactory(Factory factory) { g_xaFactory = factory; }

// The same order as for MT: destroy first, then release.
void CZuXABLKDecf::Delete() {
    this->~CZuXABLKDecf();
    if (g_hooks.free != nullptr) g_hooks.free(this);
}
