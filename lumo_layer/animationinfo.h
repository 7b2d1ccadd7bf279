#pragma once

// The records of one loaded UI container: its pre-tessellated render units
// and the animation entry that holds them. Everything in them points into
// the container's bytes, which are only read; what loading resolves (the
// shape records' textures) lives in a side array of the unit. Main thread.

#include <cstdint>

#include "lumo_layer/lumocustomcontrol.h"

struct QvTexture;

namespace Lumo {

// Reads the shape records of one render unit, back to back.
struct ShapeRecordReader {
    const uint8_t* m_pData = nullptr;
    uint32_t m_Size = 0;
    uint32_t m_Position = 0;
};

// One shape record's fixed part: 44 bytes, then i16 strip values.
constexpr uint32_t SHAPE_RECORD_HEADER = 44;
constexpr uint32_t SHAPE_RECORD_TEXTURE_ID = 36;
// The draw buffer's vertex capacity; a strip's vertex count stays below it.
constexpr int32_t MAX_STRIP_SIZE = 32;

struct RenderUnit {
    uint32_t m_AnimationIndex = 0;
    ShapeRecordReader m_Reader;
    // Filled by the renderer when the unit is a custom control's rectangle.
    LumoCustomControl m_Control;
    // The texture of each shape record in payload order, null for none.
    QvTexture** m_pTextures = nullptr;
    uint32_t m_RecordCount = 0;
};

class AnimationInfo {
public:
    enum State : uint32_t { FREE = 0, RESERVED = 1, LOADED = 3 };
    static constexpr uint32_t NAME_SIZE = 64;

    AnimationInfo() = default;
    ~AnimationInfo() { ReleaseUnits(); }
    AnimationInfo(const AnimationInfo&) = delete;
    AnimationInfo& operator=(const AnimationInfo&) = delete;

    uint32_t GetState() const { return m_State; }
    void SetState(uint32_t state) { m_State = state; }
    int32_t AddRef() { return ++m_RefCount; }
    int32_t Release() { return --m_RefCount; }
    // Frees the render units, their texture arrays and the id table (the
    // id table through the UI allocator) and forgets every pointer into the
    // container.
    void ReleaseUnits();

    char m_Name[NAME_SIZE] = {};
    int32_t m_Index = 0;
    const uint8_t* m_pMovieImage = nullptr;
    uint32_t m_MovieImageSize = 0;
    const uint8_t* m_pConstantFile = nullptr;
    uint32_t m_ConstantFileSize = 0;
    int32_t m_IdTableSize = 0;
    int32_t* m_pIdTable = nullptr;
    int32_t m_RenderUnitCount = 0;
    RenderUnit* m_pRenderUnits = nullptr;
    // The container's bytes, a block of the UI allocator.
    void* m_pContainerData = nullptr;
    int32_t m_RefCount = 0;
    uint32_t m_State = FREE;
    // Unloaded while the player still held it: freed by the last release.
    bool m_UnloadPending = false;
};

}  // namespace Lumo
