#pragma once

// The engine plug-ins' attach functions. Each answers true when its plug-in
// is registered with the engine; it is called between the engine's init
// and its open.

#include "vandre/plugin/anisot/qpanisot.h"
#include "vandre/plugin/dmorph/qpdmorph.h"
#include "vandre/plugin/hanim/qphanim.h"
#include "vandre/plugin/ltmap/qpltmap.h"
#include "vandre/plugin/matfx/qpmatfx.h"
#include "vandre/plugin/normmap/qpnormmap.h"
#include "vandre/plugin/ptank/qpptank.h"
#include "vandre/plugin/random/qprandom.h"
#include "vandre/plugin/skin2/qpskin.h"
#include "vandre/plugin/userdata/qpuserdata.h"
#include "vandre/plugin/uvanim/qpuvanim.h"
