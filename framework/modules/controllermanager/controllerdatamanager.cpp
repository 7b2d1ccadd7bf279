// Loading, checking and unloading "CEC" configurations.
#include "framework/modules/controllermanager/controllerdatamanager.h"

#include <cstring>
#include <memory>
#include <new>

#include "common/assert.h"
#include "common/report.h"
#include "framework/modules/controllermanager/controllereventconfig.h"
#include "framework/modules/controllermanager/controllermanager.h"
#include "vandre/src/plcore/qvbytes.h"
#include "vandre/src/qvstream.h"

namespace {

using Config = ControllerEventConfig;
// Turns "CEC" resource bytes into controller event configurations and takes them down again. Load
// reads the stream into an aligned block, Decode has the block checked in full before it creates
// anything, and the finished configuration is tied to its block and registered with the controller
// manager if there is one. Unload undoes this in reverse: first the manager lets go, then the
// configuration and its block are freed. The offsets here are byte positions in the block, whose
// numbers are little-endian.
enum : uint32_t {
    kBlockAlignment = 64,
    kNameOffset = 9,
    kLocationOffset = 42,
    kEventsOffset = Config::cHeaderSize,
    kStepsOffset = 44,
    kStepSize = 12,
    kMaxDirectionCode = DirNotCenter,
};

// True when a zero lies within the field, so reading it as a string cannot run into the bytes
// after it.
bool EndsInside(const uint8_t* field, uint32_t length) { return std::memchr(field, 0, length) != nullptr; }

bool Refuse(const char* pName, const char* what) {
    return ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, "Controller config", pName, "%s", what);
}

bool Refuse(const char* pName, uint32_t event, const char* what) {
    return ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, "Controller config", pName, "event %u: %s", event,
                              what);
}

// Every field the matcher and the queries rely on, before anything is made.
bool Check(const char* pName, const uint8_t* block, uint32_t size) {
    // Has to come first: the event count and the name field read below lie inside the header.
    if (size < Config::cHeaderSize) return Refuse(pName, "the header is cut short");
    const uint32_t count = LoadLE16(block + 2);
    if (count < 1) return Refuse(pName, "the event count is 0");
    // The sum is made in 64 bits so that a large count cannot wrap round and pass.
    if (uint64_t{Config::cHeaderSize} + uint64_t{Config::cEventSize} * count > size)
        return Refuse(pName, "the event count runs past the end of the data");
    if (!EndsInside(block + kNameOffset, Config::cMaxConfigNameLength + 1))
        return Refuse(pName, "the configuration name does not end inside its field");
    for (uint32_t e = 0; e < count; ++e) {
        const uint8_t* event = block + kEventsOffset + e * Config::cEventSize;
        if (LoadLE32(event) == 0) return Refuse(pName, e, "the event name hash is 0");
        // Read as signed, so a byte of 200 becomes -56 and fails the lower bound.
        const int8_t length = static_cast<int8_t>(event[4]);
        if (length < 1 || length > static_cast<int8_t>(ControllerEventDesc::cMaxSequenceLength))
            return Refuse(pName, e, "the step count is not 1 to 7");
        if (!EndsInside(event + 5, ControllerEventDesc::cNameSize)) return Refuse(pName, e, "the event name does not end inside its field");
        if (!EndsInside(event + 31, ControllerEventDesc::cCategorySize)) return Refuse(pName, e, "the category does not end inside its field");
        // Only the steps in use are checked, while Decode copies every slot of the sequence. Code
        // that walks a sequence must therefore stop at m_Length.
        for (int32_t s = 0; s < length; ++s) {
            const uint8_t* step = event + kStepsOffset + s * kStepSize;
            for (uint32_t c = 0; c < 4; ++c)
                if (step[c] > kMaxDirectionCode) return Refuse(pName, e, "a direction code is above 34");
        }
    }
    return true;
}

}  // namespace

// The reference taken here is given back in the destructor, after the type is unregistered.
ControllerDataManager::ControllerDataManager(Zu::Allocator::IAllocator* pAllocator) : m_pAllocator(pAllocator) {
    ZU_ASSERT(pAllocator);
    if (m_pAllocator != nullptr) m_pAllocator->AddRef();
    Register("CEC");
}

ControllerDataManager::~ControllerDataManager() {
    Unregister("CEC");
    if (m_pAllocator != nullptr) m_pAllocator->Release();
}

// Answers a new configuration that the caller owns, or null when the block is refused or memory
// runs out. The block stays the caller's in both cases; Load attaches it afterwards.
ControllerEventConfig* ControllerDataManager::Decode(const char* pName, const uint8_t* block, uint32_t size) {
    if (pName == nullptr) pName = "<unnamed>";
    if (block == nullptr || !Check(pName, block, size)) return nullptr;
    const uint8_t version = block[0];
#if !defined(HALDEN_FINAL)
    // Another version only asserts: the block is still decoded by this one layout and its version
    // number is kept.
    ZU_ASSERT_MSG(version == Config::cCurrentParserVersion,
                  "Error - Invalid controller config version: %d.  The main cause of this error is that your "
                  "\\config\\buildruleassignments.ini.xml file is out of date.",
                  version);
#endif
    const uint32_t count = LoadLE16(block + 2);
    std::unique_ptr<Config> config(new (std::nothrow) Config);
    if (!config) return nullptr;
    config->SetConfigVersion(version);
    config->SetNameAndHash(reinterpret_cast<const char*>(block + kNameOffset), LoadLE32(block + 4));
    config->SetLocationField(reinterpret_cast<const char*>(block + kLocationOffset));
    std::vector<ControllerEventDesc> events(count);
    for (uint32_t e = 0; e < count; ++e) {
        const uint8_t* in = block + kEventsOffset + e * Config::cEventSize;
        ControllerEventDesc& out = events[e];
        out.m_NameHash = LoadLE32(in);
        out.m_Length = static_cast<int8_t>(in[4]);
        std::memcpy(out.m_Name, in + 5, sizeof out.m_Name);
        std::memcpy(out.m_Category, in + 31, sizeof out.m_Category);
        for (uint32_t s = 0; s < ControllerEventDesc::cMaxSequenceLength; ++s) {
            // Step 2 of an event starts at 44 + 2 * 12 = 68 bytes into it. The direction bytes go
            // left, right for the minimum, then left, right for the maximum.
            const uint8_t* step = in + kStepsOffset + s * kStepSize;
            ControllerEventStep& pattern = out.m_Sequence[s];
            pattern.m_LeftMin = step[0];
            pattern.m_RightMin = step[1];
            pattern.m_LeftMax = step[2];
            pattern.m_RightMax = step[3];
            // The times are signed 16-bit values: stored bytes FF FF give -1.
            pattern.m_TimeMin = static_cast<int16_t>(LoadLE16(step + 4));
            pattern.m_TimeMax = static_cast<int16_t>(LoadLE16(step + 6));
            pattern.m_ButtonsRequired = LoadLE16(step + 8);
            pattern.m_ButtonsIgnored = LoadLE16(step + 10);
        }
    }
    config->SetEventDescriptions(static_cast<uint16_t>(count), events.data());
    return config.release();
}

void* ControllerDataManager::Load(const char* pName, const char* /*pTypeName*/, const char* /*pResourcePath*/,
                                  QvStream* pStream, uint32_t size, uint32_t* pHandlerData) {
    ZU_ASSERT(pStream);
    if (pStream == nullptr || size == 0) return nullptr;
    const char* name = pName != nullptr ? pName : "<unnamed>";
    // Rounds up to a multiple of 64: 100 becomes 128 and 64 stays 64. In 64 bits a size close to
    // the 32-bit limit shows up as too large in the next test instead of wrapping to 0.
    const uint64_t rounded = (uint64_t{size} + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment;
    if (rounded > UINT32_MAX || size > _qvStreamBytesLeft(pStream)) {
        Refuse(name, "the resource is larger than its stream");
        return nullptr;
    }
    if (pHandlerData != nullptr) *pHandlerData = static_cast<uint32_t>(rounded);

    Zu::Allocator::AllocParam alignment(Zu::Allocator::ALLOC_PARAM_ALIGNMENT, kBlockAlignment);
    LoadInfo loadInfo(pStream, size, m_pAllocator, alignment);
    // The block is allocated at the rounded size, but Decode is given the resource's own size, so
    // the padding never counts as data.
    loadInfo.m_allocSize = static_cast<uint32_t>(rounded);
    const uint32_t result = GetDataFromStream(loadInfo);
    ZU_ASSERT_MSG(result == RET_SUCCESS, "GetDataFromStream(loadInfo) == RET_SUCCESS");
    if (result != RET_SUCCESS) {
        // A failed read may already have allocated the block, and no configuration exists yet to
        // own it.
        if (loadInfo.m_pData != nullptr) FreeStreamData(loadInfo.m_pData, m_pAllocator);
        Refuse(name, "the data could not be read");
        return nullptr;
    }
    ControllerEventConfig* config = Decode(name, static_cast<const uint8_t*>(loadInfo.m_pData), size);
    if (config == nullptr) {
        FreeStreamData(loadInfo.m_pData, m_pAllocator);
        return nullptr;
    }
    // Stored before registration; Unload finds the block to free through this field.
    config->m_pBlock = loadInfo.m_pData;
    // A duplicate name is reported by the manager and stays loaded, unregistered.
    if (ControllerManager* manager = ControllerManager::GetSingletonPtr()) manager->RegisterConfig(config);
    return config;
}

bool ControllerDataManager::Unload(const char* /*pTypeName*/, void* pObject) {
    ZU_CHECK(pObject, false);
    auto* config = static_cast<ControllerEventConfig*>(pObject);
    if (ControllerManager* manager = ControllerManager::GetSingletonPtr()) {
        // The manager must drop its pointers before the delete below.
        manager->UnregisterConfig(config);
        // The stacks must not keep a configuration that is about to be freed.
        if (config->GetReferenceCount() > 0) manager->RemoveFromStacks(config);
    }
    // Taken out first because the field goes away with the configuration.
    void* block = config->m_pBlock;
    delete config;
    FreeStreamData(block, m_pAllocator);
    return true;
}
