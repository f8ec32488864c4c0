// The MTS-ESP client layer over a stand-in library loaded at run time, and without a library.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>

#include "mts-esp/MtsEspClient.h"

namespace
{
// The stand-in's scripting entry points, reached in the same loaded copy the layer uses.
struct Standin
{
    Standin()
    {
        handle = dlopen(MTS_STANDIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(handle, nullptr);
        registered = reinterpret_cast<int (*)()>(dlsym(handle, "standin_registered"));
        setMaster = reinterpret_cast<void (*)(bool)>(dlsym(handle, "standin_set_master"));
        setMapSize = reinterpret_cast<void (*)(int)>(dlsym(handle, "standin_set_map_size"));
        setFrequency =
            reinterpret_cast<void (*)(int, int, double)>(dlsym(handle, "standin_set_frequency"));
    }
    void* handle{nullptr};
    int (*registered)(){nullptr};
    void (*setMaster)(bool){nullptr};
    void (*setMapSize)(int){nullptr};
    void (*setFrequency)(int, int, double){nullptr};
};

double equalTemperament(int key)
{
    return 440.0 * std::exp2((key - 69) / 12.0);
}
} // namespace

TEST(MtsEspClient, MissingLibraryGivesNullHandleAndEqualTemperament)
{
    auto kit = mts_esp::clientKitForLibrary("/nonexistent/libMTS.so");
    auto* client = kit->registerClient();
    EXPECT_EQ(client, nullptr);
    EXPECT_FALSE(kit->hasMaster(client));
    EXPECT_EQ(kit->retuningInSemitones(client, 60, 0), 0.0);
    EXPECT_LT(kit->mapSize(client), 0);
    kit->deregisterClient(client);
}

TEST(MtsEspClient, StandinSourceAnswersThroughTheLoadedLibrary)
{
    Standin standin;
    ASSERT_NE(standin.registered, nullptr);
    auto kit = mts_esp::clientKitForLibrary(MTS_STANDIN_LIBRARY);
    auto* client = kit->registerClient();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(standin.registered(), 1);

    EXPECT_FALSE(kit->hasMaster(client));
    standin.setMaster(true);
    EXPECT_TRUE(kit->hasMaster(client));

    // Key 60 a quarter tone sharp; key 127 a semitone flat; channel 3 has its own table.
    standin.setFrequency(0, 60, equalTemperament(60) * std::exp2(0.5 / 12.0));
    standin.setFrequency(0, 127, equalTemperament(126));
    standin.setFrequency(3, 60, equalTemperament(62));
    EXPECT_NEAR(kit->retuningInSemitones(client, 60, 0), 0.5, 1e-9);
    EXPECT_NEAR(kit->retuningInSemitones(client, 60, 3), 2.0, 1e-9);
    EXPECT_NEAR(kit->retuningInSemitones(client, 61, 0), 0.0, 1e-9);
    // Keys beyond the source's 128 are asked as its last (or first) key.
    EXPECT_NEAR(kit->retuningInSemitones(client, 300, 0), -1.0, 1e-9);
    EXPECT_NEAR(kit->retuningInSemitones(client, -5, 0), 0.0, 1e-9);
    // A broken frequency is no retuning rather than a non-finite pitch.
    standin.setFrequency(0, 10, 0.0);
    EXPECT_EQ(kit->retuningInSemitones(client, 10, 0), 0.0);

    standin.setMapSize(7);
    EXPECT_EQ(kit->mapSize(client), 7);

    kit->deregisterClient(client);
    EXPECT_EQ(standin.registered(), 0);
    standin.setMaster(false);
}
