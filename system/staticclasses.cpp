// Three rendering-framework classes registered before main runs: linked
// whole, so the registrations cannot be dropped.
#include "framework/core/attributehandler/classfactory.h"
#include "framework/modules/fx/cfx_lights/cfxlights.h"
#include "framework/modules/generic/csubrastercamera/csubrastercamera.h"

namespace {

// Three static ClassRegistrar objects, constructed during static initialisation, each give a class
// name, a creator function and the object's size to the class registration.
constexpr ClassID kFXColorLight = "CFXColorLight";
constexpr ClassID kDirectorsCamera = "CDirectorsCamera";
constexpr ClassID kSubRasterCamera = "CSubRasterCamera";

CAttributeHandler* CreateFXColorLight(const AttributePacket* pPacket) { return new CFXColorLight(pPacket); }

// The names above are compile-time constants, so they are ready before any registrar's constructor
// runs, whatever the order between source files.
const ClassRegistrar s_fxColorLight(kFXColorLight, CreateFXColorLight, sizeof(CFXColorLight));
const ClassRegistrar s_directorsCamera(kDirectorsCamera, CreateFromPacket<CDirectorsCamera>, sizeof(CDirectorsCamera));
const ClassRegistrar s_subRasterCamera(kSubRasterCamera, CreateFromPacket<CSubRasterCamera>, sizeof(CSubRasterCamera));

}  // namespace
