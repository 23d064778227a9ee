// libcrypto loaded at the first call of one of its functions: what the program asks of the loader
// (tests only; the functions themselves are defined under libcrypto's own names).
#pragma once

#include <string>

namespace vesk_platform_crypto {

// Whether libcrypto was loaded through the stand-ins (false while untried).
bool crypto_library_loaded();

// Tests only: the file to open instead of libcrypto's; false once the library was loaded or tried.
bool use_crypto_library_file_for_tests(std::string file);

}  // namespace vesk_platform_crypto
