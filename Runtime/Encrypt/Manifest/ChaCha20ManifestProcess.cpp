/*
 * Refuses every manifest encryption request by throwing, without looking at the bytes or at the
 * configuration it holds.
 */
#include "Runtime/Encrypt/Manifest/ChaCha20ManifestProcess.h"

#include "Platform/Errors/Exceptions.h"

namespace Kelvane::Core::Encrypt::Manifest {

std::vector<std::uint8_t> ChaCha20ManifestProcess::Process(std::vector<std::uint8_t>) const {
    throw NotSupportedException("ChaCha20 manifest encryption is only supported in Zeltra Editor");
}

}  // namespace Kelvane::Core::Encrypt::Manifest
