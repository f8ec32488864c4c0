// The ABI headers through the C++ compiler, checked against the C compiler's view and
// against the values real hosts and plug-ins use.

#include <clap/clap.h>

#include "abi_c.h"
#include "clap_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

// Expands the same type list in both languages and compares the sizes position by position, so a
// struct whose size differs between C and C++ shows up at its index in the list. It uses no fixed
// numbers, so it also has meaning where the layout header's assertions are compiled out.
TEST(ClapAbi, CAndCppAgreeOnEverySize)
{
    std::vector<size_t> cxx;
#define CLAP_TEST_PUSH_SIZE(type) cxx.push_back(sizeof(type));
    CLAP_TEST_ABI_TYPES(CLAP_TEST_PUSH_SIZE)
#undef CLAP_TEST_PUSH_SIZE
    std::vector<size_t> c(cxx.size() + 1, 0);
    // The buffer has one slot more than C++ counted, so a list of the expected length fits with
    // room left. A differing count ends the test here, before the contents are compared.
    ASSERT_EQ(clap_abi_c_sizes(c.data(), c.size()), cxx.size());
    // Drops the spare slot; with it the two vectors would differ in length and could not compare
    // equal.
    c.resize(cxx.size());
    EXPECT_EQ(c, cxx);
}

TEST(ClapAbi, VersionAndCompatibility)
{
    EXPECT_EQ(CLAP_VERSION.major, 1u);
    EXPECT_EQ(CLAP_VERSION.minor, 2u);
    EXPECT_EQ(CLAP_VERSION.revision, 10u);
    EXPECT_EQ(clap_abi_c_version_revision(), 10u);
    EXPECT_TRUE(clap_version_is_compatible(clap_version_t{1, 0, 0}));
    // Only the major number is tested, against a minimum of 1, so 2.0.0 passes like 1.0.0, while
    // 0.1.27 fails whatever its minor and revision are.
    EXPECT_TRUE(clap_version_is_compatible(clap_version_t{2, 0, 0}));
    EXPECT_FALSE(clap_version_is_compatible(clap_version_t{0, 1, 27}));
    EXPECT_EQ(clap_abi_c_version_compatible(0, 1, 27), 0);
    EXPECT_EQ(clap_abi_c_version_compatible(1, 2, 10), 1);
    // Evaluated while compiling, so a wrong macro stops the build. At 1.2.10, LT(1, 2, 11) is
    // decided by its last clause, 10 < 11, and GE(1, 2, 10) is the negation of 10 < 10.
    static_assert(CLAP_VERSION_GE(1, 2, 10) && CLAP_VERSION_LT(1, 2, 11) &&
                      CLAP_VERSION_EQ(1, 2, 10),
                  "version macros");
}

TEST(ClapAbi, IdentifierStrings)
{
    const std::pair<const char*, const char*> ids[] = {
        {CLAP_PLUGIN_FACTORY_ID, "clap.plugin-factory"},
        {CLAP_EXT_AUDIO_PORTS, "clap.audio-ports"},
        {CLAP_EXT_NOTE_PORTS, "clap.note-ports"},
        {CLAP_EXT_PARAMS, "clap.params"},
        {CLAP_EXT_STATE, "clap.state"},
        {CLAP_EXT_GUI, "clap.gui"},
        {CLAP_EXT_CONTEXT_MENU, "clap.context-menu/1"},
        {CLAP_EXT_CONTEXT_MENU_COMPAT, "clap.context-menu.draft/0"},
        {CLAP_EXT_THREAD_CHECK, "clap.thread-check"},
        {CLAP_EXT_LATENCY, "clap.latency"},
        {CLAP_EXT_TAIL, "clap.tail"},
        {CLAP_EXT_RENDER, "clap.render"},
        {CLAP_EXT_LOG, "clap.log"},
        {CLAP_EXT_TIMER_SUPPORT, "clap.timer-support"},
        {CLAP_EXT_POSIX_FD_SUPPORT, "clap.posix-fd-support"},
        {CLAP_PLUGIN_FACTORY_INFO_AUV2, "clap.plugin-factory-info-as-auv2.draft0"},
        {CLAP_PLUGIN_FACTORY_INFO_VST3, "clap.plugin-factory-info-as-vst3/0"},
        {CLAP_PLUGIN_MIDI_CONTROLLERS_AS_VST3, "clap.plugin-midi-controllers-as-vst3/0"},
        {CLAP_WRAPPER_HOST_INFORMATION, "clap-wrapper.host-information/0"},
        {CLAP_PORT_MONO, "mono"},
        {CLAP_PORT_STEREO, "stereo"},
        {CLAP_WINDOW_API_X11, "x11"},
        {CLAP_WINDOW_API_WIN32, "win32"},
        {CLAP_WINDOW_API_COCOA, "cocoa"},
        {CLAP_WINDOW_API_WAYLAND, "wayland"},
        {CLAP_PLUGIN_FEATURE_INSTRUMENT, "instrument"},
        {CLAP_PLUGIN_FEATURE_SYNTHESIZER, "synthesizer"},
        {CLAP_PLUGIN_FEATURE_SAMPLER, "sampler"},
        {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, "audio-effect"},
        {CLAP_PLUGIN_FEATURE_DEESSER, "de-esser"},
    };
    // Compares characters, not addresses, since equal literals need not share an address.
    for (const auto& [actual, expected] : ids)
        EXPECT_STREQ(actual, expected);
    EXPECT_STREQ(clap_abi_c_params_id(), "clap.params");
    EXPECT_STREQ(clap_abi_c_factory_id(), "clap.plugin-factory");
}

TEST(ClapAbi, EnumValues)
{
    // Event types are a closed numbering shared by every host.
    EXPECT_EQ(CLAP_EVENT_NOTE_ON, 0);
    EXPECT_EQ(CLAP_EVENT_NOTE_END, 3);
    EXPECT_EQ(CLAP_EVENT_PARAM_VALUE, 5);
    EXPECT_EQ(CLAP_EVENT_PARAM_GESTURE_END, 8);
    EXPECT_EQ(CLAP_EVENT_TRANSPORT, 9);
    EXPECT_EQ(CLAP_EVENT_MIDI, 10);
    EXPECT_EQ(CLAP_EVENT_MIDI2, 12);
    EXPECT_EQ(CLAP_CORE_EVENT_SPACE_ID, 0);
    EXPECT_EQ(CLAP_NOTE_EXPRESSION_PRESSURE, 6);

    // The process call returns these as a plain int32_t, so host and plug-in agree only if the
    // numbers do.
    EXPECT_EQ(CLAP_PROCESS_ERROR, 0);
    EXPECT_EQ(CLAP_PROCESS_CONTINUE, 1);
    EXPECT_EQ(CLAP_PROCESS_CONTINUE_IF_NOT_QUIET, 2);
    EXPECT_EQ(CLAP_PROCESS_TAIL, 3);
    EXPECT_EQ(CLAP_PROCESS_SLEEP, 4);
    EXPECT_EQ(CLAP_RENDER_REALTIME, 0);
    EXPECT_EQ(CLAP_RENDER_OFFLINE, 1);

    // The four flags together fill the low four bits, 1 + 2 + 4 + 8 = 15, and the playing flag
    // takes the next bit, 16.
    EXPECT_EQ(CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE |
                  CLAP_TRANSPORT_HAS_SECONDS_TIMELINE | CLAP_TRANSPORT_HAS_TIME_SIGNATURE,
              15);
    EXPECT_EQ(CLAP_TRANSPORT_IS_PLAYING, 16);
    EXPECT_EQ(CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL, 128);

    EXPECT_EQ(CLAP_PARAM_IS_STEPPED, 1);
    EXPECT_EQ(CLAP_PARAM_IS_AUTOMATABLE, 32);
    EXPECT_EQ(CLAP_PARAM_IS_MODULATABLE, 1 << 10);
    EXPECT_EQ(CLAP_PARAM_IS_ENUM, 1 << 16);
    EXPECT_EQ(CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_TEXT | CLAP_PARAM_RESCAN_INFO, 7);
    // A bit of its own, not the union of the three flags above, which is 7.
    EXPECT_EQ(CLAP_PARAM_RESCAN_ALL, 8);

    EXPECT_EQ(CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI | CLAP_NOTE_DIALECT_MIDI_MPE, 7);
    EXPECT_EQ(CLAP_NOTE_DIALECT_MIDI2, 8);
    EXPECT_EQ(CLAP_AUDIO_PORT_IS_MAIN, 1);
    EXPECT_EQ(CLAP_INVALID_ID, 0xFFFFFFFFu);
    EXPECT_EQ(CLAP_NAME_SIZE, 256);
    EXPECT_EQ(CLAP_PATH_SIZE, 1024);
    // The shift is done in 64 bits because 2147483648 does not fit a 32-bit signed int. One and a
    // half beats are stored as 3221225472.
    EXPECT_EQ(CLAP_BEATTIME_FACTOR, int64_t{1} << 31);
    EXPECT_EQ(CLAP_LOG_PLUGIN_MISBEHAVING, 6);
    EXPECT_EQ(CLAP_CONTEXT_MENU_TARGET_KIND_PARAM, 1);
    EXPECT_EQ(CLAP_CONTEXT_MENU_ITEM_TITLE, 5);
    EXPECT_EQ(CLAP_POSIX_FD_ERROR, 4);
}

} // namespace
