#pragma once
/* What the C-compiled translation unit reports about its view of the ABI. */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes sizeof of every struct of CLAP_TEST_ABI_TYPES, in list order, into out (at most
   capacity entries); returns the number of structs in the list. */
size_t clap_abi_c_sizes(size_t* out, size_t capacity);

/* Constants as the C compiler sees them. */
const char* clap_abi_c_params_id(void);
const char* clap_abi_c_factory_id(void);
unsigned clap_abi_c_version_revision(void);
int clap_abi_c_version_compatible(unsigned major, unsigned minor, unsigned revision);

#ifdef __cplusplus
}
#endif
