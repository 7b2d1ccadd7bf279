// Attribute packets from outside through the sim manager's chunks: creation
// (0x704, 0x71B), update (0x705), deletion (0x70D, 0x70E), with a class that
// reads its section through every accessor, spawns copies of itself and
// hands code-built packets from its data to CreateEntityGuarded. Each input
// runs on a fresh sim manager, whose destruction frees all it made.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "framework/core/attributehandler/classfactory.h"
#include "framework/core/entity/base.h"
#include "framework/core/memory/globalheapallocator.h"
#include "framework/core/simmanager/simmanager.h"
#include "tests/fuzz/dispatchfuzz.h"
#include "tests/fuzz/fuzzsupport.h"
#include "vandre/src/qvmatrix.h"

namespace {

class Reader : public Base {
public:
    explicit Reader(const AttributePacket* pPacket) : Base(pPacket) {}
    void HandleAttributes(const AttributePacket* pPacket) override {
        Base::HandleAttributes(pPacket);
        volatile uint32_t sink = 0;
        QvMatrix matrix;
        for (AttributeCommandIterator it(pPacket, "Reader"); !it.IsFinished(); ++it) {
            switch (it->GetCommandId()) {
            case 0: sink = sink + it->GetAs_QvUInt32() + (it->GetAs_QvFloat() > 0.0f); break;
            case 1: sink = sink + it->GetAs_bool(); break;
            case 2:
                if (const char* text = it->GetAs_QvChar_ptr()) sink = sink + static_cast<uint8_t>(text[0]);
                break;
            case 3: sink = sink + it->GetAs_QVSGUID().GetWord(0); break;
            case 4: sink = sink + (it->GetAs_QvMatrix(&matrix) ? matrix.flags : 0); break;
            case 5: SimManager::GetSingleton().SpawnEntity(*InqInstanceId(), 0); break;
            case 6:
                if (const void* data = it->GetAs_void_ptr())
                    CreateEntityGuarded(AttributePacket::FromBytes(data), it->GetDataSize());
                break;
            default: break;
            }
        }
        (void)sink;
    }
};

bool g_ready = false;

}  // namespace

// The registry and the heap are set up before the first input, so that no
// input is charged with them.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallQuietHandlers();
    if (!fuzz::OpenDispatchModules()) return 0;
    GetGlobalAllocator();
    static ClassRegistrar reader("Reader", CreateFromPacket<Reader>, sizeof(Reader));
    std::atexit([] { CEventHandler::Close(); });
    g_ready = true;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!g_ready || size > 0xFFFFFFFFu) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
    auto* sim = new SimManager(256, 256, GetGlobalAllocator());
    if (QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block)) {
        StreamHandler::ProcessStream(stream);
        QvStreamClose(stream, nullptr);
    }
    if (sim->GetStackDepth() != 0) fuzz::Fail("a creation left its spawn record behind");
    delete sim;
    return 0;
}
