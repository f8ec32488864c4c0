/*
 * Resolves a class and property name to a colour or font by asking the class first and then its
 * declared bases. ClassRegistry holds the graph of bases, and both getters walk its lookup order
 * until a class yields a value. When none does, they print the requesting source location and
 * return a fallback, so a missing entry never stops the caller.
 */
#include "nxa/jucegui/style/StyleSheet.h"

#include <algorithm>
#include <iostream>

namespace nxa::jucegui::style
{
void ClassRegistry::declare(const std::string& cls, std::vector<std::string> b)
{
    // Declaring a class again replaces its bases instead of adding to them.
    bases[cls] = std::move(b);
}

const std::vector<std::string>& ClassRegistry::basesOf(const std::string& cls) const
{
    // Static, because the function returns a reference that must outlive the call.
    static const std::vector<std::string> none;
    const auto it = bases.find(cls);
    return it == bases.end() ? none : it->second;
}

std::vector<std::string> ClassRegistry::lookupOrder(const std::string& cls) const
{
    // Breadth first, each class once, so a registry with a cycle still ends.
    std::vector<std::string> order{cls};
    // Indexed because push_back may reallocate the vector. If A has bases B and C, and B has base
    // D, the order is A, B, C, D.
    for (std::size_t i = 0; i < order.size(); ++i)
        for (const auto& b : basesOf(order[i]))
            if (std::find(order.begin(), order.end(), b) == order.end())
                order.push_back(b);
    return order;
}

namespace
{
template <typename T, typename Find>
std::optional<T> lookUp(const ClassRegistry& registry, const std::string& cls, Find&& find)
{
    for (const auto& c : registry.lookupOrder(cls))
        if (auto v = find(c))
            return v;
    return std::nullopt;
}

void reportMissing(const std::source_location& where, const char* what, const std::string& cls,
                   const std::string& property) noexcept
{
    // An exception leaving this noexcept function would end the program, so a failed report is
    // dropped.
    try
    {
        std::cout << where.file_name() << ":" << where.line() << " " << what << " Missing : " << cls
                  << "::" << property << std::endl;
    }
    catch (...)
    {
    }
}
} // namespace

Colour StyleSheet::getColour(const std::string& cls, const std::string& property,
                             std::source_location where) const
{
    if (auto c = lookUp<Colour>(registry, cls,
                                [&](const std::string& k) { return findColour(k, property); }))
        return *c;
    reportMissing(where, "COLOUR", cls, property);
    return missingColour;
}

Font StyleSheet::getFont(const std::string& cls, const std::string& property,
                         std::source_location where) const
{
    if (auto f = lookUp<Font>(registry, cls,
                              [&](const std::string& k) { return findFont(k, property); }))
        return *f;
    reportMissing(where, "FONT", cls, property);
    return missingFont();
}
} // namespace nxa::jucegui::style
