#pragma once
// Small helpers for printing JSON text by hand (the listing is flat and needs no parser).

#include <string>

namespace plugin_host
{
std::string jsonString(const std::string& text);
std::string jsonNumber(double value);
} // namespace plugin_host
