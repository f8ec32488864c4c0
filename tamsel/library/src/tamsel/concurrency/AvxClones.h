// Functions built twice, the form chosen when the library loads.
#pragma once

// TAMSEL_AVX_CLONES before a function builds it once as plain x86-64 and once with AVX (eight
// floats per vector and three-operand forms of the same instructions); the loader picks the form
// the processor runs. AVX alone has no fused multiply-add, and the loops it widens work frame by
// frame, so every product and sum rounds as in the plain build and the output is the same to the
// bit. The thread sanitizer instruments the chooser, which the loader runs before the sanitizer
// is set up, so a sanitized build keeps the plain form only.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define TAMSEL_AVX_CLONES __attribute__((target_clones("avx", "default")))
#else
#define TAMSEL_AVX_CLONES
#endif
