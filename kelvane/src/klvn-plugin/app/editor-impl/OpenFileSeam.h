/*
 * The open-file dialogs of the editor's screens: a screen opens a file through its seam when a
 * test has set one, otherwise through an asynchronous native dialog kept in the screen's own
 * chooser slot until the screen's next dialog replaces it.
 *
 * Threads: the user-interface thread only; `done` runs there, later.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace klvn::ui::app
{
/// Receives the chosen files; none when the dialog was cancelled.
using OpenFileDone = std::function<void(std::vector<std::filesystem::path>)>;
/// Stands in for the dialog: the title, the file pattern ("" for every file) and where the
/// choice goes.
using OpenFileSeam =
    std::function<void(const std::string& title, const std::string& pattern, OpenFileDone done)>;

inline std::filesystem::path pathFromUtf8(const std::string& text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8Text(const std::filesystem::path& path)
{
    const auto s = path.u8string();
    return {reinterpret_cast<const char*>(s.data()), s.size()};
}

inline void launchOpenFile(const OpenFileSeam& seam, std::unique_ptr<juce::FileChooser>& slot,
                           const std::string& title, const std::string& pattern, OpenFileDone done)
{
    if (seam)
    {
        seam(title, pattern, std::move(done));
        return;
    }
    slot = std::make_unique<juce::FileChooser>(juce::String::fromUTF8(title.c_str()), juce::File(),
                                               juce::String::fromUTF8(pattern.c_str()), true, false,
                                               nullptr);
    slot->launchAsync(juce::FileBrowserComponent::openMode |
                          juce::FileBrowserComponent::canSelectFiles,
                      [done = std::move(done)](const juce::FileChooser& c)
                      {
                          std::vector<std::filesystem::path> chosen;
                          for (const auto& f : c.getResults())
                              chosen.push_back(pathFromUtf8(f.getFullPathName().toStdString()));
                          done(std::move(chosen));
                      });
}
} // namespace klvn::ui::app
