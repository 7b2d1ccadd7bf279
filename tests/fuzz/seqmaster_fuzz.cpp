// Sequence masters from outside: validated and fixed up as the front end
// loads them, then every operation of every accepted bin is walked and read
// through its size rule and payload readers, and played for a few ticks
// against the recording interface, whose script events the game's interface
// also reads; then loaded again as a resource through
// the front end, its registered bins started in the slots, ticked, and the
// master unloaded while they play.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/allocator.h"
#include "modules/sequa/sequainterfaceproject.h"
#include "sequa/sequa.h"
#include "sequa/sequaactor.h"
#include "sequa/sequacamera.h"
#include "sequa/sequavfx.h"
#include "sequa/sequence.h"
#include "sequa/sequencebin.h"
#include "tests/support/sequa/recordingsequainterface.h"
#include "tests/fuzz/fuzzsupport.h"
#include "vandre/src/qvstream.h"

HALDEN_FUZZ_QUIET_START()

namespace {

// Reads what the handlers of a type read; the load promised it all lies
// inside the master.
uint64_t Touch(const uint8_t* op) {
    const SequenceBin::Operation header = SequenceBin::readOperation(op);
    const SequenceBin::SizeRule* rule = SequenceBin::findSizeRule(header.mType);
    uint64_t sum = static_cast<uint64_t>(SequenceBin::sizeRule(op));
    // The last byte a handler reads: operations may overlap, so touching
    // every byte of each would cost more than the load it checks.
    const uint64_t extent = SequenceBin::payloadExtent(op, SIZE_MAX);
    sum += op[extent - 1];
    if (rule != nullptr && rule->kind == SequenceBin::SizeKind::SAMPLED) {
        uint32_t counts[SequenceBin::kSampledChannels];
        const uint8_t* keys[SequenceBin::kSampledChannels];
        SequenceBin::sampledChannels(op + rule->base, counts, keys);
        for (uint32_t c = 0; c < SequenceBin::kSampledChannels; ++c)
            if ((counts[c] & 0xFFFFu) != 0) sum += static_cast<uint64_t>(SequenceBin::readKey4d(keys[c], (counts[c] & 0xFFFFu) - 1).time != 0.0f);
    }
    return sum;
}

void Play(SequenceBin* bin) {
    Sequence sequence;
    SequenceStartInfo info;
    info.mFlags = SEQSTART_USE_TRANSFORM;
    mat44flt_Identity(&info.mTransform);
    sequence.start(info, bin);
    for (int i = 0; i < 4 && sequence.isActive(); ++i) sequence.tick(0.25f);
    if (sequence.isActive()) sequence.stop();
}

// The recording interface whose script events also reach the game's reading
// of their data (no stream manager here, so nothing is queued).
class GameEventInterface : public test::RecordingSequaInterface {
public:
    void scriptEvent(int8_t eventType, int8_t dataSize, const char* data) override {
        RecordingSequaInterface::scriptEvent(eventType, dataSize, data);
        SequaInterfaceProject::Get().scriptEvent(eventType, dataSize, data);
    }
};

// The one front end, made on first use and kept for the run.
Sequa& Front() {
    static Sequa* s_front = new Sequa(GetDefaultAllocator());
    return *s_front;
}

void PlayThroughFrontEnd(std::vector<uint8_t>& image) {
    QvStream stream = {};
    stream.type = qvSTREAMMEMORY;
    stream.accessType = qvSTREAMREAD;
    stream.Type.memory = {0, static_cast<uint32_t>(image.size()), image.data()};
    uint32_t word = 0;
    void* data = Front().Load("fuzz.seq", Sequa::scResourceType, "", &stream, static_cast<uint32_t>(image.size()), &word);
    if (data == nullptr) return;
    for (int32_t i = 0; i < Sequa::getLoadedSequenceBinCount() && i < Sequa::scMaxNumSequences; ++i) {
        SequenceStartInfo info;
        info.mpSequenceBin = Sequa::getSequenceBin(i);
        info.mFlags = (i % 2) != 0 ? SEQSTART_DEFER : 0;
        Sequa::start(info);
    }
    for (int i = 0; i < 3; ++i) Sequa::update(0.25f);
    Front().Unload(Sequa::scResourceType, data);
    Sequa::stopAll();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The image in a buffer of its own size, so that any read past it is seen.
    std::vector<uint8_t> image(data, data + size);
    SequenceMaster master(image.data(), image.size(), "fuzz.seq");
    if (!master.isValid()) return 0;
    master.fixUp();
    GameEventInterface game;
    game.recording = false;
    volatile uint64_t sink = 0;
    const uint8_t* lastWalked = nullptr;
    for (uint32_t i = 0; i < master.getNumSequenceBins(); ++i) {
        const SequenceBin* bin = master.getSequenceBin(i);
        if (bin == nullptr) continue;
        sink = sink + bin->hasCameraCreate() + static_cast<uint64_t>(bin->mName[0]);
        // Entries naming the bin just walked share its operations.
        if (bin->getFirstOperation() == lastWalked) continue;
        lastWalked = bin->getFirstOperation();
        for (const uint8_t* op = bin->getFirstOperation();;) {
            sink = sink + Touch(op);
            const SequenceBin::Operation header = SequenceBin::readOperation(op);
            if (header.mType == SequenceBin::OP_END || header.mSizeInBytes == 0) break;
            op = SequenceBin::nextOperation(op);
        }
    }
    // As many bins as there are slots: entries may name one bin many times.
    int played = 0;
    for (uint32_t i = 0; i < master.getNumSequenceBins() && played < 16; ++i)
        if (SequenceBin* bin = master.getSequenceBin(i)) {
            Play(bin);
            ++played;
        }
    resetSequaActorPool();
    resetSequaCameraPool();
    resetSequaVfxPool();
    PlayThroughFrontEnd(image);
    resetSequaActorPool();
    resetSequaCameraPool();
    resetSequaVfxPool();
    return 0;
}
