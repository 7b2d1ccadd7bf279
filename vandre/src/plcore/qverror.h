#pragma once

// Engine errors. An error is a record {plug-in id, code} kept per engine
// instance: the first one set stays until someone reads it. Raising an error
// also sends its text to the debug handler as an ERROR report.
//
// Basic errors have the top bit set (0x80000000 | index) and are stored with
// plug-in id 0; core errors are 0 or more and keep the raiser's id (the core
// itself uses 1).

#include <cstdint>

#include "vandre/src/plcore/qvdebug.h"

struct QvError {
    uint32_t pluginId;
    int32_t errorCode;
};

enum QvBasicErrorCode : int32_t {
    E_QV_NOERROR = INT32_MIN,
    E_QV_BADENGINESTATE,
    E_QV_BADOPEN,
    E_QV_BADPARAM,
    E_QV_BADVERSION,
    E_QV_DEBUGSTACK,
    E_QV_DEFAULTPIPELINECREATION,
    E_QV_FRAMENOMATRIX,
    E_QV_INVIMAGEDEPTH,
    E_QV_INVIMAGEFORMAT,
    E_QV_INVIMAGEMASK,
    E_QV_INVIMAGESIZE,
    E_QV_INVRASTERDEPTH,
    E_QV_INVRASTERFORMAT,
    E_QV_INVRASTERLOCKREQ,
    E_QV_INVRASTERMIPLEVEL,
    E_QV_INVRASTERSIZE,
    E_QV_INVRASTERUNLOCKREQ,
    E_QV_NOFRAME,
    E_QV_NOMEM,
    E_QV_NOMIPMAPGENERATIONCALLBACK,
    E_QV_NOTSSEENABLEDCPU,
    E_QV_NULLP,
    E_QV_PLUGININIT,
    E_QV_PLUGINNOTINIT,
    E_QV_RANGE,
    E_QV_READ,
    E_QV_REDUNDANT_FUNCTION,
    E_QV_WRITE,
    E_QX_MESHES_RANGES_OVERLAP,
    E_QV_STRING_TRUNCATION,
};

enum QvCoreErrorCode : int32_t {
    E_QV_BADWINDOW = 0,
    E_QV_CHUNKTYPEGET,
    E_QV_DEVICEERROR,
    E_QV_DEVICEOPEN,
    E_QV_DEVICESTART,
    E_QV_ENDOFSTREAM,
    E_QV_FRAMEDESTROYSTATIC,
    E_QV_FRAMEBUFFERMISMATCH,
    E_QV_FREELISTFREED,
    E_QV_FREELISTINVADDRESS,
    E_QV_FREELISTINVMEMBOUND,
    E_QV_FREELISTTRASH,
    E_QV_INSUFFICIENTRESOURCES,
    E_QV_INVSTREAMACCESSTYPE,
    E_QV_INVSTREAMTYPE,
    E_QV_NEGCLIPPLANE,
    E_QV_NOCAMERA,
    E_QV_NOFRAMEBUFFER,
    E_QV_NOPARENT,
    E_QV_RASTERRECT,
    E_QV_RASTERSTACK,
    E_QV_RASTERSTACKEMPTY,
    E_QV_READTEXMASK,
    E_QV_STREAMOPEN,
    E_QV_SYSTEMREQUEST,
    E_QV_ZEROLENGTH,
    // The pipeline errors.
    E_QX_CANNOT_TRANSFER_BETWEEN_NODES,
    E_QX_CANNOT_TRANSFER_FROM_NODE_TO_PIPELINE,
    E_QX_CYCLICPIPELINE,
    E_QX_DEP_DEPENDENCIESMISMATCH,
    E_QX_DEP_DUPLICATECLUSTERDEFS,
    E_QX_DEP_NULLCLUSTERDEF,
    E_QX_DEP_OUTOFMEMORY,
    E_QX_EMPTYPIPELINE,
    E_QX_FRAGMENTEDPIPELINE,
    E_QX_IM3DNOTACTIVE,
    E_QX_INVALIDENTRYPOINT,
    E_QX_INVALIDPRIMTYPE,
    E_QX_INVALIDRESUMEPIPELINE,
    E_QX_LOCKEDPIPE,
    E_QX_NODETOOMANYCLUSTERSOFINTEREST,
    E_QX_NODETOOMANYOUTPUTS,
    E_QX_PIPELINETOOMANYNODES,
    E_QX_NODE_EXECUTION_FAILED,
    E_QX_NOVERTS,
    E_QX_PACKETPTRINVALID,
    E_QX_PACKETSCOPYFAILED,
    E_QX_RUNFROMNOTVALID,
    E_QX_RUNTOANDRUNFROM,
    E_QX_RUNTONOTVALID,
    E_QX_TOOMANYVERTS,
    E_QX_UNFINISHEDPIPELINE,
    E_QX_UNLOCKEDPIPE,
    E_QX_UNPROCESSED_PACKETS,
    E_QX_UNSATISFIED_REQUIREMENTS,
};

constexpr uint32_t qvBASICERRORCOUNT = 31;
constexpr uint32_t qvCOREERRORCOUNT = 55;

// Records the error unless one is pending. Returns code.
const QvError* QvErrorSet(const QvError* code);
// Copies the pending error into code and resets the record to "no error".
QvError* QvErrorGet(QvError* code);

// Returns its first argument; the rest are the format arguments, which the
// formatters take again.
int32_t _qvErrorCode(int32_t code, ...);

// "NAME : " followed by the code's formatted message. Basic texts share the
// debug format buffer; core texts have their own 616-byte buffer. An unknown
// code gives an empty text.
const char* _qvPlCoreErrorFormat(int32_t code, ...);
const char* _qvCoreErrorFormat(int32_t code, ...);

// The error module's constructor and destructor as an engine plug-in: its
// record lives in the slice at offset. Outside them errors are kept aside in
// the module, so that one raised before the engine starts is not lost.
void* _qvErrorOpen(void* instance, int32_t offset, int32_t size);
void* _qvErrorClose(void* instance, int32_t offset, int32_t size);

// Raises an error: QVERROR(pluginId, code, format arguments...). The
// arguments are read more than once.
#if QVDEBUG
#define QVERROR(raiserId, ...)                                                               \
    do {                                                                                     \
        QvError qvRaised_;                                                                   \
        qvRaised_.pluginId = (raiserId);                                                     \
        qvRaised_.errorCode = _qvErrorCode(__VA_ARGS__);                                     \
        QvErrorSet(&qvRaised_);                                                              \
        _qvDebugReport(qvDEBUGERROR, __FILE__, __LINE__, __func__,                           \
                       qvRaised_.errorCode >= 0 ? _qvCoreErrorFormat(__VA_ARGS__)            \
                                                : _qvPlCoreErrorFormat(__VA_ARGS__));        \
    } while (0)
#else
#define QVERROR(raiserId, ...)                                                               \
    do {                                                                                     \
        QvError qvRaised_;                                                                   \
        qvRaised_.pluginId = (raiserId);                                                     \
        qvRaised_.errorCode = _qvErrorCode(__VA_ARGS__);                                     \
        QvErrorSet(&qvRaised_);                                                              \
    } while (0)
#endif
