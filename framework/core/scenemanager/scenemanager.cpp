// The scene manager's clump updates.
#include "framework/core/scenemanager/scenemanager.h"

void SceneManager::UpdateClump(QpClump* /*pClump*/) {}
