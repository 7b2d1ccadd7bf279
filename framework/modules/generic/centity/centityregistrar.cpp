// "CEntity" is registered with the class factory before main.
#include "framework/core/attributehandler/classfactory.h"
#include "framework/modules/generic/centity/centity.h"

namespace {
ClassRegistrar s_centityRegistrar(CEntity::ClassName, CEntity::Create, CEntity::GetMaxSize());
}  // namespace
