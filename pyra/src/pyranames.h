#pragma once

// The effect identifier of an effect init, looked up by the init's GUID: the
// loaded "VFX" resource of that GUID begins with its name. A test may install
// a finder in place of the resource manager.

#include "common/guid.h"
#include "pyra/shared/vfxguid.h"

namespace Pyra {

// Empties `pName`; for a non-zero GUID gives the identifier of the init of
// that GUID and answers true, or reports "Pyra::GetNameFromGUID cannot find
// init %s", leaves it empty and answers false. A null GUID pointer asserts
// "pGUID".
bool GetNameFromGUID(const Guid* pGUID, VFXGuid* pName);

// Finds the init of a GUID: true with its identifier, false when unknown.
using InitFinder = bool (*)(const Guid& guid, VFXGuid* pName);
// Installs the finder (null removes it); answers the previous one.
InitFinder SetInitFinder(InitFinder finder);

}  // namespace Pyra
