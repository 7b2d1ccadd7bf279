#pragma once

// Pipelines: directed acyclic graphs of nodes through which the engine pushes
// the data of one object when it renders it. Each node is an instance of a
// node definition (a name, seven callbacks, the clusters the node is
// interested in and its outputs). A pipeline is edited only while locked;
// unlocking sorts the graph, works out where each cluster flows, compacts the
// pipeline's one memory block and initialises the nodes; only unlocked
// pipelines execute (qxpacket.h).
//
// Rendering thread only; the module allows one unlock and one execution at a
// time. Every operation needs the module open (engine started). Operations
// return the object they worked on, or null (false) on failure; a call whose
// arguments break its requirements (null, wrong lock state, a node of another
// pipeline) changes nothing and returns the failure value in every build.
// Explicit errors are engine errors with the core's plug-in id.

#include <cstdint>

#include "vandre/src/pipe/p2/qxheap.h"
#include "vandre/src/pipe/p2/qxrsvector.h"

struct QvFreeList;
struct QxPipelineNode;
struct QxPipeline;
struct QxNodeParams;
struct QxDepReq;

enum : uint32_t {
    QXNODEMAXOUTPUTS = 32,
    QXNODEMAXCLUSTERSOFINTEREST = 32,
    qxPIPELINEUNCONNECTED = 0xFFFFFFFF,  // an output that leads nowhere
};

enum QxClusterRequirement : uint32_t {
    qxCLREQ_DONTWANT = 0,
    qxCLREQ_REQUIRED = 1,
    qxCLREQ_OPTIONAL = 2,
};

enum QxClusterValidity : uint32_t {
    qxCLVALID_UNCHANGED = 0,  // the cluster passes through unchanged
    qxCLVALID_VALID = 1,      // the node writes valid data for it on this output
    qxCLVALID_INVALID = 2,    // the cluster is dead on this output
};

// Two clusters are the same cluster exactly when they reference the same record.
struct QxClusterDefinition {
    const char* name;
    uint32_t reserved;
    uint32_t defaultAttributes;  // creation attributes of its pipeline clusters
};

struct QxClusterRef {
    QxClusterDefinition* clusterDef;
    uint32_t alwaysPresent;  // a slot at this node even when nothing downstream wants it
    uint32_t reserved;
};

struct QxOutputSpec {
    const char* name;
    uint32_t* clusterValidity;  // one per cluster of interest
    uint32_t defaultValidity;   // for every other cluster
};

struct QxIoSpec {
    uint32_t numClustersOfInterest;
    QxClusterRef* clustersOfInterest;
    uint32_t* inputRequirements;  // one QxClusterRequirement per cluster of interest
    uint32_t numOutputs;
    QxOutputSpec* outputs;
};

typedef bool (*QxNodeBodyFn)(QxPipelineNode* node, const QxNodeParams* params);

struct QxNodeDefinition;
typedef bool (*QxNodeDefInitFn)(QxNodeDefinition* definition);
typedef void (*QxNodeDefTermFn)(QxNodeDefinition* definition);
typedef bool (*QxPipelineNodeInitFn)(QxPipelineNode* node);
typedef void (*QxPipelineNodeTermFn)(QxPipelineNode* node);
typedef bool (*QxPipelineNodeConfigFn)(QxPipelineNode* node, QxPipeline* pipeline);
typedef int32_t (*QxConfigMsgHandlerFn)(QxPipelineNode* node, uint32_t msg, uint32_t intParam,
                                        void* ptrParam);

// Static definitions have editable 0 and InputPipesCnt 0; every callback may
// be null.
struct QxNodeDefinition {
    const char* name;
    QxNodeBodyFn body;
    QxNodeDefInitFn defInit;     // first unlocked pipeline starts using it
    QxNodeDefTermFn defTerm;     // last one stops
    QxPipelineNodeInitFn nodeInit;      // per node at unlock
    QxPipelineNodeTermFn nodeTerm;      // per node at lock and destruction
    QxPipelineNodeConfigFn nodeConfig;  // per node at unlock, after every nodeInit
    QxConfigMsgHandlerFn configMsgHandler;
    QxIoSpec io;
    uint32_t privateDataSize;
    uint32_t editable;      // a clone in engine memory, freed when no pipeline uses it
    int32_t InputPipesCnt;  // unlocked pipelines whose nodes use it
};

struct QxPipelineCluster {
    QxClusterDefinition* clusterDef;
    uint32_t creationAttributes;
};

struct QxTopSortData {
    uint32_t numInputs;
    uint32_t numInputsVisited;
    QxDepReq* req;
};

struct QxPipelineNode {
    QxNodeDefinition* nodeDef;  // null: a dead node
    uint32_t numOutputs;
    uint32_t* outputs;  // destination node index per output, or qxPIPELINEUNCONNECTED
    QxPipelineCluster** slotClusterRefs;  // per packet slot (unlocked only)
    uint32_t* slotContinuity;             // numClusterSlots + 1 output masks (unlocked only)
    void* privateData;                    // privateDataSize bytes (unlocked only)
    int32_t* inputToClusterSlot;          // per cluster of interest, its slot or -1
    QxTopSortData* topSortData;           // locked only
    void* initializationData;             // owned by the node
    uint32_t initializationSize;
};

struct QxPipelineRequirement {
    QxClusterDefinition* clusterDef;
    uint32_t requirement;
    uint32_t slotIndex;
};

struct QxPacket;

enum QxPacketState : int32_t {
    qxPKST_NONE = 0,
    qxPKST_UNUSED = 1,
    qxPKST_INUSE = 2,
    qxPKST_PENDING = 3,
};

struct QxPipeline {
    bool locked;
    uint32_t numNodes;
    QxPipelineNode* nodes;  // equal to superBlock once a block exists
    uint32_t numClusterSlots;
    int32_t embeddedPacketState;
    QxPacket* embeddedPacket;
    uint32_t numInputRequirements;
    QxPipelineRequirement* inputRequirements;  // sorted by cluster-definition address
    void* superBlock;
    uint32_t superBlockSize;
    uint32_t entryPoint;  // while locked; 0 after unlocking
    uint32_t pluginId;    // the builder's id (the Im3D pipelines use 1)
    uint32_t pluginData;
};

// The module's slice of the engine globals.
struct QxPipelineGlobals {
    QvFreeList* pipesFreeList;
    QxRenderStateVector defaultRenderState;
    uint32_t maxNodesPerPipe;
    // The default object pipelines and the platform's own, which a cleared
    // default falls back to; kept by the world's pipelines module.
    QxPipeline* currentAtomicPipeline;
    QxPipeline* currentWorldSectorPipeline;
    QxPipeline* currentMaterialPipeline;
    QxPipeline* platformDefaultAtomicPipeline;
    QxPipeline* platformDefaultWorldSectorPipeline;
    QxPipeline* platformDefaultMaterialPipeline;
};

// Read when the module opens: nodes per pipeline.
extern uint32_t _qxPipelineMaxNodes;
extern QxHeap* _qxHeapGlobal;

// ---------------------------------------------------------------- module

// The module's slice while open, else null.
QxPipelineGlobals* _qxPipelineGlobals();
void* _qvRenderPipelineOpen(void* instance, int32_t offset, int32_t size);
void* _qvRenderPipelineClose(void* instance, int32_t offset, int32_t size);
bool _qxPipelineOpen();
bool _qxPipelineClose();
// Used by the next open.
void _qxPipelineSetFreeListSizes(uint32_t entriesPerBlock, uint32_t preallocatedBlocks);
// Hooks the engine core calls: the platform's pipeline registration (none
// here; a negative result fails the init) and the preparation for a camera
// update (nothing here).
int32_t _qvPipeAttach();
void _qvPipeInitForCamera();

// ---------------------------------------------------------------- pipelines

QxPipeline* QxPipelineCreate();
// Destroys every node once, frees the block and the record; null is ignored.
void _qxPipelineDestroy(QxPipeline* pipeline);
QxPipeline* QxPipelineLock(QxPipeline* pipeline);
// The source must be unlocked; the clone shares its node definitions.
QxPipeline* QxPipelineClone(QxPipeline* pipeline);
// The first live node after startNode (null: from the start) whose
// definition's name equals name; its index, or -1, goes to index when given.
QxPipelineNode* QxPipelineFindNodeByName(QxPipeline* pipeline, const char* name,
                                         QxPipelineNode* startNode, int32_t* index);
QxPipelineNode* QxPipelineFindNodeByIndex(QxPipeline* pipeline, uint32_t index);

// ---------------------------------------------------------------- editing (locked)

// (pipeline, firstIndex or null, definition, ..., null): one node per
// definition, each connected from output 0 of the one before.
QxPipeline* QxLockedPipeAddFragment(QxPipeline* pipeline, uint32_t* firstIndex, ...);
QxPipeline* QxLockedPipeAddPath(QxPipeline* pipeline, uint32_t* outputSlot,
                                QxPipelineNode* inputNode);
QxPipeline* QxLockedPipeDeletePath(QxPipeline* pipeline, uint32_t* outputSlot,
                                   QxPipelineNode* inputNode);
QxPipeline* QxLockedPipeSetEntryPoint(QxPipeline* pipeline, QxPipelineNode* node);
QxPipelineNode* QxLockedPipeGetEntryPoint(QxPipeline* pipeline);
// The new node ends as the last one; the entry point follows a replaced entry
// and the node indices after the old node move down one.
QxPipeline* QxLockedPipeReplaceNode(QxPipeline* pipeline, QxPipelineNode* node,
                                    QxNodeDefinition* definition);
// Later nodes move down one; an entry point after the node moves with its
// node, and becomes qxPIPELINEUNCONNECTED when the entry itself goes.
QxPipeline* QxLockedPipeDeleteNode(QxPipeline* pipeline, QxPipelineNode* node);
// Checks, sorts, chases dependencies, compacts and initialises (the node at
// index 0 is then the entry). On failure the pipeline stays locked, intact
// but for the completed sort, and can be unlocked again.
QxPipeline* QxLockedPipeUnlock(QxPipeline* pipeline);

// ---------------------------------------------------------------- nodes

uint32_t* QxPipelineNodeFindOutputByName(QxPipelineNode* node, const char* outputName);
uint32_t* QxPipelineNodeFindOutputByIndex(QxPipelineNode* node, uint32_t index);
QxPipelineNode* QxPipelineNodeFindInput(QxPipelineNode* node);
// Locked pipeline: the node gets its own copy of its definition with the
// cluster added (optional) or replaced. Null when already / not listed.
QxPipeline* QxPipelineNodeRequestCluster(QxPipeline* pipeline, QxPipelineNode* node,
                                         QxClusterDefinition* clusterDef);
QxPipeline* QxPipelineNodeReplaceCluster(QxPipeline* pipeline, QxPipelineNode* node,
                                         QxClusterDefinition* oldClusterDef,
                                         QxClusterDefinition* newClusterDef);
// Gives the node a clone of its definition, with clusterDef added (not
// wanted, default validity on every output) when not null.
QxNodeDefinition* QxPipelineNodeCloneDefinition(QxPipelineNode* node,
                                                QxClusterDefinition* clusterDef);
// Nodes of a locked pipeline only.
void* QxPipelineNodeCreateInitData(QxPipelineNode* node, uint32_t size);
void* QxPipelineNodeGetInitData(QxPipelineNode* node);
typedef QxPipelineNode* (*QxPipelineNodeOutputCallBack)(QxPipelineNode* node,
                                                        QxPipelineNode* outputNode, void* data);
QxPipelineNode* QxPipelineNodeForAllConnectedOutputs(QxPipelineNode* node, QxPipeline* pipeline,
                                                     QxPipelineNodeOutputCallBack callback,
                                                     void* data);
// The handler's result; 0 without one, -1 for a null node.
int32_t QxPipelineNodeSendConfigMsg(QxPipelineNode* node, uint32_t msg, uint32_t intParam,
                                    void* ptrParam);
uint32_t QxPipelineClusterGetCreationAttributes(QxPipelineCluster* cluster);
QxPipelineCluster* QxPipelineClusterSetCreationAttributes(QxPipelineCluster* cluster,
                                                          uint32_t attributes);
QxPipelineCluster* QxPipelineNodeGetPipelineCluster(QxPipelineNode* node,
                                                    uint32_t clustersOfInterestIndex);
// Inserts a node of debugNodeDef between before and after (either may be
// null: at the start or the end) with every cluster present there. The
// pipeline is destroyed when it cannot be unlocked again.
QxPipeline* QxPipelineInsertDebugNode(QxPipeline* pipeline, QxPipelineNode* before,
                                      QxPipelineNode* after, QxNodeDefinition* debugNodeDef);
