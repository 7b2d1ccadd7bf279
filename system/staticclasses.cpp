// Three rendering-framework classes registered before main runs: linked
// whole, so the registrations cannot be dropped. Until the rendering
// framework builds them they are placeholder entities of their names.
#include "framework/core/attributehandler/classfactory.h"
#include "system/placeholderentity.h"

namespace {

constexpr ClassID kFXColorLight = "CFXColorLight";
constexpr ClassID kDirectorsCamera = "CDirectorsCamera";
constexpr ClassID kSubRasterCamera = "CSubRasterCamera";

CAttributeHandler* CreateFXColorLight(const AttributePacket* pPacket) {
    return CreatePlaceholderEntity(pPacket, kFXColorLight);
}
CAttributeHandler* CreateDirectorsCamera(const AttributePacket* pPacket) {
    return CreatePlaceholderEntity(pPacket, kDirectorsCamera);
}
CAttributeHandler* CreateSubRasterCamera(const AttributePacket* pPacket) {
    return CreatePlaceholderEntity(pPacket, kSubRasterCamera);
}

const ClassRegistrar s_fxColorLight(kFXColorLight, CreateFXColorLight, sizeof(PlaceholderEntity));
const ClassRegistrar s_directorsCamera(kDirectorsCamera, CreateDirectorsCamera, sizeof(PlaceholderEntity));
const ClassRegistrar s_subRasterCamera(kSubRasterCamera, CreateSubRasterCamera, sizeof(PlaceholderEntity));

}  // namespace
