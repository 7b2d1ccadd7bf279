#pragma once

// The engine plug-ins' attach functions. Each answers true when its plug-in
// is registered with the engine; it is called between the engine's init
// and its open. Until a plug-in is built its attach registers nothing and
// answers true, so that start-up goes on without it.

#include "vandre/plugin/anisot/qpanisot.h"
#include "vandre/plugin/dmorph/qpdmorph.h"
#include "vandre/plugin/hanim/qphanim.h"
#include "vandre/plugin/ltmap/qpltmap.h"
#include "vandre/plugin/matfx/qpmatfx.h"
#include "vandre/plugin/normmap/qpnormmap.h"
#include "vandre/plugin/random/qprandom.h"
#include "vandre/plugin/skin2/qpskin.h"
#include "vandre/plugin/userdata/qpuserdata.h"
#include "vandre/plugin/uvanim/qpuvanim.h"

bool QpPTankPluginAttach();
