#pragma once

// The effect identifier of an effect init, looked up by the init's GUID.
// Until the effects library keeps its loaded inits by GUID, no init is
// found unless a finder has been installed (tests install one).

#include "common/guid.h"
#include "pyra/shared/vfxguid.h"

namespace Pyra {

// Empties `pName`; for a non-zero GUID gives the identifier of the init of
// that GUID, or reports "Pyra::GetNameFromGUID cannot find init %s" and
// leaves it empty. A null GUID pointer asserts "pGUID".
void GetNameFromGUID(const Guid* pGUID, VFXGuid* pName);

// Finds the init of a GUID: true with its identifier, false when unknown.
using InitFinder = bool (*)(const Guid& guid, VFXGuid* pName);
// Installs the finder (null removes it); answers the previous one.
InitFinder SetInitFinder(InitFinder finder);

}  // namespace Pyra
