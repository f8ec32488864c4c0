// plugin-host: loads a .clap file or a .vst3 bundle, lists what it offers, or renders notes
// through it into WAV files, streamed block by block. Every failure is one "error: " line on
// standard error and a non-zero exit code: 2 for bad command-line arguments (with the usage
// text), 1 for a contract violation by the plug-in or bad input (a file that cannot be read, a
// malformed score or one that runs past the longest render). Standard output holds the host's own
// lines only (the listing's JSON, one line per file written, the timing lines). A CLAP plug-in's
// log reaches the host's log: its warnings and errors go to standard error, its debug and info
// messages (the sampler's detailed log, for one) only with --verbose or INSTRUMENTS_VERBOSE=1.

#include "JsonText.h"
#include "PluginModule.h"
#include "Renderer.h"
#include "Score.h"
#include "WavWriter.h"
#include "console/ConsoleOutput.h"
#include "file_saves/SaveTarget.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace plugin_host;

namespace
{

const char* const usageText =
    "usage:\n"
    "  plugin-host list PLUGIN\n"
    "  plugin-host render PLUGIN --out FILE.wav [--rate 48000] [--block 256|random] [--seconds S]\n"
    "              [--notes SCORE | --midi FILE.mid] [--param ID=VALUE[@SECONDS] ...]\n"
    "              [--state-in F] [--state-out F] [--class ID] [--all-outputs] [--seed N] "
    "[--timing]\n"
    "              [--offline] [--steady-from S] [--state-wait S] [--memory] [--verbose]\n"
    "PLUGIN is a .clap file or a .vst3 bundle. SCORE has one note per line:\n"
    "  start_seconds key velocity_0_to_127 length_seconds [channel]   ('#' starts a comment)\n"
    "--param takes a parameter id or name; VALUE is in the format's own terms (CLAP: plain value,\n"
    "VST3: normalised 0..1), applied at time 0 or at the given time.\n"
    "--offline renders as a bounce: VST3 plug-ins run in their offline process mode.\n"
    "--steady-from S prints the processor time (every thread) from the first block at or after\n"
    "S seconds to the render's end: loading and closing the output file are left out.\n"
    "--out /dev/null writes nothing: the render is made and checked, and no file is encoded, so\n"
    "a timed render counts the plug-in's work and the host's checks alone.\n"
    "--state-wait S is for a CLAP plug-in that finishes its --state-in load on a thread of its\n"
    "own and asks for a main-thread callback when it is done: the host waits up to S seconds for\n"
    "that request, answers it and any that follow until the plug-in has stopped asking, and only\n"
    "then starts, so the render holds the loaded state from its first frame. Without the request\n"
    "in time it is an error. Without --state-wait the render starts when the load returns.\n"
    "--memory prints the process's resident size as the render ends (after any --state-in load,\n"
    "before --state-out) and the largest it reached, in KiB.\n"
    "Without --seconds the render lasts until 1 s after the last event, at most 3600 s; a score\n"
    "or MIDI file that runs longer is refused (with --seconds, later events are left out).\n"
    "Standard output gets one line per file written; warnings and errors go to standard error.\n"
    "--verbose (or INSTRUMENTS_VERBOSE=1 in the environment) adds the plug-in's detailed log\n"
    "there: the debug and info messages it logs.\n";

// The host's own lines, on standard output.
void writeHostOutput(const std::string& text)
{
    console::writeLine(stdout, text);
}

// The longest render, and so the longest score rendered without --seconds.
constexpr double kLongestRenderSeconds = 3600.0;
// The output a render may name to keep nothing: see --out in the usage.
constexpr const char* kDiscardedOutput = "/dev/null";

// Thrown for arguments that can't be used, including those that can be judged only once the
// plug-in is loaded, such as an unknown parameter name. main answers it with the usage text and
// exit code 2, where a HostError gives 1.
struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// The process's resident size now and the largest it has been (VmRSS, VmHWM), as one line the
// benchmark scripts parse; "unknown" where the system does not tell.
std::string memoryLine()
{
    // -1 means not found. If the status file can't be opened, the loop never runs and both stay
    // that way.
    long long resident = -1;
    long long largest = -1;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
    {
        // rfind with position 0 is a prefix test. Both labels are six characters long, hence the +
        // 6; atoll skips the blanks after them and stops at the unit.
        if (line.rfind("VmRSS:", 0) == 0)
            resident = std::atoll(line.c_str() + 6);
        else if (line.rfind("VmHWM:", 0) == 0)
            largest = std::atoll(line.c_str() + 6);
    }
    if (resident < 0 || largest < 0)
        return "memory: unknown\n";
    return "memory: resident " + std::to_string(resident) + " KiB, largest " +
           std::to_string(largest) + " KiB\n";
}

std::vector<uint8_t> readBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw HostError("cannot open " + path);
    // A file of a known size is read in one piece (a state can be tens of megabytes); a pipe or
    // device byte by byte to its end.
    std::error_code error;
    // A pipe or device counts as size 0 and takes the stream path below. So does a regular file
    // that reports 0, whether it is empty or its contents are generated on reading.
    const auto size =
        std::filesystem::is_regular_file(path, error) ? std::filesystem::file_size(path, error) : 0;
    // The error has to be tested as well as the size: file_size reports failure by returning the
    // largest possible value, which must not reach the allocation.
    if (!error && size > 0)
    {
        std::vector<uint8_t> bytes(size);
        file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
        // Trims the buffer to what was really read, in case the file shrank after its size was
        // taken.
        bytes.resize(static_cast<size_t>(file.gcount()));
        return bytes;
    }
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
}

// Replaces a file whole (through a link, its target); a device or FIFO is written in place.
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    try
    {
        file_saves::saveFile(
            path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
            file_saves::SpecialFiles::writeInPlace);
    }
    catch (const file_saves::SaveError& e)
    {
        throw HostError(e.what());
    }
}

// Parses the whole text as one finite number or throws a UsageError that names `what`. For "48k"
// stod stops after two of the three characters, so used differs from the length and the text is
// refused.
double parseNumber(const std::string& text, const std::string& what)
{
    size_t used = 0;
    double v = 0;
    try
    {
        v = std::stod(text, &used);
    }
    catch (const std::exception&)
    {
        // Makes the length test below fail for any text that isn't empty. An empty text would
        // match a count of 0, so it has its own test there.
        used = 0;
    }
    // isfinite is needed because stod accepts "inf" and "nan", and a NaN would slip through range
    // checks of the form v < low || v > high.
    if (used != text.size() || text.empty() || !std::isfinite(v))
        throw UsageError(what + ": '" + text + "' is not a number");
    return v;
}

// Creates an instance of every class to read its ports and parameters, without activating it. The
// JSON is gathered in memory and written at the end, so an exception halfway leaves standard
// output without a partial listing.
int listCommand(const std::string& path)
{
    auto module = openPluginModule(path);
    std::ostringstream out;
    out << "{\"format\":" << jsonString(module->format()) << ",\"path\":" << jsonString(path)
        << ",\"classes\":[";
    bool firstClass = true;
    for (const auto& c : module->classes())
    {
        auto instance = module->create(c.id);
        out << (firstClass ? "" : ",") << "\n {\"id\":" << jsonString(c.id)
            << ",\"name\":" << jsonString(c.name) << ",\"vendor\":" << jsonString(c.vendor)
            << ",\"version\":" << jsonString(c.version) << ",\"features\":[";
        for (size_t i = 0; i < c.features.size(); ++i)
            out << (i ? "," : "") << jsonString(c.features[i]);
        out << "],\n  \"audio_outputs\":[";
        auto outs = instance->audioOutputs();
        for (size_t i = 0; i < outs.size(); ++i)
            out << (i ? "," : "") << "{\"id\":" << outs[i].id
                << ",\"name\":" << jsonString(outs[i].name)
                << ",\"channels\":" << outs[i].channelCount
                << ",\"main\":" << (outs[i].isMain ? "true" : "false") << "}";
        out << "],\n  \"note_inputs\":[";
        auto notes = instance->noteInputs();
        for (size_t i = 0; i < notes.size(); ++i)
            out << (i ? "," : "") << "{\"id\":" << notes[i].id
                << ",\"name\":" << jsonString(notes[i].name) << "}";
        out << "],\n  \"params\":[";
        auto params = instance->params();
        // A flag rather than an index decides on the comma, because hidden parameters are skipped:
        // if the first one is hidden, an index would put a comma before the first entry printed.
        bool firstParam = true;
        for (const auto& p : params)
        {
            if (p.hidden)
                continue;
            out << (firstParam ? "" : ",") << "\n   {\"id\":" << p.id
                << ",\"name\":" << jsonString(p.name) << ",\"module\":" << jsonString(p.module)
                << ",\"min\":" << jsonNumber(p.minValue) << ",\"max\":" << jsonNumber(p.maxValue)
                << ",\"default\":" << jsonNumber(p.defaultValue)
                << ",\"default_text\":" << jsonString(p.defaultText)
                << ",\"stepped\":" << (p.stepped ? "true" : "false")
                << ",\"automatable\":" << (p.automatable ? "true" : "false") << "}";
            firstParam = false;
        }
        out << "]}";
        firstClass = false;
    }
    out << "]}\n";
    writeHostOutput(out.str());
    return 0;
}

// The parsed command line of a render. An empty string means that the option was not given.
struct RenderArgs
{
    std::string plugin, out, notes, midi, stateIn, stateOut, classId;
    // Kept as raw ID=VALUE text, since names can be resolved only against the parameters of a
    // created instance.
    std::vector<std::string> params;
    RenderOptions options;
    double stateWait = 0; // seconds; 0 when the render starts as soon as the load returns
    // Needed because 0 is a valid --seconds, so the number alone can't show whether the option was
    // given.
    bool secondsGiven = false;
    bool allOutputs = false;
    bool timing = false;
    bool offline = false;
    bool memory = false;
};

// Reads the options in one pass. A repeated option replaces its earlier value, except --param,
// which adds up. Checks that involve two options wait until after the loop, so the order on the
// command line doesn't matter.
RenderArgs parseRenderArgs(const std::vector<std::string>& args)
{
    RenderArgs r;
    // main calls render only with at least one argument after the command, so at(0) has something
    // to return.
    r.plugin = args.at(0);
    for (size_t i = 1; i < args.size(); ++i)
    {
        const std::string& a = args[i];
        // Takes the following argument and moves i past it, so the loop doesn't read it again as
        // an option. Each branch may therefore call it only once.
        auto value = [&]() -> const std::string&
        {
            if (i + 1 >= args.size())
                throw UsageError(a + " needs a value");
            return args[++i];
        };
        if (a == "--out")
            r.out = value();
        else if (a == "--rate")
        {
            r.options.sampleRate = parseNumber(value(), "--rate");
            if (r.options.sampleRate < 1000 || r.options.sampleRate > 768000)
                throw UsageError("--rate must be 1000..768000");
        }
        else if (a == "--block")
        {
            const std::string& v = value();
            if (v == "random")
            {
                r.options.randomBlocks = true;
                // A block size is still needed with random blocks, because activate receives this
                // number.
                r.options.blockSize = 1024;
            }
            else
            {
                const double b = parseNumber(v, "--block");
                // The range test comes before the cast, so the number fits in uint32_t; comparing
                // with floor refuses fractions such as 256.5.
                if (b < 1 || b > 65536 || b != std::floor(b))
                    throw UsageError("--block must be a whole number 1..65536 or 'random'");
                r.options.blockSize = uint32_t(b);
            }
        }
        else if (a == "--seconds")
        {
            r.options.seconds = parseNumber(value(), "--seconds");
            if (r.options.seconds < 0 || r.options.seconds > kLongestRenderSeconds)
                throw UsageError("--seconds must be 0..3600");
            r.secondsGiven = true;
        }
        else if (a == "--steady-from")
        {
            r.options.steadyFrom = parseNumber(value(), "--steady-from");
            // Only the fixed limits are tested here. Whether the time lies inside this render is
            // checked in renderCommand, once the length is known.
            if (r.options.steadyFrom < 0 || r.options.steadyFrom >= kLongestRenderSeconds)
                throw UsageError("--steady-from must be at least 0 and below 3600");
        }
        else if (a == "--seed")
            r.options.seed = uint32_t(parseNumber(value(), "--seed"));
        else if (a == "--notes")
            r.notes = value();
        else if (a == "--midi")
            r.midi = value();
        else if (a == "--param")
            r.params.push_back(value());
        else if (a == "--state-in")
            r.stateIn = value();
        else if (a == "--state-wait")
        {
            r.stateWait = parseNumber(value(), "--state-wait");
            // Zero is refused because a stateWait of 0 stands for the option being absent.
            if (!(r.stateWait > 0) || r.stateWait > kLongestRenderSeconds)
                throw UsageError("--state-wait must be above 0 and at most 3600");
        }
        else if (a == "--state-out")
            r.stateOut = value();
        else if (a == "--class")
            r.classId = value();
        else if (a == "--all-outputs")
            r.allOutputs = true;
        else if (a == "--timing")
            r.timing = r.options.timesBlocks = true;
        else if (a == "--offline")
            r.offline = true;
        else if (a == "--memory")
            r.memory = true;
        else
            throw UsageError("unknown option " + a);
    }
    if (r.out.empty())
        throw UsageError("render needs --out FILE.wav");
    if (!r.notes.empty() && !r.midi.empty())
        throw UsageError("give --notes or --midi, not both");
    // Tested after the loop so that --state-wait may come before --state-in.
    if (r.stateWait > 0 && r.stateIn.empty())
        throw UsageError("--state-wait waits for the load of --state-in, which is missing");
    return r;
}

// Turns one --param text into a timeline event: "Gain=0.5@2" becomes a ParamValue event at 2 s
// with value 0.5, carrying the id of the parameter named Gain. The value goes in as typed, without
// any scaling.
TimedEvent parseParamSetting(const std::string& setting, const std::vector<ParamInfo>& params)
{
    // The first '=' splits the text, so a parameter whose name contains one has to be given by id.
    // Position 0 would mean an empty key.
    const auto eq = setting.find('=');
    if (eq == std::string::npos || eq == 0)
        throw UsageError("--param wants ID=VALUE[@SECONDS], got '" + setting + "'");
    const std::string key = setting.substr(0, eq);
    std::string rest = setting.substr(eq + 1);
    double at = 0.0;
    // Searched only behind the '=', so an '@' in a parameter name does no harm.
    if (auto atSign = rest.find('@'); atSign != std::string::npos)
    {
        at = parseNumber(rest.substr(atSign + 1), "--param time");
        if (at < 0 || at > kLongestRenderSeconds)
            throw UsageError("--param time must be 0..3600");
        rest = rest.substr(0, atSign);
    }
    const double value = parseNumber(rest, "--param value");
    // Name and decimal id are matched in the same pass. The loop doesn't stop at a match, so if
    // several parameters share a name, the last one listed is used.
    const ParamInfo* found = nullptr;
    for (const auto& p : params)
        if (p.name == key || std::to_string(p.id) == key)
            found = &p;
    // Hexadecimal is tried only after the exact match failed, so a parameter whose name is itself
    // "0x10" is still found by name. With this, "0x1F" finds id 31. The length test keeps a bare
    // "0x" away from stoul.
    if (!found && key.size() > 2 && key.rfind("0x", 0) == 0)
    {
        const unsigned long id = std::stoul(key, nullptr, 16);
        for (const auto& p : params)
            if (p.id == id)
                found = &p;
    }
    if (!found)
        throw UsageError("the plug-in has no parameter '" + key + "'");
    TimedEvent t;
    t.seconds = at;
    t.event.kind = InputEvent::Kind::ParamValue;
    t.event.paramId = found->id;
    t.event.value = value;
    return t;
}

// "dir/take.wav" with port 2 gives "dir/take-port2.wav". The name is built once to open the file
// and again to report it, so both calls must pass the same port index.
std::string portFileName(const std::string& out, size_t port)
{
    std::filesystem::path p(out);
    return (p.parent_path() /
            (p.stem().string() + "-port" + std::to_string(port) + p.extension().string()))
        .string();
}

// %g drops trailing zeros and keeps six significant digits: 2.5 stays "2.5", and even the highest
// --rate, 768000, prints without an exponent. renderCommand uses it for sample rates too.
std::string secondsText(double seconds)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

// Opens the WAV file of every port the render writes (the main one, or all of them), refusing a
// render longer than a WAV file holds before any audio is made.
std::vector<std::unique_ptr<WavWriter>>
openOutputFiles(const RenderArgs& r, const std::vector<AudioPortInfo>& outputs, size_t mainPort)
{
    // Relies on options.seconds, so the length of the render must be settled before this function
    // is called.
    const uint64_t frames = renderFrames(r.options);
    const auto rate = uint32_t(std::lround(r.options.sampleRate));
    // One slot for every output port, left null where nothing is written. Callers index it by port
    // number and must test each slot, including the main port's, which is null for a discarded
    // output.
    std::vector<std::unique_ptr<WavWriter>> files(outputs.size());
    // Nothing written is kept: encoding the render for the device would only add the host's
    // own work to a timed render.
    if (r.out == kDiscardedOutput)
        return files;
    for (size_t p = 0; p < outputs.size(); ++p)
    {
        if (p != mainPort && !r.allOutputs)
            continue;
        const auto channels = uint16_t(outputs[p].channelCount);
        // The limit depends on the channel count, so each written port is tested on its own,
        // before its file is created.
        if (frames > WavWriter::maxFrames(channels))
            throw HostError(secondsText(r.options.seconds) + " s at " + std::to_string(rate) +
                            " Hz is too long for a WAV file of " + std::to_string(channels) +
                            " channels (output port " + std::to_string(p) + ")");
        files[p] = std::make_unique<WavWriter>(p == mainPort ? r.out : portFileName(r.out, p), rate,
                                               channels);
    }
    return files;
}

// Runs a whole render. The order matters: arguments and score are checked before the plug-in is
// loaded, the length is fixed before the files are opened, state and process mode are set before
// activation, and the files are committed only after the render and any state saving have gone
// through without an exception.
int renderCommand(const std::vector<std::string>& args)
{
    RenderArgs r = parseRenderArgs(args);
    // Stays empty without --notes or --midi; the render then has just the --param events, if there
    // are any.
    std::vector<TimedEvent> timeline;
    if (!r.notes.empty())
        timeline = readScoreFile(r.notes);
    else if (!r.midi.empty())
        timeline = readMidiFile(r.midi);
    // Without --seconds the score sets the length, so one that runs past the longest render is
    // refused here, before any plug-in work; --seconds renders its start instead.
    if (!r.secondsGiven && timelineEnd(timeline) > kLongestRenderSeconds)
        throw HostError((r.notes.empty() ? r.midi : r.notes) + " runs to " +
                        secondsText(timelineEnd(timeline)) +
                        " s, past the longest render of 3600 s (--seconds renders its start)");

    // Declared before instance, so on every way out, exceptions included, instance is destroyed
    // first.
    auto module = openPluginModule(r.plugin);
    auto instance = module->create(r.classId);
    const auto params = instance->params();
    for (const auto& setting : r.params)
        timeline.push_back(parseParamSetting(setting, params));
    // The --param events were appended behind the score whatever their times, so the timeline has
    // to be sorted again before it is rendered.
    sortTimeline(timeline);
    // Worked out after the --param events have joined, so a late setting can lengthen the render.
    // A timeline that ends at 10 s gives 11 s; one that ends at 3599.5 s is held to 3600.
    if (!r.secondsGiven)
        r.options.seconds = std::min(timelineEnd(timeline) + 1.0, kLongestRenderSeconds);
    // Has to wait for the final length, which may come from the score. A negative steadyFrom means
    // that no steady figure was asked for, and it passes this test.
    if (r.options.steadyFrom >= r.options.seconds)
        throw UsageError("--steady-from " + secondsText(r.options.steadyFrom) +
                         " is not before the render's end at " + secondsText(r.options.seconds) +
                         " s");

    const auto outputs = instance->audioOutputs();
    if (outputs.empty())
        throw HostError("plug-in has no audio output port");
    // The first port flagged as main wins; if none is flagged, port 0 serves as the main one.
    size_t mainPort = 0;
    for (size_t i = 0; i < outputs.size(); ++i)
        if (outputs[i].isMain)
        {
            mainPort = i;
            break;
        }
    // Opened before the state is loaded, so an overlong render fails without waiting for that
    // work.
    auto files = openOutputFiles(r, outputs, mainPort);

    if (!r.stateIn.empty())
    {
        instance->loadState(readBytes(r.stateIn));
        // Done before activate, so that the render starts from the loaded state.
        if (r.stateWait > 0)
            instance->awaitStateLoad(r.stateWait);
    }
    // Comes before activate because VST3 takes its process mode in the setup made ahead of
    // activation.
    instance->setOffline(r.offline);
    instance->activate(r.options.sampleRate, r.options.blockSize);
    // The callback gets each block as it is rendered and hands every open file its own port. files
    // and block.ports share the port index, and null slots are skipped.
    const RenderResult result = render(*instance, timeline, r.options,
                                       [&](const OutputBuffers& block, uint32_t frames)
                                       {
                                           for (size_t p = 0; p < files.size(); ++p)
                                               if (files[p])
                                                   files[p]->write(block.ports[p].data(), frames);
                                       });
    // Measured here, before saveState builds its byte buffer, which would otherwise count towards
    // the figure. It is printed further down, after the lines about written files.
    const std::string memory = r.memory ? memoryLine() : std::string();
    if (!r.stateOut.empty())
        writeBytes(r.stateOut, instance->saveState());
    instance->deactivate();

    // The main file goes first: if its commit throws, none of the others is committed.
    if (files[mainPort])
        files[mainPort]->commit();
    for (size_t p = 0; p < files.size(); ++p)
        if (files[p] && p != mainPort)
            files[p]->commit();
    // Uses the frames really rendered: 96000 frames at 48000 Hz give " (2 s at 48000 Hz)".
    const std::string length = " (" + secondsText(double(result.frames) / r.options.sampleRate) +
                               " s at " + secondsText(r.options.sampleRate) + " Hz)\n";
    // Printed after all commits, so an exception in any of them leaves no "wrote" line behind. The
    // line appears for a discarded output as well.
    writeHostOutput("wrote " + r.out + length);
    for (size_t p = 0; p < files.size(); ++p)
        if (files[p] && p != mainPort)
            writeHostOutput("wrote " + portFileName(r.out, p) + length);
    if (!r.stateOut.empty())
        writeHostOutput("wrote " + r.stateOut + "\n");

    if (r.timing)
    {
        // Half a second of work for 10 s of audio is a real-time factor of 0.05. A worst block of
        // 2 ms for 256 frames at 48000 Hz, which last 5.333 ms, took 37.5% of its duration.
        const double audioSeconds = double(result.frames) / r.options.sampleRate;
        const double worstBudget = double(result.worstBlockFrames) / r.options.sampleRate;
        char line[256];
        // Both ratios are guarded because --seconds 0 is allowed and could leave nothing to divide
        // by; they then print as 0.
        std::snprintf(
            line, sizeof line,
            "timing: real-time factor %.5f (%.3f s of render for %.3f s of audio), worst block "
            "%.3f ms for %u frames (%.1f%% of its duration)\n",
            audioSeconds > 0 ? result.renderSeconds / audioSeconds : 0.0, result.renderSeconds,
            audioSeconds, result.worstBlockSeconds * 1e3, result.worstBlockFrames,
            worstBudget > 0 ? 100.0 * result.worstBlockSeconds / worstBudget : 0.0);
        writeHostOutput(line);
    }
    if (r.memory)
        writeHostOutput(memory);
    if (r.options.steadyFrom >= 0)
    {
        // One line the benchmark scripts parse: the figure first, then the part it covers.
        char line[160];
        // The end frame is exclusive: a start of 48000 and a count of 96000 print as "48000 to
        // 144000". The casts match %llu, since the type behind a 64-bit integer differs between
        // platforms.
        std::snprintf(
            line, sizeof line,
            "steady: %.6f s of processor time for frames %llu to %llu (%.3f s of audio)\n",
            result.steadyProcessorSeconds, static_cast<unsigned long long>(result.steadyStartFrame),
            static_cast<unsigned long long>(result.steadyStartFrame + result.steadyFrames),
            double(result.steadyFrames) / r.options.sampleRate);
        writeHostOutput(line);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    // --verbose may stand anywhere, even before the command. It is taken out first because the
    // dispatch below counts arguments and parseRenderArgs would refuse it as unknown. Only its
    // first occurrence is removed.
    const auto verbose = std::find(args.begin(), args.end(), "--verbose");
    // Evaluated before the erase, which invalidates the iterator.
    const bool detailedLog = verbose != args.end() || console::detailedLogRequested();
    if (verbose != args.end())
        args.erase(verbose);
    // Set ahead of the commands, so it already applies to messages that a plug-in logs while it is
    // being loaded.
    console::showDetailedLog(detailedLog);
    try
    {
        // list takes exactly one path and render at least a plug-in; with any other count, both
        // end in the "unknown command" error below.
        if (args.size() == 2 && args[0] == "list")
            return listCommand(args[1]);
        if (args.size() >= 2 && args[0] == "render")
            return renderCommand({args.begin() + 1, args.end()});
        if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h"))
        {
            writeHostOutput(usageText);
            return 0;
        }
        throw UsageError("unknown command");
    }
    catch (const UsageError& e)
    {
        // This handler has to stay above the one for std::exception, from which UsageError
        // derives; otherwise the usage text and exit code 2 would be lost.
        std::cerr << "error: " << e.what() << "\n" << usageText;
        return 2;
    }
    catch (const HostError& e)
    {
        std::cerr << "error: " << e.what() << "\n";
        return 1;
    }
    catch (const std::exception& e)
    {
        // Catches the rest, such as a failed allocation or a library exception, so that these also
        // end as one error line instead of terminating the process.
        std::cerr << "error: " << e.what() << "\n";
        return 1;
    }
}
