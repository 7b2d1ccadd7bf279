#pragma once

// What the pipeline module's files share: the module's state, the layouts of
// a pipeline's block and the operations on it. Not for callers outside
// vandre/src/pipe/p2.

#include <cstdint>

#include "vandre/src/pipe/p2/qxpipeline.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvengine.h"

// Memory hints: data living with a pipeline, and scratch within one call.
constexpr uint32_t qxPIPELINEMEMHINT = qvMEMHINTOBJECT | uint32_t{qvRENDERPIPELINEPLUGINID};
constexpr uint32_t qxPIPELINERESIZEHINT = qxPIPELINEMEMHINT | qvMEMHINTRESIZE;
constexpr uint32_t qxPIPELINESCRATCHHINT = qvMEMHINTSCRATCH | uint32_t{qvRENDERPIPELINEPLUGINID};

enum : uint32_t {
    qxPIPELINEOUTPUTAREASIZE = QXNODEMAXOUTPUTS * sizeof(uint32_t),
    qxPIPELINEGUARDWORD = 0x4D534D53,  // after each node's private data
};

// Engine-duration error raising for the module.
#define QXERROR(...) QVERROR(qvCOREPLUGINID, __VA_ARGS__)

// Bytes of the locked layout: every node record, then every node's 32-word
// output area, then every node's top-sort record. 0 when it does not fit in
// 32 bits.
uint32_t _qxPipelineLockedSize();
uint32_t _qxPipelineMaxNodesPerPipe();
bool _qxPipelineModuleOpen();

uint32_t* _qxPipelineOutputArea(QxPipeline* pipeline, uint32_t index);
QxTopSortData* _qxPipelineTopSortArea(QxPipeline* pipeline);

// False after raising E_QV_NULLP or E_QX_UNLOCKEDPIPE (or a failed check
// while the module is closed).
bool _qxPipelineRaiseUnlessLocked(QxPipeline* pipeline);

// The node's index when it is one of the pipeline's records, else -1.
int32_t _qxPipelineNodeIndex(const QxPipeline* pipeline, const QxPipelineNode* node);

// Reallocates the block and, when it moved, rebases every pointer into it.
bool ReallocAndFixupSuperBlock(QxPipeline* pipeline, uint32_t size);
// Lays the block out for editing (destination == source) or fills a new
// locked pipeline from an unlocked one.
bool LockPipelineExpandData(QxPipeline* destination, QxPipeline* source);
void PipelineNodeDestroy(QxPipelineNode* node, QxPipeline* pipeline);
// The node at index numNodes, or null after reporting why it cannot be made.
QxPipelineNode* _NodeCreate(QxPipeline* pipeline, QxNodeDefinition* definition);
// A copy in engine memory (editable), with the cluster added (not wanted,
// default validity on every output) when not null; null on failure.
QxNodeDefinition* _qxNodeDefinitionClone(const QxNodeDefinition* definition,
                                         QxClusterDefinition* added);
// Frees a cloned definition that no pipeline uses.
void _qxNodeDefinitionRelease(QxNodeDefinition* definition);
// The definition's count and callbacks at lock and destruction.
void _qxPipelineNodeUncount(QxPipelineNode* node);

// Dependency chasing of a pipeline being unlocked: 0 or the code of the
// error that stopped it.
int32_t _qxChaseDependencies(QxPipeline* pipeline);
// Debug variant: a failed assertion when a node wrote past its private data.
void _qvPipelineCheckForTramplingOfNodePrivateSpace(QxPipeline* pipeline);
