#pragma once

// The physics layer's assertion sites: like ZU_ASSERT, but with the
// expression text given by the site, so a report names the rule that was
// broken in the layer's own terms ("cl >= 0 && cl < HK_MEMORY_CLASS_MAX").
// Each site reports and continues; its guard follows it.

#include <cstdint>

#include "common/assert.h"

#if defined(HALDEN_FINAL)

#define PHYSICS_ASSERT(cond, expression) do { (void)sizeof(!(cond)); } while (0)
#define PHYSICS_ASSERT_MSG(cond, expression, ...) do { (void)sizeof(!(cond)); } while (0)

#else

#define PHYSICS_ASSERT(cond, expression)                                                      \
    do {                                                                                      \
        static uint8_t physics_siteEnable_ = 1;                                               \
        if (physics_siteEnable_ && !(cond))                                                   \
            ::zu_assert_detail::SiteFailed(&physics_siteEnable_, (expression), __FILE__,      \
                                           __LINE__, ASSERT);                                 \
    } while (0)

#define PHYSICS_ASSERT_MSG(cond, expression, ...)                                             \
    do {                                                                                      \
        static uint8_t physics_siteEnable_ = 1;                                               \
        if (physics_siteEnable_ && !(cond))                                                   \
            ::zu_assert_detail::SiteFailedFormat(&physics_siteEnable_, (expression),          \
                                                 __FILE__, __LINE__, ASSERT, __VA_ARGS__);    \
    } while (0)

#endif
