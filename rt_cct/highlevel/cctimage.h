#pragma once

// Character files (version 20) and motion banks (version 7) as the toolkit
// uses them: relocatable images kept byte for byte as loaded and read through
// a view. ChrCntl_FixupPointers checks the whole image once and records,
// beside it, the run-time records the toolkit reads (skeletons, bone-name
// indices, locators, states, animations, events); it never writes into the
// image. Main thread only.
//
// A pointer of the file is a u32 offset from the image start, listed in the
// image's fix-up table. A pointer word that the table does not list is null
// when it holds 0; any other value refuses the image.

#include <cstdint>
#include <string>
#include <vector>

#include "common/avlmap.h"
#include "rt_cct/ska/skakeyframe.h"

struct CctImage;
struct ChrCntl_Anim;
struct ChrCntl_Node;

enum : uint32_t {
    CHRCNTL_CHARACTER_VERSION = 20,
    CHRCNTL_MOTION_BANK_VERSION = 7,
    CHRCNTL_ANY_HASH = 0xFFFFFFFFu,
};

// Sizes of the file records, fixed by the format.
enum : uint32_t {
    CCT_CHARACTER_SIZE = 76,
    CCT_SKELETON_SIZE = 16,
    CCT_BONE_SIZE = 8,
    CCT_BONE_NAME_SIZE = 20,
    CCT_BIND_MATRIX_SIZE = 64,
    CCT_LOCATOR_SET_SIZE = 8,
    CCT_LOCATOR_SIZE = 48,
    CCT_TRANSITION_SIZE = 52,
    CCT_MOTION_BANK_SIZE = 48,
    CCT_STATE_SIZE = 8,
    CCT_ANIM_SIZE = 36,
    CCT_ANIM_INLINE_DATA = 48,
    CCT_KEYFRAME_HEADER_SIZE = 240,
    CCT_EVENT_SIZE = 16,
    CCT_EVENT_PARAM_SIZE = 8,
};

enum ChrCntl_EventParamType : uint32_t {
    CHRCNTL_EVENT_PARAM_INT = 0,
    CHRCNTL_EVENT_PARAM_FLOAT = 1,
    CHRCNTL_EVENT_PARAM_STRING = 2,
};

struct ChrCntl_EventParam {
    uint32_t type;
    union {
        int32_t i;
        float f;
        const char* s;  // resolved into the image
    } value;
};

// What the game receives with an event: the parameters, strings resolved.
struct ChrCntl_EventParamBlock {
    uint8_t numParams;
    int8_t exclusionTimeIdx;  // the toolkit's own
    int8_t historyIdx;        // the toolkit's own
    const ChrCntl_EventParam* params;

    // Typed reads; a wrong type or an index past numParams answers the fallback.
    int32_t GetInt(int index, int32_t fallback = 0) const;
    float GetFloat(int index, float fallback = 0.0f) const;
    const char* GetString(int index, const char* fallback = nullptr) const;
};

struct ChrCntl_EventInfo {
    float frame;  // counted from 1
    const char* name;
    ChrCntl_EventParamBlock paramBlock;
};

struct ChrCntl_Anim {
    const CctImage* image;
    uint32_t offset;  // of the record in its bank
    uint32_t nameHash;
    uint32_t looping;
    int32_t numFrames;
    uint32_t modelIndex;
    uint32_t codec;
    uint32_t fileData;  // the file's data pointer (offset), 0 for null
    uint32_t data;      // bound data offset, 0 while unbound
    int32_t numEvents;
    const ChrCntl_EventInfo* events;
    // Keyframe header (codec 0): its offset, whether binding prepared it and
    // whether the checks refused it, and its run-time words.
    uint32_t keyHeader;
    bool keyHeaderPrepared;
    bool keyHeaderRefused;
    SkaHeader ska;
};

// A blend-tree node as read from its bank: the fields in place, its parameter
// words and the words its parent reads copied out (0 where the file's block
// is absent or ends early), its children and animation resolved.
struct ChrCntl_Node {
    uint8_t type;     // bits 0 to 5 of the first byte
    bool emptyState;  // bit 7: with no children, a state without animation
    int8_t numChildren;  // 0 for the animation types, whose word at 12 is the animation
    int16_t valueIndex;
    uint32_t params[4];
    bool hasParentData;
    uint32_t parentData[2];
    const ChrCntl_Node* const* children;  // null entries for missing children
    const ChrCntl_Anim* anim;  // the animation record the word at 12 names, or null
};

// A transition's condition expression node.
struct ChrCntl_Condition {
    uint8_t op;
    int8_t numOperands;  // as stored; the operands resolved are below
    int16_t variable;    // operator 10
    float constant;      // operator 11
    int32_t count;       // operands resolved
    const ChrCntl_Condition* const* operands;
};

enum : int32_t {
    // Blend trees and conditions deeper than this are refused: they are
    // evaluated by recursion.
    CCT_MAX_TREE_DEPTH = 64,
    CCT_NODE_SIZE = 12,
    CCT_CONDITION_SIZE = 12,
};

struct ChrCntl_State {
    const char* name;
    const ChrCntl_Node* rootNode;  // blend-tree root, null when absent
};

struct ChrCntl_MotionBank {
    int32_t numStates;
    const ChrCntl_State* states;
    int32_t numAnims;
    ChrCntl_Anim* anims;
};

struct ChrCntl_BoneName {
    uint32_t hash;
    int32_t boneIndex;
};

struct ChrCntl_Skeleton {
    int32_t numBones;
    const int32_t* parents;
    const uint8_t* bindMatrices;  // numBones 64-byte matrices in the image, or null
    const ChrCntl_BoneName* boneNames;  // sorted by unsigned hash, or null
};

struct ChrCntl_Locator {
    uint32_t hash;
    float quat[4];
    float offset[3];
    int32_t bone;
};

struct ChrCntl_LocatorSet {
    int32_t count;
    const ChrCntl_Locator* locators;
};

struct ChrCntl_Character {
    const CctImage* image;
    int32_t numSkeletons;
    const ChrCntl_Skeleton* skeletons;  // null when the file has none
    int32_t numTransitions;
    const uint8_t* transitions;  // 52-byte records in the image
    const ChrCntl_Condition* const* conditions;  // one per transition, null entries for none
    AvlMap<const void*>* stateMap;       // hash -> state root node
    AvlMap<const char*>* stateNameMap;   // hash -> state name
    AvlMap<ChrCntl_Anim*>* animMap;      // name hash -> animation
    float scale;
    const ChrCntl_LocatorSet* locatorTable;  // one per skeleton, or null
};

// The view over one loaded file. The owner keeps the bytes alive while the
// image is used; everything the toolkit records lives beside them here.
struct CctImage {
    const uint8_t* base = nullptr;
    uint32_t size = 0;
    std::string name;  // the file's name, for reports

    bool fixedUp = false;
    uint32_t version = 0;
    std::string error;  // the last refusal, empty when none
    std::vector<uint64_t> pointerBits;  // one bit per word: listed in the fix-up table

    ChrCntl_Character character{};
    ChrCntl_MotionBank bank{};

    // Storage of the recorded records.
    std::vector<ChrCntl_Skeleton> skeletons;
    std::vector<int32_t> parents;
    std::vector<ChrCntl_BoneName> boneNames;
    std::vector<ChrCntl_LocatorSet> locatorSets;
    std::vector<ChrCntl_Locator> locators;
    std::vector<ChrCntl_State> states;
    std::vector<ChrCntl_Anim> anims;
    std::vector<ChrCntl_EventInfo> events;
    std::vector<ChrCntl_EventParam> params;
    std::vector<ChrCntl_Node> nodes;
    std::vector<const ChrCntl_Node*> nodeChildren;
    std::vector<ChrCntl_Condition> conditionNodes;
    std::vector<const ChrCntl_Condition*> conditionOperands;
    std::vector<const ChrCntl_Condition*> transitionConditions;
};

// Checks the image and records its run-time records: 1, or 0 with a warning
// report and `image->error` naming the fault and its offset (nothing is then
// recorded). A second call on a fixed-up image does nothing and answers 1.
int ChrCntl_FixupPointers(CctImage* image);

// The recorded records of a fixed-up image, or null.
ChrCntl_Character* CctImageCharacter(CctImage* image);
ChrCntl_MotionBank* CctImageMotionBank(CctImage* image);

// The address of `offset` inside the image.
inline const uint8_t* CctImageAt(const CctImage* image, uint32_t offset) {
    return image->base + offset;
}
