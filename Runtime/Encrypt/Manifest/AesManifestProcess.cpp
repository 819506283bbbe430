/*
 * Refuses AES manifest encryption by throwing on each call, whatever the input, even an empty one.
 */
#include "Runtime/Encrypt/Manifest/AesManifestProcess.h"

#include "Platform/Errors/Exceptions.h"

namespace Kelvane::Core::Encrypt::Manifest {

std::vector<std::uint8_t> AesManifestProcess::Process(std::vector<std::uint8_t>) const {
    throw NotSupportedException("AES manifest encryption is only supported in Zeltra Editor");
}

}  // namespace Kelvane::Core::Encrypt::Manifest
