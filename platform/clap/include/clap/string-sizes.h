#pragma once
/* Capacities of the fixed character arrays in ABI structs, terminating zero included. */

enum
{
    CLAP_NAME_SIZE = 256,  /* display names */
    CLAP_PATH_SIZE = 1024, /* module paths and file paths */
};
