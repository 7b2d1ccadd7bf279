#pragma once

// Reads a UI container (tagged chunks: header, title, movie image, constant
// file, render units) into a reserved animation entry without copying or
// writing its bytes: the entry points into them. Every chunk, sub-chunk and
// shape record is checked against the data before anything is taken; a bad
// container is refused with a report naming it and the field, and the entry
// keeps its reserved state with nothing bound. Main thread only.

#include <cstdint>
#include <string>

namespace Lumo {

class AnimationInfo;

constexpr uint32_t UIX_TAG_FILE = 0x75697866;    // uixf
constexpr uint32_t UIX_TAG_TITLE = 0x7469746c;   // titl
constexpr uint32_t UIX_TAG_IMAGE = 0x6c6d7669;   // lmvi
constexpr uint32_t UIX_TAG_CONSTS = 0x636f6e73;  // cons
constexpr uint32_t UIX_TAG_UNITS = 0x72756269;   // rubi
constexpr uint32_t UIX_TAG_ALIGN = 0x616c6967;   // alig
// Render-unit ids index a table; this bounds it.
constexpr uint32_t UIX_MAX_UNIT_ID = 65535;

class UixLoader {
public:
    // `pName` names the container in reports; the bytes must outlive the entry.
    UixLoader(const void* pData, int32_t length, const char* pName = "UI container");

    // True when the container held a movie image and a constant file and
    // nothing in it was refused; the entry is then loaded. False at once
    // when the first word is not the header tag.
    bool Load(AnimationInfo* pAnimation);
    // Why the last load was refused; empty when it was not.
    const std::string& GetError() const { return m_Error; }

private:
    struct Units;
    bool Fail(const std::string& field, const char* what);
    bool ReadU32(int32_t at, uint32_t* pValue) const;
    bool ReadChunk(int32_t start, int32_t end, const char* field, uint32_t* pSize);
    bool LoadRuFiles(int32_t start, int32_t end, Units* pUnits);
    bool CheckRecords(const uint8_t* payload, uint32_t size, const std::string& field, uint32_t* pCount);
    void BindTextures(AnimationInfo* pAnimation);

    const uint8_t* m_pData;
    int32_t m_StreamLength;
    const char* m_pName;
    AnimationInfo* m_pAnimation = nullptr;
    const char* m_pTitle = nullptr;
    std::string m_Error;
};

}  // namespace Lumo
