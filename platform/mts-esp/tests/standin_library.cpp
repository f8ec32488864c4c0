// A stand-in for the MTS-ESP library: the entry points the client layer looks up, over a source
// the test scripts through the `standin_` functions.
#include <cmath>

namespace
{
// These last as long as the library stays loaded, so a test that changes them affects later tests
// in the same process.
int registered = 0;
bool master = false;
int mapSize = 12;
double table[128];
double channel3Table[128];
bool tablesReady = false;

// Fills both tables with equal temperament on first use: key 69 gives 440 Hz, key 81 gives 880 Hz.
void ready()
{
    // Without this guard a later query would overwrite the frequencies a test has scripted.
    if (tablesReady)
        return;
    for (int k = 0; k < 128; ++k)
        table[k] = channel3Table[k] = 440.0 * std::exp2((k - 69) / 12.0);
    tablesReady = true;
}
} // namespace

// C linkage keeps the names unmangled, so that dlsym finds them by their plain text.
extern "C"
{
    __attribute__((visibility("default"))) void MTS_RegisterClient()
    {
        ++registered;
    }
    __attribute__((visibility("default"))) void MTS_DeregisterClient()
    {
        --registered;
    }
    __attribute__((visibility("default"))) bool MTS_HasMaster()
    {
        return master;
    }
    __attribute__((visibility("default"))) const double* MTS_GetTuningTable()
    {
        ready();
        return table;
    }
    __attribute__((visibility("default"))) const double*
    MTS_GetMultiChannelTuningTable(char channel)
    {
        ready();
        return channel == 3 ? channel3Table : table;
    }
    __attribute__((visibility("default"))) bool MTS_UseMultiChannelTuning(char channel)
    {
        // Sends only channel 3 to its own table; for the others the client layer falls back to
        // `MTS_GetTuningTable`.
        return channel == 3;
    }
    __attribute__((visibility("default"))) int MTS_GetMapSize()
    {
        return mapSize;
    }

    // Scripting.
    __attribute__((visibility("default"))) int standin_registered()
    {
        return registered;
    }
    __attribute__((visibility("default"))) void standin_set_master(bool m)
    {
        master = m;
    }
    __attribute__((visibility("default"))) void standin_set_map_size(int n)
    {
        mapSize = n;
    }
    __attribute__((visibility("default"))) void standin_set_frequency(int channel, int key,
                                                                      double f)
    {
        // Must come before the write, or the first query would fill the tables over it. The key is
        // not checked and must be 0..127.
        ready();
        (channel == 3 ? channel3Table : table)[key] = f;
    }
}
