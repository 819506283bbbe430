/*
 * Refuses XOR bundle encryption by throwing on each call, without looking at the file information
 * passed in.
 */
#include "Runtime/Encrypt/Bundle/XorEncryptionServices.h"

#include "Platform/Errors/Exceptions.h"

namespace Kelvane::Core::Encrypt::Bundle {

Packages::EncryptResult XorEncryptionServices::EncryptBundle(const Packages::BundleFileInfo&) const {
    throw NotSupportedException("XOR encryption is only supported in Zeltra Editor");
}

}  // namespace Kelvane::Core::Encrypt::Bundle
