/*
 * Turns the text of a layout document into a list of control and class pairs that can be replayed,
 * using a parser host that records the controls instead of creating widgets. parsedLayout answers
 * from a static map while the text is unchanged and otherwise goes through parseLayout.
 */
#include "editor-shared-ui/ParsedLayouts.h"

#include <unordered_map>

namespace klvn::ui::app::shared
{
namespace jdoc = nxa::jucegui::layouts::json_document;

namespace
{
struct CollectingHost : nxa::jucegui::layouts::JsonLayoutHost
{
    explicit CollectingHost(const std::function<std::string(const std::string&)>& r) : resolve(r) {}
    std::string resolveJsonPath(const std::string& name) const override
    {
        return resolve ? resolve(name) : std::string{};
    }
    void createBindAndPosition(const jdoc::Control& c, const jdoc::Class& cls) override
    {
        controls.emplace_back(c, cls);
    }
    // A reference is enough because the host lives only inside parseLayout, while the caller's
    // function still exists.
    const std::function<std::string(const std::string&)>& resolve;
    std::vector<std::pair<jdoc::Control, jdoc::Class>> controls;
};
} // namespace

std::shared_ptr<const ParsedLayout>
parseLayout(const std::string& path, const std::string& text,
            const std::function<std::string(const std::string&)>& resolve)
{
    CollectingHost host(resolve);
    jdoc::Document doc(host);
    const auto result = doc.parse(path);
    return std::make_shared<ParsedLayout>(
        ParsedLayout{text, result.ok, result.error, std::move(host.controls)});
}

std::shared_ptr<const ParsedLayout>
parsedLayout(const std::string& path, const std::string& text,
             const std::function<std::string(const std::string&)>& resolve,
             bool reparseWithoutControls)
{
    static std::unordered_map<std::string, std::shared_ptr<const ParsedLayout>> cache;
    if (const auto it = cache.find(path); it != cache.end() && it->second->text == text &&
                                          !(reparseWithoutControls && it->second->controls.empty()))
        return it->second;
    auto parsed = parseLayout(path, text, resolve);
    // Replaces the map's pointer only, so a caller iterating the previous entry keeps it alive
    // through its own shared_ptr.
    cache[path] = parsed;
    return parsed;
}
} // namespace klvn::ui::app::shared
