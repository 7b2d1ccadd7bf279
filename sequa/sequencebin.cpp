// Sequence masters and bins: the size rules, the checks at load and the views.
#include "sequa/sequencebin.h"

#include <algorithm>
#include <cinttypes>

#include "common/assert.h"

namespace {

using Kind = SequenceBin::SizeKind;

// Both magics are compared byte by byte with memcmp, so the check depends neither on the machine's
// byte order nor on the alignment of the image.
constexpr uint8_t kMasterMagic[4] = {0x73, 0x65, 0x71, 0x6D};  // "seqm"
constexpr uint8_t kBinMagic[4] = {0x73, 0x65, 0x71, 0x62};     // "seqb"

// Every type of the format, with what its handler reads.
constexpr SequenceBin::SizeRule kSizeRules[] = {
    {SequenceBin::OP_END, "end", Kind::FIXED, 4, 0, 0, {0, 0}, {0, 0}},
    {SequenceBin::OP_WAIT, "wait", Kind::FIXED, 8, 0, 0, {0, 0}, {0, 0}},
    {SequenceBin::OP_ACTOR_WAIT, "actorWait", Kind::FIXED, 24, 0, 0, {0, 0}, {0, 0}},
    {SequenceBin::OP_ACTOR_CREATE, "actorCreate", Kind::FIXED, 36, 0, 0, {0, 0}, {0, 0}},
    {SequenceBin::OP_ACTOR_TRANSLATE, "actorTranslate", Kind::KEYS, 24, 20, 16, {0, 0}, {0, 0}},
    {SequenceBin::OP_ACTOR_ROTATE, "actorRotate", Kind::KEYS, 24, 20, 20, {0, 0}, {0, 0}},
    {SequenceBin::OP_ACTOR_SET_TARGET_POSITION, "actorSetTargetPosition", Kind::FIXED, 204, 0, 0,
     {40, 120}, {64, 64}},
    {SequenceBin::OP_ACTOR_SET_TARGET_ROTATION, "actorSetTargetRotation", Kind::FIXED, 40, 0, 0, {0, 0}, {0, 0}},
    {SequenceBin::OP_ACTOR_PLAY_ANIM, "actorPlayAnim", Kind::FIXED, 108, 0, 0, {20, 0}, {64, 0}},
    {SequenceBin::OP_ACTOR_TRANSFORM, "actorTransform", Kind::KEYS, 24, 20, 36, {0, 0}, {0, 0}},
    {SequenceBin::OP_ACTOR_TRANSFORM_SAMPLED, "actorTransformSampled", Kind::SAMPLED, 20, 0, 0, {0, 0}, {0, 0}},
    {SequenceBin::OP_ACTOR_HEAD_TRACK, "actorHeadTrack", Kind::KEYS, 24, 20, 16, {0, 0}, {0, 0}},
    {SequenceBin::OP_ACTOR_LIP_SYNC, "actorLipSync", Kind::KEYS, 28, 24, 8, {0, 0}, {0, 0}},
    {SequenceBin::OP_ACTOR_TIMED_KEYS, "actorTimedKeys", Kind::TIMED_KEYS, 24, 24, 16, {0, 0}, {0, 0}},
    {SequenceBin::OP_CAMERA_CREATE, "cameraCreate", Kind::FIXED, 12, 0, 0, {0, 0}, {0, 0}},
    {SequenceBin::OP_CAMERA_TRANSFORM, "cameraTransform", Kind::KEYS, 12, 8, 36, {0, 0}, {0, 0}},
    {SequenceBin::OP_CAMERA_FOV, "cameraFov", Kind::KEYS, 12, 8, 8, {0, 0}, {0, 0}},
    {SequenceBin::OP_CAMERA_TRANSFORM_SAMPLED, "cameraTransformSampled", Kind::SAMPLED, 8, 0, 0, {0, 0}, {0, 0}},
    {SequenceBin::OP_CAMERA_FOV_SAMPLED, "cameraFovSampled", Kind::KEYS, 12, 8, 20, {0, 0}, {0, 0}},
    {SequenceBin::OP_NOP_400, "nop400", Kind::FIXED, 8, 0, 0, {0, 0}, {0, 0}},
    {SequenceBin::OP_NOP_401, "nop401", Kind::ANY, 4, 0, 0, {0, 0}, {0, 0}},
    {SequenceBin::OP_SCRIPT_EVENT, "scriptEvent", Kind::SCRIPT_EVENT, 6, 0, 0, {0, 0}, {0, 0}},
    {SequenceBin::OP_LETTER_BOX, "letterBox", Kind::FIXED, 12, 0, 0, {0, 0}, {0, 0}},
    {SequenceBin::OP_SCREEN_FADE, "screenFade", Kind::FIXED, 28, 0, 0, {0, 0}, {0, 0}},
    {SequenceBin::OP_SCREEN_BLUR, "screenBlur", Kind::KEYS, 8, 4, 24, {0, 0}, {0, 0}},
    {SequenceBin::OP_SCREEN_BLOOM, "screenBloom", Kind::KEYS, 8, 4, 24, {0, 0}, {0, 0}},
    {SequenceBin::OP_SCREEN_FOCUS, "screenFocus", Kind::KEYS, 8, 4, 32, {0, 0}, {0, 0}},
    {SequenceBin::OP_VFX_CREATE, "vfxCreate", Kind::FIXED, 84, 0, 0, {8, 0}, {64, 0}},
    {SequenceBin::OP_VFX_TRANSFORM, "vfxTransform", Kind::KEYS, 12, 8, 36, {0, 0}, {0, 0}},
    {SequenceBin::OP_VFX_CONTROL, "vfxControl", Kind::FIXED, 12, 0, 0, {0, 0}, {0, 0}},
    {SequenceBin::OP_VFX_ATTACH_TO_ACTOR, "vfxAttachToActor", Kind::FIXED, 68, 0, 0, {24, 0}, {32, 0}},
    {SequenceBin::OP_VFX_TRANSFORM_SAMPLED, "vfxTransformSampled", Kind::SAMPLED, 8, 0, 0, {0, 0}, {0, 0}},
    {SequenceBin::OP_VFX_ATTACH_TO_SCREEN, "vfxAttachToScreen", Kind::FIXED, 8, 0, 0, {0, 0}, {0, 0}},
    {SequenceBin::OP_VFX_ATTACH_TO_SCREEN_INDEX, "vfxAttachToScreenIndex", Kind::FIXED, 12, 0, 0, {0, 0}, {0, 0}},
    {SequenceBin::OP_NOP_700, "nop700", Kind::FIXED, 8, 0, 0, {0, 0}, {0, 0}},
    {SequenceBin::OP_NOP_701, "nop701", Kind::ANY, 4, 0, 0, {0, 0}, {0, 0}},
    {SequenceBin::OP_NOP_702, "nop702", Kind::ANY, 4, 0, 0, {0, 0}, {0, 0}},
    {SequenceBin::OP_NOP_800, "nop800", Kind::FIXED, 12, 0, 0, {0, 0}, {0, 0}},
    {SequenceBin::OP_NOP_801, "nop801", Kind::FIXED, 20, 0, 0, {0, 0}, {0, 0}},
    {SequenceBin::OP_CALLBACK, "callback", Kind::FIXED, 8, 0, 0, {0, 0}, {0, 0}},
};

// Where the variable-size fields sit, counted from the operation's first byte. A timedKeys
// operation in single mode ends at byte 24, exactly where the other modes store their key count,
// so the mode has to be looked at before the count.
constexpr uint32_t kTimedKeysModeOffset = 20;
constexpr int32_t kTimedKeysSingleMode = 1;
constexpr uint32_t kTimedKeysSingleSize = 24;
constexpr uint32_t kScriptEventLengthOffset = 5;

// States of an operation offset while the bins of one master are walked:
// a chain that reaches a checked operation shares its answer.
enum : uint8_t { UNCHECKED = 0, CHAIN_GOOD = 1, CHAIN_BAD = 2 };

// The count as playback uses it: 65537 becomes 1 and 65536 becomes 0. Both payloadExtent and
// sampledChannels go through here, so the bytes checked at load are the ones the key pointers
// later cover.
uint32_t Low16(uint32_t count) { return count & 0xFFFFu; }

}  // namespace

// Linear search of the table. Null is a normal answer, not an error: callers then rely on the
// stored size alone and look for no names.
const SequenceBin::SizeRule* SequenceBin::findSizeRule(uint16_t type) {
    for (const SizeRule& rule : kSizeRules)
        if (rule.type == type) return &rule;
    return nullptr;
}

// Works in 64 bits so that a large count cannot wrap round to a plausible size. An actorTranslate
// with 3 keys gives 24 + 16 * 3 = 72; with a count of 65537 it gives 1048616, which no stored size
// can equal, while payloadExtent answers 40 for the same bytes.
int64_t SequenceBin::sizeRule(const uint8_t* op) {
    const SizeRule* rule = findSizeRule(LoadLE16(op));
    if (rule == nullptr || rule->kind == SizeKind::ANY) return LoadLE16(op + 2);
    // Whole counts here: a count of 65536 or more never matches a 16-bit
    // size, so its operation is reported as well as its count.
    switch (rule->kind) {
    case SizeKind::KEYS:
        return rule->base + int64_t{rule->keyBytes} * readU32(op, rule->countOffset);
    case SizeKind::TIMED_KEYS:
        // In single mode the bytes at the count's offset already belong to the next operation, so
        // the count must not be read. Otherwise the fixed part is 28 bytes, the rule's 24 plus the
        // count itself.
        if (readI32(op, kTimedKeysModeOffset) == kTimedKeysSingleMode) return kTimedKeysSingleSize;
        return 28 + int64_t{kKey3dSize} * readU32(op, rule->countOffset);
    // Six counts follow the base, then the keys of all channels back to back. A
    // cameraTransformSampled with 2 keys in each channel gives 8 + 24 + 20 * 12 = 272.
    case SizeKind::SAMPLED: {
        int64_t keys = 0;
        for (uint32_t c = 0; c < kSampledChannels; ++c) keys += readU32(op, rule->base + 4 * c);
        return rule->base + kSampledCountsSize + kKey4dSize * keys;
    }
    case SizeKind::SCRIPT_EVENT:
        return rule->base + readI8(op, kScriptEventLengthOffset);
    default:
        return rule->base;
    }
}

// Each case first makes sure that the field it is about to read lies within `available`, then
// computes from it. 0 can stand for "cannot tell" because a real extent is at least the 4 header
// bytes. The result may exceed `available`; comparing the two is left to the caller, as walkBin
// does.
uint64_t SequenceBin::payloadExtent(const uint8_t* op, size_t available) {
    if (available < kOperationHeaderSize) return 0;
    const SizeRule* rule = findSizeRule(LoadLE16(op));
    if (rule == nullptr || rule->kind == SizeKind::ANY) return kOperationHeaderSize;
    switch (rule->kind) {
    case SizeKind::FIXED:
        return rule->base;
    case SizeKind::KEYS:
        // Only the count has to be readable at this point. Whether the keys behind it fit is
        // decided by the caller from the returned extent.
        if (available < size_t{rule->countOffset} + 4) return 0;
        return rule->base + uint64_t{rule->keyBytes} * Low16(readU32(op, rule->countOffset));
    case SizeKind::TIMED_KEYS:
        // 24 bytes are enough to read the mode at byte 20. The 28 needed for the count are
        // demanded only once the mode is known, so a single-mode operation may be the last thing
        // in the image.
        if (available < kTimedKeysSingleSize) return 0;
        if (readI32(op, kTimedKeysModeOffset) == kTimedKeysSingleMode) return kTimedKeysSingleSize;
        if (available < size_t{rule->countOffset} + 4) return 0;
        return 28 + uint64_t{rule->keyBytes} * Low16(readU32(op, rule->countOffset));
    case SizeKind::SAMPLED: {
        if (available < size_t{rule->base} + kSampledCountsSize) return 0;
        uint64_t keys = 0;
        for (uint32_t c = 0; c < kSampledChannels; ++c) keys += Low16(readU32(op, rule->base + 4 * c));
        return rule->base + kSampledCountsSize + kKey4dSize * keys;
    }
    case SizeKind::SCRIPT_EVENT: {
        if (available < rule->base) return 0;
        // A negative length byte carries no text.
        const int8_t length = readI8(op, kScriptEventLengthOffset);
        // Clamped before the cast to unsigned. Without that, a length of -6 would bring the sum to
        // 0, which means unreadable here, and -7 would wrap to a huge extent.
        return rule->base + static_cast<uint64_t>(std::max<int8_t>(length, 0));
    }
    case SizeKind::ANY:
        break;
    }
    return kOperationHeaderSize;
}

// The counts are handed out whole while the pointers advance by their low 16 bits, so a caller
// that loops over keys has to cut the counts in the same way. With counts 2 and 3 in the first two
// channels, the arrays start at block + 24, block + 64 and block + 124. An empty channel gets the
// same pointer as the one after it.
void SequenceBin::sampledChannels(const uint8_t* block, uint32_t counts[kSampledChannels],
                                  const uint8_t* keys[kSampledChannels]) {
    // Arrays follow by the counts playback uses (their low 16 bits), which is
    // also how the load checked that they lie inside the master.
    const uint8_t* next = block + kSampledCountsSize;
    for (uint32_t c = 0; c < kSampledChannels; ++c) {
        counts[c] = LoadLE32(block + 4 * c);
        keys[c] = next;
        next += size_t{kKey4dSize} * Low16(counts[c]);
    }
}

bool SequenceBin::isValid() const {
    // The null test comes first, so a default-constructed view is refused without a read. The
    // other two tests read the first 8 bytes, which must lie inside the image.
    const bool valid = mpBin != nullptr && std::memcmp(mpBin, kBinMagic, sizeof kBinMagic) == 0 &&
                       LoadLE32(mpBin + 4) == kVersion;
    ZU_WARNING(valid, "Error: Sequence binary data invalid");
    return valid;
}

// Reads the header without any bounds check, so the caller must have made sure that all
// kHeaderSize bytes are there. mName points into the image rather than being a copy, and its
// terminator is not checked until walkBin.
void SequenceBin::fixUp() {
    mId = LoadLE32(mpBin + 8);
    mPosition = readVec3(mpBin, 12);
    vec4flt_Set(readF32(mpBin, 28), readF32(mpBin, 32), readF32(mpBin, 36), readF32(mpBin, 40), &mRotation);
    mStopEffectsOnEnd = mpBin[44] != 0;
    mName = readName(mpBin, kNameOffset);
    mDuration = readF32(mpBin, kDurationOffset);
    const uint32_t offset = LoadLE32(mpBin + kFirstOperationOffset);
    // The offset counts from the bin's header, not from the start of the master. For a bin at 1000
    // in a master of 5000 bytes, 3999 still resolves and 4000 gives null.
    mpFirstOperation = offset < static_cast<size_t>(mpMasterEnd - mpBin) ? mpBin + offset : nullptr;
}

// Looks at the whole chain regardless of waits, so a camera that is created late in the sequence
// counts too.
bool SequenceBin::hasCameraCreate() const {
    // Bounded by the master as well, so that a view nobody checked cannot
    // lead the walk outside.
    for (const uint8_t* op = mpFirstOperation; op != nullptr && mpMasterEnd - op >= 4;) {
        const Operation header = readOperation(op);
        // A size of 0 would leave `op` where it is and the loop would never finish.
        if (header.mType == OP_END || header.mSizeInBytes == 0) return false;
        if (header.mType == OP_CAMERA_CREATE) return true;
        // Tested before stepping, so that no pointer past the master's end is ever formed.
        if (mpMasterEnd - op <= header.mSizeInBytes) return false;
        op = nextOperation(op);
    }
    return false;
}

// A null image gets size 0, so the size tests in isValid and fixUp turn it away before anything is
// read. The name is copied; the image is only pointed to.
SequenceMaster::SequenceMaster(const uint8_t* image, size_t size, const char* name)
    : mpImage(image), mSize(image != nullptr ? size : 0), mName(name != nullptr ? name : "?") {}

bool SequenceMaster::isValid() const {
    if (mSize < sizeof kMasterMagic || std::memcmp(mpImage, kMasterMagic, sizeof kMasterMagic) != 0) {
        ZU_WARNING(false, "Error: Sequence master binary data invalid");
        ZU_WARNING(false, "Error: Sequence master %s : no \"seqm\" magic (%zu bytes)", mName.c_str(), mSize);
        return false;
    }
    if (mSize < kHeaderSize) {
        ZU_WARNING(false, "Error: Sequence master %s : header cut short at %zu bytes", mName.c_str(), mSize);
        return false;
    }
    const uint64_t count = LoadLE32(mpImage + 8);
    const uint64_t table = LoadLE32(mpImage + 12);
    // The first test keeps the subtraction from wrapping, and dividing the room by 4 avoids
    // multiplying the count. In an image of 100 bytes with the table at 16, up to 21 bins fit.
    if (table > mSize || count > (mSize - table) / 4) {
        ZU_WARNING(false,
                   "Error: Sequence master %s : table of %" PRIu64 " bins at offset %" PRIu64
                   " runs past the end (%zu bytes)",
                   mName.c_str(), count, table, mSize);
        return false;
    }
    return true;
}

// Starts from empty lists, so a repeated call rebuilds them, and pointers obtained earlier from
// getSequenceBin no longer hold.
void SequenceMaster::fixUp() {
    mBins.clear();
    mAccepted.clear();
    // isValid has reported a master that fails here; it gets no bins.
    if (mSize < kHeaderSize || std::memcmp(mpImage, kMasterMagic, sizeof kMasterMagic) != 0) return;
    const uint32_t count = LoadLE32(mpImage + 8);
    const uint32_t table = LoadLE32(mpImage + 12);
    if (table > mSize || count > (mSize - table) / 4) return;
    const uint8_t* end = mpImage + mSize;
    // One slot per table entry, refused ones included, so that a bin's index is its place in the
    // table. The count has been bounded by the image size just above, which also bounds this
    // allocation.
    mBins.resize(count);
    mAccepted.assign(count, 0);
    std::vector<uint8_t> checked;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = LoadLE32(mpImage + table + 4 * size_t{i});
        // Bin offsets count from the start of the master. The room for the header must be
        // established first, because isValid and fixUp of the bin read it unchecked.
        if (offset > mSize || mSize - offset < SequenceBin::kHeaderSize) {
            ZU_WARNING(false, "Error: Sequence master %s : bin %u at offset %u has no room for its header",
                       mName.c_str(), i, offset);
            continue;
        }
        SequenceBin bin(mpImage + offset, end);
        if (!bin.isValid()) {
            ZU_WARNING(false, "Error: Sequence master %s : bin %u at offset %u refused (magic or version)",
                       mName.c_str(), i, offset);
            continue;
        }
        // Has to come before walkBin, which starts from the first operation resolved here.
        bin.fixUp();
        // Allocated when the first bin with a good header turns up, then shared by all later
        // walks, which is what lets them reuse each other's answers.
        if (checked.empty()) checked.assign(mSize, UNCHECKED);
        if (!walkBin(i, bin, checked)) continue;
        mBins[i] = bin;
        mAccepted[i] = 1;
    }
}

// The index and offset only name the bin in reports, which Final drops.
bool SequenceMaster::walkBin([[maybe_unused]] uint32_t index, const SequenceBin& bin,
                             std::vector<uint8_t>& checked) const {
    const uint8_t* binBytes = bin.getBytes();
    [[maybe_unused]] const size_t binOffset = static_cast<size_t>(binBytes - mpImage);
    // The zero must lie within the 132 bytes of the field; a name that runs on into the duration
    // refuses the bin.
    if (std::memchr(binBytes + SequenceBin::kNameOffset, 0, SequenceBin::kNameBytes) == nullptr) {
        ZU_WARNING(false, "Error: Sequence master %s : bin %u at offset %zu: name not terminated within %u bytes",
                   mName.c_str(), index, binOffset, SequenceBin::kNameBytes);
        return false;
    }
    const uint8_t* op = bin.getFirstOperation();
    if (op == nullptr) {
        ZU_WARNING(false, "Error: Sequence master %s : bin %u at offset %zu: first operation at %u lies outside",
                   mName.c_str(), index, binOffset, LoadLE32(binBytes + SequenceBin::kFirstOperationOffset));
        return false;
    }
    // Offsets of this walk, marked with its answer at the end. Each step
    // moves forward by a nonzero size, so a walk cannot loop, and a chain
    // that joins one already walked takes that answer: the whole load costs
    // one visit per operation however the bins share them.
    std::vector<size_t> path;
    // Every way out of the loop that does not set the answer refuses the bin.
    uint8_t answer = CHAIN_BAD;
    // Walks by offset rather than by pointer: a stored size near the end may carry `at` beyond the
    // image, which is harmless for a number and is caught at the top of the next round.
    for (size_t at = static_cast<size_t>(op - mpImage);;) {
        if (at >= mSize) {
            ZU_WARNING(false, "Error: Sequence master %s : bin %u at offset %zu: no end before the master ends",
                       mName.c_str(), index, binOffset);
            break;
        }
        // An offset has only one successor, so its answer does not depend on the bin that leads to
        // it. If one bin walked 500, 540, 600 to a good end, another that starts at 520 and steps
        // to 540 stops there and is good as well.
        if (checked[at] != UNCHECKED) {
            answer = checked[at];
            ZU_WARNING(answer == CHAIN_GOOD,
                       "Error: Sequence master %s : bin %u at offset %zu: joins the refused operations at %zu",
                       mName.c_str(), index, binOffset, at);
            break;
        }
        path.push_back(at);
        op = mpImage + at;
        const size_t available = mSize - at;
        // Must precede readOperation and the name search: fewer than 4 remaining bytes give 0, and
        // the names lie within the fixed part that the extent covers.
        const uint64_t extent = SequenceBin::payloadExtent(op, available);
        if (extent == 0 || extent > available) {
            ZU_WARNING(false,
                       "Error: Sequence master %s : bin %u at offset %zu: operation 0x%X at %zu runs past the end",
                       mName.c_str(), index, binOffset, available >= 2 ? LoadLE16(op) : 0u, at);
            break;
        }
        const SequenceBin::Operation header = SequenceBin::readOperation(op);
        bool named = true;
        if (const SequenceBin::SizeRule* rule = SequenceBin::findSizeRule(header.mType)) {
            // A width of 0 ends the list of names. For actorSetTargetPosition both fields, at 40
            // and 120, need a zero within their 64 bytes.
            for (int n = 0; n < 2 && rule->nameBytes[n] != 0; ++n)
                named = named && std::memchr(op + rule->nameOffset[n], 0, rule->nameBytes[n]) != nullptr;
        }
        if (!named) {
            ZU_WARNING(false,
                       "Error: Sequence master %s : bin %u at offset %zu: operation 0x%X at %zu has a name "
                       "not terminated",
                       mName.c_str(), index, binOffset, header.mType, at);
            break;
        }
        // Tested after the extent and the names, since playback also reads the operation at which
        // it holds.
        if (header.mType == SequenceBin::OP_END || header.mSizeInBytes == 0) {
            answer = CHAIN_GOOD;
            break;
        }
        // Advances by the stored size, as nextOperation does, and not by the extent, so the walk
        // visits the same operations as playback even where the two differ.
        at += header.mSizeInBytes;
    }
    // Marks only the offsets this walk added; the part it joined already carries the same answer.
    // Failures are recorded too, so a later bin that runs into them is refused at once.
    for (size_t at : path) checked[at] = answer;
    return answer == CHAIN_GOOD;
}

SequenceBin* SequenceMaster::getSequenceBin(uint32_t index) {
    // The flag is needed because a refused entry still has a blank view in mBins. The returned
    // pointer leads into that vector and lasts until fixUp runs again or the master goes away.
    if (index >= mBins.size() || mAccepted[index] == 0) return nullptr;
    return &mBins[index];
}
