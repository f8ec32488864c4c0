#pragma once
/* Compiler glue shared by every header of the CLAP ABI layer. */

#if defined(_WIN32) && !defined(_WIN64)
#define CLAP_ABI __cdecl
#elif defined(_WIN32)
#define CLAP_ABI __cdecl
#else
#define CLAP_ABI
#endif

#if defined(_WIN32)
#define CLAP_EXPORT __declspec(dllexport)
#elif defined(__GNUC__) || defined(__clang__)
#define CLAP_EXPORT __attribute__((visibility("default")))
#else
#define CLAP_EXPORT
#endif

/* Constants are plain `static const` in C and `constexpr` in C++. */
#if defined(__cplusplus) && __cplusplus >= 201103L
#define CLAP_HAS_CXX11 1
#define CLAP_CONSTEXPR constexpr
#else
#define CLAP_CONSTEXPR
#endif

#if defined(__cplusplus) && __cplusplus >= 201703L
#define CLAP_NODISCARD [[nodiscard]]
#else
#define CLAP_NODISCARD
#endif

/* Anonymous unions are standard from C11 and in C++; older C under GCC or Clang accepts
   them as an extension, which this marker keeps quiet under -pedantic. */
#if !defined(__cplusplus) && (!defined(__STDC_VERSION__) || __STDC_VERSION__ < 201112L) &&         \
    (defined(__GNUC__) || defined(__clang__))
#define CLAP_ANON_UNION __extension__ union
#else
#define CLAP_ANON_UNION union
#endif
