#pragma once

// Writes character files and motion banks as relocatable images: records laid
// out one after another, every pointer word listed in the fix-up table at the
// end. Shared by the sample data tool and the toolkit's tests, seeds and benchmark.

#include <cstdint>
#include <string>
#include <vector>

namespace test {

// The low-level layout: reserve zeroed room, write words, link pointers.
class CctImageBuilder {
public:
    CctImageBuilder();
    uint32_t Reserve(uint32_t bytes, uint32_t align = 4);
    void U32(uint32_t at, uint32_t value);
    void I32(uint32_t at, int32_t value) { U32(at, static_cast<uint32_t>(value)); }
    void F32(uint32_t at, float value);
    void U8(uint32_t at, uint8_t value) { m_bytes[at] = value; }
    // Writes `target` at `at` and lists `at` in the fix-up table.
    void Ptr(uint32_t at, uint32_t target);
    uint32_t Text(const std::string& text);
    // Appends the table and writes the header words.
    std::vector<uint8_t> Finish(uint32_t version);

private:
    std::vector<uint8_t> m_bytes;
    std::vector<uint32_t> m_table;
};

struct CctBoneDesc {
    std::string name;
    int32_t parent;
    // The bone's place in the model's bind pose (unrotated): the file keeps
    // its inverse, which takes model space into the bone's.
    float bindAt[3] = {0.0f, 0.0f, 0.0f};
};

struct CctLocatorDesc {
    std::string name;
    int32_t bone;
    float quat[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float offset[3] = {0.0f, 0.0f, 0.0f};
};

struct CctSkeletonDesc {
    std::vector<CctBoneDesc> bones;
    std::vector<CctLocatorDesc> locators{};
};

// A transition's condition expression: operator, operands, and the variable
// (operator 10) or constant (operator 11).
struct CctConditionDesc {
    uint8_t op;
    float constant = 0.0f;
    int16_t variable = 0;
    std::vector<CctConditionDesc> operands{};
};

struct CctTransitionDesc {
    std::string from;  // empty: from any state
    std::string target;
    float earliest = 0.0f;
    float latest = 1.0e9f;
    uint32_t event = 0xFFFFFFFCu;  // any
    float startRule = 1.0f;        // frame 0
    float delay = 0.0f;
    float blendLength = 0.0f;
    uint32_t carryOnMode = 0;
    uint32_t entryMode = 0;
    std::vector<CctConditionDesc> condition{};  // none, or the one root
};

struct CctCharacterDesc {
    std::vector<CctSkeletonDesc> skeletons;  // none: no skeleton array
    float scale = 1.0f;
    int32_t numTransitions = 0;  // zeroed records, when `transitions` is empty
    std::vector<CctTransitionDesc> transitions{};
    bool locators = true;          // write a locator table
    bool keepNameOrder = false;    // leave the bone-name index unsorted
    uint32_t characterId = 0;      // the id its motion banks name
};

struct CctParamDesc {
    uint32_t type;  // 0 int, 1 float, 2 string
    int32_t i = 0;
    float f = 0.0f;
    std::string s{};
};

struct CctEventDesc {
    float frame;
    std::string name;
    int8_t exclusionTimeIdx = -1;
    int8_t historyIdx = -1;
    std::vector<CctParamDesc> params{};
};

struct CctAnimDesc {
    std::string name;
    uint32_t looping = 1;
    int32_t numFrames = 30;
    uint32_t modelIndex = 0;
    uint32_t codec = 1;
    bool dataSet = false;  // the file already points the data elsewhere
    // Inline data at record offset 48: keyframe data from its header on,
    // curve records, or uncompressed frames. Codec 0 without data gets a
    // zero header.
    std::vector<uint8_t> data{};
    std::vector<CctEventDesc> events{};
};

// A blend-tree node; parameter and parent-data words as written (floats
// through CctF).
struct CctNodeDesc {
    uint8_t type = 12;
    int16_t valueIndex = 0;
    std::vector<uint32_t> params{};
    std::vector<uint32_t> parentData{};
    std::vector<CctNodeDesc> children{};
    int32_t anim = -1;  // the bank's animation for types 0 and 22
    bool emptyState = false;
};

uint32_t CctF(float value);

struct CctBankDesc {
    std::vector<std::string> states;
    std::vector<CctAnimDesc> anims;
    std::vector<CctNodeDesc> trees{};  // per state; a state past them gets an empty node
    uint32_t characterId = 0;          // the character it binds to
    uint32_t nodeValues = 0;           // the node values an instance reserves
};

std::vector<uint8_t> BuildCctCharacter(const CctCharacterDesc& desc);
std::vector<uint8_t> BuildCctMotionBank(const CctBankDesc& desc);

// A skeleton of `count` bones named "bone0".. in a chain from the root.
CctSkeletonDesc CctChainSkeleton(int32_t count);

// A bank for a `bones`-bone model whose animations use every curve type and
// every keyframe class, and whose states ("idle", "walk", ...) use every
// node type; and a character of that model whose transitions between those
// states use every condition operator. For seeds and whole-path tests.
CctBankDesc CctAnimatedBank(int32_t bones);
CctCharacterDesc CctAnimatedCharacter(int32_t bones);

}  // namespace test
