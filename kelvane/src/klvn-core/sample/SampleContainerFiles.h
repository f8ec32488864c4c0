/*
 * The container files the sample manager keeps open by path: libgig's RIFF file with the SF2 or
 * GIG file object over it. Only the sample manager's sources include this (it brings libgig).
 * An SF2 file is also open for reading its 16-bit frames straight into each sample.
 */
#pragma once

#include <filesystem>

#include <libgig/RIFF.h>
#include <libgig/SF.h>
#include <libgig/gig.h>

#include "infrastructure/ReadOnlyFile.h"
#include "sample/SampleManager.h"

namespace klvn::sample
{
struct SampleManager::OpenSF2
{
    explicit OpenSF2(const std::string& utf8Path)
        : riff(utf8Path), file(&riff), frames(std::filesystem::path(utf8Path))
    {
    }
    RIFF::File riff;
    sf2::File file;
    /// The same file, read for the frames of its 16-bit samples; not open: the library reads
    /// them.
    infrastructure::ReadOnlyFile frames;
};

struct SampleManager::OpenGIG
{
    explicit OpenGIG(const std::string& utf8Path) : riff(utf8Path), file(&riff) {}
    RIFF::File riff;
    gig::File file;
};
} // namespace klvn::sample
