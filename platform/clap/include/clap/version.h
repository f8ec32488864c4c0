#pragma once
/* The ABI version a plug-in or host was built against. */

#include "private/std.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct clap_version
{
    /* A host and a plug-in understand each other when their major versions match;
       minor and revision only add features. */
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
} clap_version_t;

#ifdef __cplusplus
}
#endif

#define CLAP_VERSION_MAJOR 1
#define CLAP_VERSION_MINOR 2
#define CLAP_VERSION_REVISION 10

#define CLAP_VERSION_INIT                                                                          \
    {                                                                                              \
        (uint32_t) CLAP_VERSION_MAJOR, (uint32_t)CLAP_VERSION_MINOR,                               \
            (uint32_t)CLAP_VERSION_REVISION                                                        \
    }

/* Compile-time comparisons of this header's version with (maj, min, rev). */
#define CLAP_VERSION_LT(maj, min, rev)                                                             \
    ((CLAP_VERSION_MAJOR < (maj)) ||                                                               \
     ((maj) == CLAP_VERSION_MAJOR && CLAP_VERSION_MINOR < (min)) ||                                \
     ((maj) == CLAP_VERSION_MAJOR && (min) == CLAP_VERSION_MINOR &&                                \
      CLAP_VERSION_REVISION < (rev)))
#define CLAP_VERSION_EQ(maj, min, rev)                                                             \
    (((maj) == CLAP_VERSION_MAJOR) && ((min) == CLAP_VERSION_MINOR) &&                             \
     ((rev) == CLAP_VERSION_REVISION))
#define CLAP_VERSION_GE(maj, min, rev) (!CLAP_VERSION_LT(maj, min, rev))

static const CLAP_CONSTEXPR clap_version_t CLAP_VERSION = CLAP_VERSION_INIT;

/* Version 0.x was experimental and is not binary compatible with 1.x. */
CLAP_NODISCARD static inline CLAP_CONSTEXPR bool clap_version_is_compatible(const clap_version_t v)
{
    return v.major >= 1;
}
