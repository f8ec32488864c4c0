#pragma once

// Parameter objects shared by the plug-in object and the host adapters.
//
// A parameter holds its plain (unnormalised) value as an atomic, so the audio thread may read
// it at any time while the main thread, a state restore or host automation writes it. Every
// write clamps into the parameter's range and ignores values that are not finite, so the
// plug-in only ever reads a value inside its range.
//
// CLAP hosts may add a modulation offset on top of the value the host set; value() is the
// modulated value the plug-in uses, baseValue() the unmodulated one that the state saves and
// the host's value queries report.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace framework
{

enum class ParamKind : uint8_t
{
    Float, // real, linear range
    Bool,  // on/off
};

class Param
{
  public:
    Param(const Param&) = delete;
    Param& operator=(const Param&) = delete;
    virtual ~Param() = default;

    // The persistent key (state and automation) and the name hosts show.
    const std::string& getId() const { return id; }
    const std::string& getName() const { return name; }
    ParamKind getKind() const { return kind; }

    float minValue() const { return minPlain; }
    float maxValue() const { return maxPlain; }
    float defaultValue() const { return defaultPlain; }
    bool isStepped() const { return kind == ParamKind::Bool; }

    // Any thread. The modulated plain value, clamped to the range.
    float value() const;
    // Any thread. The plain value without modulation.
    float baseValue() const { return storedBase.load(std::memory_order_relaxed); }
    float modulation() const { return storedModulation.load(std::memory_order_relaxed); }

    // Any thread. Clamped to the range; a value that is not finite is ignored.
    void setBaseValue(float plain);
    // Any thread. Offset in plain units added to the base value; ignored for on/off
    // parameters and when not finite.
    void setModulation(float offset);

    // Range mapping. Out-of-range input is clamped; on/off parameters map 0 and 1.
    double toNormalized(double plain) const;
    double fromNormalized(double normalized) const;
    // Clamps a plain value into the range (on/off parameters round to 0 or 1).
    float clampPlain(double plain) const;

    // The text hosts show: value text followed by the unit. Main thread (allocates).
    std::string textFor(float plain) const;
    // Reads host text back to a plain value; nullopt when the text does not read as one.
    virtual std::optional<float> valueFromText(std::string_view text) const = 0;
    // The value text alone, without the unit.
    virtual std::string valueText(float plain) const = 0;
    const std::string& getUnit() const { return unit; }

  protected:
    Param(ParamKind kind, std::string id, std::string name, float min, float max, float def,
          std::string unit);

  private:
    std::string id;
    std::string name;
    ParamKind kind;
    float minPlain;
    float maxPlain;
    float defaultPlain;
    std::string unit;
    std::atomic<float> storedBase;
    std::atomic<float> storedModulation{0.0f};
};

// A real parameter with a linear range.
class FloatParam final : public Param
{
  public:
    using ToText = std::function<std::string(float)>;
    using FromText = std::function<std::optional<float>(std::string_view)>;

    struct Options
    {
        std::string unit;  // appended to the value text, e.g. " %"
        ToText toText;     // empty: the value with two decimals
        FromText fromText; // empty: a decimal number, with the unit allowed after it
    };

    FloatParam(std::string id, std::string name, float min, float max, float def,
               Options options = {});

    std::optional<float> valueFromText(std::string_view text) const override;
    std::string valueText(float plain) const override;

  private:
    ToText toText;
    FromText fromText;
};

// An on/off parameter; its plain value is 0 or 1.
class BoolParam final : public Param
{
  public:
    BoolParam(std::string id, std::string name, bool def);

    // Any thread.
    bool isOn() const { return value() >= 0.5f; }

    // "On" / "Off".
    std::string valueText(float plain) const override;
    // Reads on/off, true/false, yes/no and 1/0, ignoring case and surrounding blanks.
    std::optional<float> valueFromText(std::string_view text) const override;
};

} // namespace framework
