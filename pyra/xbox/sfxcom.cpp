// The remote-tuning link's least form.
#include "pyra/xbox/sfxcom.h"

#include "pyra/xbox/backendlog.h"

void SFXCom::Init() { Pyra::BackendLog("SFXCom::Init"); }

void SFXCom::Poll() { Pyra::BackendLog("SFXCom::Poll"); }

void SFXCom::Shutdown() { Pyra::BackendLog("SFXCom::Shutdown"); }
