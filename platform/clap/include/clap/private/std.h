#pragma once
/* Standard integer and bool types for C and C++ alike. */

#include "macros.h"

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#else
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#endif
