/*
 * Refuses every bundle encryption request by throwing before any file is looked at, so no
 * EncryptResult is ever produced.
 */
#include "Runtime/Encrypt/Bundle/ChaCha20EncryptionServices.h"

#include "Platform/Errors/Exceptions.h"

namespace Kelvane::Core::Encrypt::Bundle {

Packages::EncryptResult ChaCha20EncryptionServices::EncryptBundle(const Packages::BundleFileInfo&) const {
    throw NotSupportedException("ChaCha20 encryption is only supported in Zeltra Editor");
}

}  // namespace Kelvane::Core::Encrypt::Bundle
