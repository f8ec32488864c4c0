#pragma once
// Conversions between UTF-8 text and the fixed-size string fields of the VST3 records, on the
// one UTF-8 <-> UTF-16 conversion of the tree (utf8ToUtf16 and utf16ToUtf8 below, which every
// other conversion here and in the layers above is made of). The writers never allocate (safe
// anywhere); the readers return std::string (main thread). Every reader is bounded by the field
// size, so a missing terminator is never overrun; malformed UTF-8 or unpaired surrogates become
// U+FFFD.

#include <cstddef>
#include <string>
#include <string_view>

#include "vst3/Unknown.h"

namespace vst3
{

// What one conversion did: input units taken, output units written, and whether any input was
// malformed (a bad or cut UTF-8 sequence, an overlong form, an encoded surrogate or a value past
// U+10FFFF; an unpaired UTF-16 surrogate) and so became U+FFFD: one per byte of a bad UTF-8
// sequence, one per unpaired surrogate.
struct TextConversion
{
    size_t read = 0;
    size_t written = 0;
    bool malformed = false;
};

// Converts `in` into at most `capacity` units at `out`, stopping before the first character
// that does not fit whole (a surrogate pair is never split); writes no terminator. UTF-16 needs
// at most in.size() units for UTF-8 input, UTF-8 at most 3 x in.size() bytes for UTF-16 input.
// Any thread; never allocates.
TextConversion utf8ToUtf16(std::string_view in, char16* out, size_t capacity);
TextConversion utf16ToUtf8(std::u16string_view in, char* out, size_t capacity);

// Writes `utf8` into a UTF-16 field of `capacity` units, truncated at a code-point boundary,
// always NUL-terminated (capacity > 0). Returns the number of units written before the NUL.
size_t copyToUtf16(std::string_view utf8, char16* dest, size_t capacity);

inline size_t toString128(std::string_view utf8, String128 dest)
{
    return copyToUtf16(utf8, dest, 128);
}

// Reads a UTF-16 field of at most `capacity` units up to its first NUL.
std::string utf16ToUtf8(const char16* src, size_t capacity);

inline std::string fromString128(const String128 src)
{
    return utf16ToUtf8(src, 128);
}

// Length of a NUL-terminated UTF-16 text, at most `capacity`.
size_t utf16Length(const char16* src, size_t capacity);

// Writes `text` into an 8-bit field of `capacity` bytes, truncated without splitting a UTF-8
// sequence, always NUL-terminated (capacity > 0).
size_t copyToChars(std::string_view text, char8* dest, size_t capacity);

template <size_t N> size_t copyToChars(std::string_view text, char8 (&dest)[N])
{
    return copyToChars(text, dest, N);
}

// Reads an 8-bit field of `capacity` bytes up to its first NUL (or its end).
std::string fixedString(const char8* src, size_t capacity);

template <size_t N> std::string fixedString(const char8 (&src)[N])
{
    return fixedString(src, N);
}

// True when the field holds a NUL within its size.
template <size_t N> bool isTerminated(const char8 (&src)[N])
{
    for (size_t i = 0; i < N; ++i)
        if (src[i] == 0)
            return true;
    return false;
}

// The text without the spaces and tabs at either end, as value texts from hosts are read.
std::string_view trimBlanks(std::string_view text);

// A class or interface id as 32 upper-case hex digits, in byte order.
std::string uidToString(const char* uid);
// Parses 32 hex digits (either case); false for anything else.
bool uidFromString(std::string_view text, char* uidOut);

} // namespace vst3
