// "CAM" images, the animated camera's description and its playback.
#include "modules/camera/animcamera.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/assert.h"
#include "common/report.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/attributehandler/systemcommands.h"
#include "framework/core/camera/cameramanager.h"
#include "framework/core/entity/baseptrmsgdata.h"
#include "modules/camera/camerainfoshared.h"
#include "modules/camera/cameramaths.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvstream.h"

namespace {

// The table of animation offsets begins right behind these bytes. Of the header itself, the code
// here reads the animation count at byte 8 and the fix-up table's offset at byte 12.
constexpr uint32_t kHeaderBytes = 16;
// One leading word that is not read here, then one channel offset for each of the kCount channels:
// channel c's offset lies at base + 4 + 4 * c.
constexpr uint32_t kAnimationBytes = 4 + 4 * CamAnimation::kCount;
// A key count, then the offset of the channel's first key.
constexpr uint32_t kChannelBytes = 8;
constexpr float kSixtyDegrees = 1.0471976f;

// Put together byte by byte, lowest first, so neither the host's byte order nor the pointer's
// alignment matters: 10 01 00 00 in hex gives 0x110.
uint32_t LoadWord(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The bits are copied rather than read through a cast pointer, which would break the aliasing
// rules.
float LoadFloat(const uint8_t* p) {
    const uint32_t word = LoadWord(p);
    float value;
    std::memcpy(&value, &word, sizeof(value));
    return value;
}

// The checks of one image, with the fix-up table's entries as a word map.
class CamChecker {
public:
    CamChecker(const uint8_t* bytes, uint32_t size) : m_bytes(bytes), m_size(size) {}

    // Answers null for a sound image, else the first fault found. The order matters: the size
    // check makes the header words readable, and the fix-up table must be read before Pointer can
    // look anything up in it. A fault text may live in m_fault, so it lasts no longer than the
    // checker.
    const char* Run() {
        if (m_size < kHeaderBytes) return "shorter than its header";
        const uint32_t count = Word(8);
        // Dividing the room left avoids a product that could wrap for a huge count. A 32-byte
        // image has room for (32 - 16) / 4 = 4 offsets, so a count of 5 is refused.
        if (count > (m_size - kHeaderBytes) / 4) return "animation count beyond the image";
        if (const char* fault = ReadFixups()) return fault;
        for (uint32_t i = 0; i < count; ++i) {
            if (const char* fault = Pointer(kHeaderBytes + 4 * i, kAnimationBytes, "animation offset")) return fault;
            const uint32_t base = Word(kHeaderBytes + 4 * i);
            for (uint32_t c = 0; c < CamAnimation::kCount; ++c) {
                if (const char* fault = Pointer(base + 4 + 4 * c, kChannelBytes, "channel offset")) return fault;
                const uint32_t channel = Word(base + 4 + 4 * c);
                const uint32_t keys = Word(channel);
                // The key offset of an empty channel is left unchecked, so no reader may follow
                // it; GetAnimation gives such a channel null keys.
                if (keys == 0) continue;
                // This bound keeps keys * kKeyBytes within m_size, so the product passed on below
                // cannot wrap.
                if (keys > m_size / CamImage::kKeyBytes) return "key count beyond the image";
                if (const char* fault = Pointer(channel + 4, keys * CamImage::kKeyBytes, "key offset")) return fault;
            }
        }
        return nullptr;
    }

private:
    uint32_t Word(uint32_t offset) const { return LoadWord(m_bytes + offset); }
    // The subtraction is reached only once offset <= m_size holds, so it cannot wrap. In a 64-byte
    // image, offset 60 passes for 4 bytes and fails for 8.
    bool Inside(uint32_t offset, uint32_t bytes) const {
        return offset % 4 == 0 && offset <= m_size && bytes <= m_size - offset;
    }

    // Walks the list of field offsets up to its closing 0 and flags each one. As 0 ends the list,
    // the word at offset 0 can never be listed; a repeated entry just sets its flag again.
    const char* ReadFixups() {
        const uint32_t table = Word(12);
        if (!Inside(table, 4)) return "fix-up table outside the image or unaligned";
        // One flag for each whole word. An entry that passes Inside for 4 bytes always has a flag:
        // in a 66-byte image the highest is 60, index 15 of 16.
        m_listed.assign(m_size / 4, false);
        for (uint32_t at = table;; at += 4) {
            if (!Inside(at, 4)) return "fix-up table not ended by 0";
            const uint32_t entry = Word(at);
            if (entry == 0) return nullptr;
            if (!Inside(entry, 4)) return "fix-up entry outside the image or unaligned";
            m_listed[entry / 4] = true;
        }
    }

    // The pointer field at `field` is listed, and `bytes` lie at its target.
    const char* Pointer(uint32_t field, uint32_t bytes, const char* what) {
        // Inside comes first because it also bounds the index into m_listed; the field's value is
        // read only after both tests pass.
        if (!Inside(field, 4) || !m_listed[field / 4]) {
            m_fault = std::string(what) + " not in the fix-up table";
            return m_fault.c_str();
        }
        if (!Inside(Word(field), bytes)) {
            m_fault = std::string(what) + " outside the image or unaligned";
            return m_fault.c_str();
        }
        return nullptr;
    }

    const uint8_t* m_bytes;
    uint32_t m_size;
    // Indexed by byte offset / 4; true where the fix-up table names that word as a pointer field.
    std::vector<bool> m_listed;
    // Backs the texts Pointer composes, which are returned as bare pointers into it.
    std::string m_fault;
};

}  // namespace

// ---- the image ----

float CamChannel::KeyTime(uint32_t i) const { return LoadFloat(keys + i * CamImage::kKeyBytes); }

// A key is its time followed by four cubic coefficients, highest power first, so `which` runs from
// 0 to 3 and 3 is the constant term, the value at the key's own time. Neither index is checked
// here.
float CamChannel::KeyCoefficient(uint32_t i, uint32_t which) const {
    return LoadFloat(keys + i * CamImage::kKeyBytes + 4 + 4 * which);
}

// Null means the image passed. A returned text stays valid until the next failing check on the
// same thread.
const char* CamImage::Check(const uint8_t* bytes, uint32_t size) {
    if (bytes == nullptr) return "no data";
    // The fault text outlives the checker: kept per thread of the loader.
    static thread_local std::string s_fault;
    CamChecker checker(bytes, size);
    const char* fault = checker.Run();
    if (fault == nullptr) return nullptr;
    s_fault = fault;
    return s_fault.c_str();
}

// Has no bounds check of its own: the accessors rely on the block having passed Check, as Load
// sees to before it builds an image.
uint32_t CamImage::Word(uint32_t offset) const { return LoadWord(m_bytes + offset); }

uint32_t CamImage::GetAnimationCount() const { return Word(8); }

// The result's key pointers lead into the image's block, so it may be used only while the image
// stays loaded. An index out of range gives a default-constructed animation.
CamAnimation CamImage::GetAnimation(uint32_t index) const {
    CamAnimation animation;
    if (index >= GetAnimationCount()) return animation;
    const uint32_t base = Word(kHeaderBytes + 4 * index);
    for (uint32_t c = 0; c < CamAnimation::kCount; ++c) {
        const uint32_t channel = Word(base + 4 + 4 * c);
        CamChannel& out = animation.channels[c];
        out.keyCount = Word(channel);
        out.keys = out.keyCount != 0 ? m_bytes + Word(channel + 4) : nullptr;
    }
    return animation;
}

// ---- the resource handler ----

AnimCameraResourceHandler::AnimCameraResourceHandler(Zu::Allocator::IAllocator* pAllocator)
    : m_pAllocator(pAllocator) {
    ZU_ASSERT(pAllocator);
    // Held until the destructor, because Unload gives the blocks back to this allocator.
    if (m_pAllocator != nullptr) m_pAllocator->AddRef();
    Register("CAM");
}

AnimCameraResourceHandler::~AnimCameraResourceHandler() {
    Unregister("CAM");
    if (m_pAllocator != nullptr) m_pAllocator->Release();
}

// Reads the resource into one block, checks it there and wraps it in a CamImage. On success the
// image and its block live until Unload; on failure the answer is null, the reason is reported and
// the block is already freed.
void* AnimCameraResourceHandler::Load(const char* pName, const char* /*pTypeName*/, const char* /*pResourcePath*/,
                                      QvStream* pStream, uint32_t size, uint32_t* pHandlerData) {
    ZU_ASSERT(pStream);
    if (pStream == nullptr || m_pAllocator == nullptr) return nullptr;
    const char* name = pName != nullptr ? pName : "<unnamed>";
    // Tested before the allocation, so an overstated size costs no memory.
    if (size > _qvStreamBytesLeft(pStream)) {
        ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, "Camera animation", name,
                           "the resource is larger than its stream");
        return nullptr;
    }
    Zu::Allocator::AllocParam none;
    auto* block = static_cast<uint8_t*>(size != 0 ? m_pAllocator->Alloc(size, &none) : nullptr);
    if (block == nullptr && size != 0) {
        ReportError("Camera animation %s: no memory for %u bytes\n", name, size);
        return nullptr;
    }
    // Size 0 is settled first because no block exists then, and only a complete read is handed to
    // Check.
    const char* fault = size == 0 ? "shorter than its header"
                        : QvStreamRead(pStream, block, size) == size ? CamImage::Check(block, size)
                                                                     : "the data could not be read";
    // A null image with no fault therefore means that this small allocation failed, which the
    // report below tells as "no memory".
    CamImage* image = fault == nullptr ? new (std::nothrow) CamImage(block, size) : nullptr;
    if (image == nullptr) {
        ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, "Camera animation", name, "%s",
                           fault != nullptr ? fault : "no memory");
        if (block != nullptr) m_pAllocator->Free(block, size);
        return nullptr;
    }
    ReportPrintf(SIM_REPORT_INFO, "Camera animation %s: %u bytes\n", name, size);
    if (pHandlerData != nullptr) *pHandlerData = size;
    return image;
}

bool AnimCameraResourceHandler::Unload(const char* /*pTypeName*/, void* pObject) {
    ZU_ASSERT_MSG(pObject, "pResource");
    if (pObject == nullptr) return true;
    auto* image = static_cast<CamImage*>(pObject);
    // Block and size are fetched before the delete, since they are reached through the image, and
    // the allocator wants the size back along with the block.
    const uint8_t* block = image->GetBlock();
    const uint32_t size = image->GetSize();
    delete image;
    m_pAllocator->Free(const_cast<uint8_t*>(block), size);
    return true;
}

// ---- the description ----

const ClassID AnimCameraInfo::s_classId = "AnimCameraInfo";

// Counterpart of the registration made for CMD_EndMessage.
AnimCameraInfo::~AnimCameraInfo() { ReleaseBasePtrOutput(m_endMessage); }

void AnimCameraInfo::HandleAttributes(const AttributePacket* pPacket) {
    CameraInfo::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case CMD_EndMessage: RegisterBasePtrOutput(m_endMessage, it->GetAs_QvChar_ptr()); break;
            case CMD_PopWhenDone: m_popWhenDone = it->GetAs_QvUInt32() != 0; break;
            case CMD_PopBlendTime: m_popBlendTime = it->GetAs_QvFloat(); break;
            default: break;
        }
    }
    // The image is shared and read in place: the description keeps its own
    // resolved view of the last animation.
    if (auto* image = static_cast<CamImage*>(CSystemCommands::FindResourceObject(pPacket, "CAM"))) {
        const uint32_t count = image->GetAnimationCount();
        // Of several animations the last is taken, index 2 of 3. An image with none leaves the
        // current animation as it was.
        if (count != 0) SetAnimation(image->GetAnimation(count - 1));
    }
}

bool AnimCameraInfo::QueryInterface(ClassID classId, void** ppInterface) {
    return QueryOwnInterface<CameraInfo>(this, classId, ppInterface);
}

// CreateCamera runs this before it hands the camera out, so the animation is in place by the time
// Start looks for its first and last keys.
void AnimCameraInfo::Configure(AnimCamera& camera) const {
    camera.SetAnimation(m_animation);
    camera.SetPopBlendTime(m_popBlendTime);
    camera.SetPopWhenDone(m_popWhenDone);
}

Camera* AnimCameraInfo::CreateCamera() {
    auto* pAnimCamera = new (std::nothrow) AnimCamera(this);
    ZU_CHECK(pAnimCamera, nullptr);
    Configure(*pAnimCamera);
    return pAnimCamera;
}

// ---- the camera ----

float AnimCamera::EvaluateChannelAtTime(const CamChannel& channel, float t) {
    const uint32_t n = channel.keyCount;
    if (n == 0 || channel.keys == nullptr) return 0.0f;
    // Outside the keyed range the nearest end key's constant term holds; the last key's other
    // three coefficients are never used.
    if (t <= channel.KeyTime(0)) return channel.KeyCoefficient(0, 3);
    if (t >= channel.KeyTime(n - 1)) return channel.KeyCoefficient(n - 1, 3);
    for (uint32_t i = 0; i + 1 < n; ++i) {
        // Stops at the first segment that ends after t. With keys at 0, 1 and 3, t = 1 skips the
        // first segment and takes the second with s = 0, which gives exactly that key's constant
        // term.
        if (channel.KeyTime(i + 1) <= t) continue;
        const float s = t - channel.KeyTime(i);
        const float a = channel.KeyCoefficient(i, 0), b = channel.KeyCoefficient(i, 1);
        const float c = channel.KeyCoefficient(i, 2), d = channel.KeyCoefficient(i, 3);
        // The cubic in Horner form, with s counted from the segment's own key: coefficients 1, 2,
        // 3, 4 at s = 2 give ((1 * 2 + 2) * 2 + 3) * 2 + 4 = 26.
        return ((a * s + b) * s + c) * s + d;
    }
    // Keys out of order can leave no segment for t: the first key holds.
    ZU_ASSERT_MSG(false, "AnimCamera::EvaluateChannelAtTime: no result!\n ");
    return channel.KeyCoefficient(0, 3);
}

float AnimCamera::FocalLengthToFov(float focalLength) {
    // Zero would divide by zero below, so it gets a fixed angle instead.
    if (focalLength == 0.0f) return kSixtyDegrees;
    // The angle is in radians and narrows as the focal length grows: 35 gives 2 * atan(0.4838),
    // about 0.90 or 52 degrees.
    return 2.0f * std::atan(0.66665f / (focalLength * 0.03937f));
}

// Samples all channels at the current time and only then steps the clock, so `values` belong to
// the time before dt. A dt of exactly 0 is the restart signal that Start passes.
void AnimCamera::Advance(float dt, float* values) {
    if (dt == 0.0f) {
        // A restart: every channel from the earliest first key.
        bool any = false;
        for (const CamChannel& channel : m_animation.channels) {
            if (channel.keyCount == 0) continue;
            const float first = channel.KeyTime(0);
            // The `any` flag lets the first keyed channel overwrite the time left from an earlier
            // run. First keys at 0.5 and 0.2 start the clock at 0.2, and the later channel holds
            // its first value until 0.5.
            if (!any || first < m_currentTime) m_currentTime = first;
            any = true;
        }
        if (!any) m_currentTime = 0.0f;
        // Lets Update announce the end again for the new run.
        m_ended = false;
    }
    for (uint32_t c = 0; c < CamAnimation::kCount; ++c)
        values[c] = EvaluateChannelAtTime(m_animation.channels[c], m_currentTime);
    m_currentTime += dt;
}

// Turns one sample of the channels into position, field of view and rotation. The rotation
// channels are radians, as they go straight into sin and cos.
void AnimCamera::Apply(const float* values) {
    m_position = {values[CamAnimation::kPositionX], values[CamAnimation::kPositionY], values[CamAnimation::kPositionZ]};
    m_fov = FocalLengthToFov(values[CamAnimation::kFocalLength]);
    const float rx = values[CamAnimation::kRotationX], ry = values[CamAnimation::kRotationY];
    const float rz = values[CamAnimation::kRotationZ];
    const float sx = std::sin(rx), cx = std::cos(rx), sy = std::sin(ry), cy = std::cos(ry);
    const float sz = std::sin(rz), cz = std::cos(rz);
    QvMatrix m;
    QvMatrixSetIdentity(&m);
    // The authored camera looks down its own -Z: a half turn about Y first
    // negates the right and at rows.
    m.right = {-(cy * cz), -(cy * sz), sy};
    // The rows are a turn about X, then Y, then Z for row vectors. With all three angles 0 they
    // come to right (-1, 0, 0), up (0, 1, 0) and at (0, 0, -1).
    m.up = {sx * sy * cz - cx * sz, sx * sy * sz + cx * cz, sx * cy};
    m.at = {-(cx * sy * cz + sx * sz), -(cx * sy * sz - sx * cz), -(cx * cy)};
    MatrixToEulerAngles(&m_rotation, &m);
}

void AnimCamera::Start(uint32_t viewportIndex, uint8_t /*startFlag*/) {
    m_viewport = viewportIndex;
    m_endTime = 0.0f;
    bool any = false;
    // The move lasts as long as its longest channel; shorter ones hold their last value meanwhile.
    // With no keys at all the end time stays 0, so the first Update with a positive step finishes
    // the move.
    for (const CamChannel& channel : m_animation.channels) {
        if (channel.keyCount == 0) continue;
        const float last = channel.KeyTime(channel.keyCount - 1);
        if (!any || last > m_endTime) m_endTime = last;
        any = true;
    }
    float values[CamAnimation::kCount];
    // Samples the opening pose without moving the clock, so the camera is placed before its first
    // Update.
    Advance(0.0f, values);
    Apply(values);
}

void AnimCamera::Update(float frameSeconds) {
    float values[CamAnimation::kCount];
    Advance(frameSeconds, values);
    // The clock has already moved on here. With the end at 1.0, a step of 0.03 from 0.98 reaches
    // 1.01, so that sample is dropped and the camera keeps the pose applied last.
    if (m_currentTime <= m_endTime) {
        Apply(values);
        return;
    }
    // The move is over: pop (from this camera's own viewport) and tell the
    // level, once per move. The message is the description's: none once it
    // has died.
    if (m_ended) return;
    // Set before the pop and the event go out, so an Update reached from either finds the end
    // already handled.
    m_ended = true;
    // The cast holds because CreateCamera builds the camera with an AnimCameraInfo.
    auto* pInfo = static_cast<AnimCameraInfo*>(GetCameraInfo());
    if (m_popWhenDone) {
        ZU_ASSERT(pInfo);
        if (CameraManager* manager = CameraManager::GetSingletonPtr(); manager != nullptr && pInfo != nullptr)
            manager->PopCameraInfo(m_viewport, pInfo, m_popBlendTime, 1, 0);
    }
    // Sent whether or not the camera pops itself, so a level can react to the end of a move that
    // stays on screen.
    if (pInfo != nullptr) CEventHandler::SendEventIfLinked(pInfo->GetEndMessage());
}
