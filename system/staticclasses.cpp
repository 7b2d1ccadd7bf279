// Three rendering-framework classes registered before main runs: linked
// whole, so the registrations cannot be dropped. The effect light is still a
// placeholder entity of its name.
#include "framework/core/attributehandler/classfactory.h"
#include "framework/modules/generic/csubrastercamera/csubrastercamera.h"
#include "system/placeholderentity.h"

namespace {

constexpr ClassID kFXColorLight = "CFXColorLight";
constexpr ClassID kDirectorsCamera = "CDirectorsCamera";
constexpr ClassID kSubRasterCamera = "CSubRasterCamera";

CAttributeHandler* CreateFXColorLight(const AttributePacket* pPacket) {
    return CreatePlaceholderEntity(pPacket, kFXColorLight);
}

const ClassRegistrar s_fxColorLight(kFXColorLight, CreateFXColorLight, sizeof(PlaceholderEntity));
const ClassRegistrar s_directorsCamera(kDirectorsCamera, CreateFromPacket<CDirectorsCamera>, sizeof(CDirectorsCamera));
const ClassRegistrar s_subRasterCamera(kSubRasterCamera, CreateFromPacket<CSubRasterCamera>, sizeof(CSubRasterCamera));

}  // namespace
