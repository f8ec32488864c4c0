/*
 * Parsed JSON layout documents, kept per document path so that a pane rebuilding the same layout
 * (a resize, a new selection of the same type) replays the controls without parsing again.
 *
 * An entry is reparsed when the document's own text changes (an edited document in the
 * development folder of the layout assets); the documents it includes are read only while it is
 * parsed. A failed parse is kept as well, with its error, so a broken document is parsed once.
 *
 * Threads: the user-interface thread only.
 */
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "nxa/jucegui/layouts/JsonLayout.h"

namespace klvn::ui::app::shared
{
struct ParsedLayout
{
    std::string text;
    bool ok{false};
    std::string error;
    std::vector<std::pair<nxa::jucegui::layouts::json_document::Control,
                          nxa::jucegui::layouts::json_document::Class>>
        controls;
};

/// The document at `path`, whose text is `text`, as parsed; `resolve` gives the texts of the
/// document and its includes during a parse. The entry stays valid for its holder when a later
/// call replaces it. With `reparseWithoutControls`, an entry that gave no controls is parsed
/// again, so that what its parse reports is reported again.
std::shared_ptr<const ParsedLayout>
parsedLayout(const std::string& path, const std::string& text,
             const std::function<std::string(const std::string&)>& resolve,
             bool reparseWithoutControls = false);

/// The document parsed without the cache (a document whose text was not found).
std::shared_ptr<const ParsedLayout>
parseLayout(const std::string& path, const std::string& text,
            const std::function<std::string(const std::string&)>& resolve);
} // namespace klvn::ui::app::shared
