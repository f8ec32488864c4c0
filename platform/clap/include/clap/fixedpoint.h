#pragma once
/* Musical and clock time as signed 64-bit fixed point with 31 fractional bits. */

#include "private/std.h"

/* beats = clap_beattime / CLAP_BEATTIME_FACTOR; seconds = clap_sectime / CLAP_SECTIME_FACTOR */
static const CLAP_CONSTEXPR int64_t CLAP_BEATTIME_FACTOR = 1LL << 31;
static const CLAP_CONSTEXPR int64_t CLAP_SECTIME_FACTOR = 1LL << 31;

typedef int64_t clap_beattime;
typedef int64_t clap_sectime;
