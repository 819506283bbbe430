/*
 * Refuses every bundle encryption request by throwing, so callers never receive an EncryptResult
 * and the file info is ignored.
 */
#include "Runtime/Encrypt/Bundle/AesEncryptionServices.h"

#include "Platform/Errors/Exceptions.h"

namespace Kelvane::Core::Encrypt::Bundle {

Packages::EncryptResult AesEncryptionServices::EncryptBundle(const Packages::BundleFileInfo&) const {
    throw NotSupportedException("AES encryption is only supported in Zeltra Editor");
}

}  // namespace Kelvane::Core::Encrypt::Bundle
