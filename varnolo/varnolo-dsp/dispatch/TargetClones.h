#pragma once
// The hottest loops (the voices side by side, the tremolo solve, the preamp step) are compiled
// twice, for AVX2 and for plain x86-64, and the build for the running processor is chosen when
// the library loads. Neither build fuses a multiply and an add (the library compiles with
// -ffp-contract=off and the AVX2 build does not enable FMA), so both round every operation as
// written and give the same bits.
//
// Defining VARNOLO_SINGLE_TARGET builds the plain code alone, for checking it against the other.
// A build with the thread sanitizer has the plain code alone too: the loader runs the resolver
// that chooses a build before the sanitizer's runtime is ready, and the resolver is instrumented.

#if defined(__x86_64__) && !defined(VARNOLO_SINGLE_TARGET) && !defined(__SANITIZE_THREAD__)
#define VARNOLO_TARGET_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VARNOLO_TARGET_CLONES
#endif
