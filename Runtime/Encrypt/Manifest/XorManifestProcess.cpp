/*
 * Answers each request to encrypt a manifest with XOR by raising NotSupportedException; the input
 * buffer is dropped unread.
 */
#include "Runtime/Encrypt/Manifest/XorManifestProcess.h"

#include "Platform/Errors/Exceptions.h"

namespace Kelvane::Core::Encrypt::Manifest {

std::vector<std::uint8_t> XorManifestProcess::Process(std::vector<std::uint8_t>) const {
    throw NotSupportedException("XOR manifest encryption is only supported in Zeltra Editor");
}

}  // namespace Kelvane::Core::Encrypt::Manifest
