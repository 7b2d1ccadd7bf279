/*
 * Passes requests to a device's request function and fills in for some that the device leaves
 * unanswered. A request goes to the device first, and CoreDefault gets a turn just for the
 * sub-system and start/stop codes 13 to 18. The defaults describe a device with one sub-system,
 * index 0. A request that neither side answers sets the error and returns false.
 */
#include "vandre/src/qvdevice.h"

#include <cstdio>

#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvengine.h"

namespace {

// What the core answers for a request the device left unanswered; false when
// it has no answer either.
bool CoreDefault(int32_t request, void* out, int32_t number) {
    switch (request) {
        case qvDEVICEREQUESTNUMSUBSYSTEMS:
            if (out == nullptr) return false;
            *static_cast<int32_t*>(out) = 1;
            return true;
        case qvDEVICEREQUESTSUBSYSTEMINFO: {
            if (number != 0 || out == nullptr) return false;
            QvSubSystemName* info = static_cast<QvSubSystemName*>(out);
            std::snprintf(info->name, sizeof info->name, "%s", "Only rendering sub system");
            return true;
        }
        case qvDEVICEREQUESTCURRENTSUBSYSTEM:
            if (out == nullptr) return false;
            *static_cast<int32_t*>(out) = 0;
            return true;
        case qvDEVICEREQUESTUSESUBSYSTEM:
            // Index 0 is the single sub-system the defaults report, so selecting it succeeds with
            // nothing to do.
            return number == 0;
        // A device may ignore these two notices; answering true here keeps them from setting an
        // error.
        case qvDEVICEREQUESTFINALISESTART:
        case qvDEVICEREQUESTINITIATESTOP:
            return true;
        default:
            return false;
    }
}

}  // namespace

bool _qvDeviceSystemRequest(QvDevice* device, int32_t request, void* out, void* inOut,
                            int32_t number) {
    QVASSERT(device);
    if (device == nullptr) return false;

    // A device without a request function answers nothing.
    bool handled = device->fpSystemRequest != nullptr &&
                   device->fpSystemRequest(request, out, inOut, number);
    if (!handled && request >= qvDEVICEREQUESTNUMSUBSYSTEMS &&
        request <= qvDEVICEREQUESTINITIATESTOP)
        handled = CoreDefault(request, out, number);

    if (!handled) QVERROR(qvCOREPLUGINID, E_QV_SYSTEMREQUEST, request);
    return handled;
}

bool _qvDeviceStandardNotSupported(void* /*out*/, void* /*inOut*/, int32_t /*number*/) {
    return false;
}

// Reads the device copy in the engine globals, so the value is the driver's once the open has
// filled that copy.
float QvIm2DGetNearScreenZ() { return QVSRCGLOBAL(dOpenDevice).nearScreenZ; }

float QvIm2DGetFarScreenZ() { return QVSRCGLOBAL(dOpenDevice).farScreenZ; }
