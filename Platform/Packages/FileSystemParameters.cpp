#include "Platform/Packages/FileSystemParameters.h"

#include "Platform/Errors/Exceptions.h"

namespace Kelvane::Packages {

namespace {

// Null both when the name is absent and when the stored type is not exactly T, so the getters
// handle one case.
template <class T>
const T* Typed(const std::map<std::string, std::any>& parameters, const char* name) {
    const auto found = parameters.find(name);
    return found == parameters.end() ? nullptr : std::any_cast<T>(&found->second);
}

// The types must match exactly, without conversions; an empty std::any has type void and is
// refused too.
template <class T>
void RequireType(const std::string& name, const std::any& value, const char* typeName) {
    if (value.type() != typeid(T))
        throw ArgumentException("The file system parameter \"" + name + "\" must be " + typeName + ".", "value");
}

}  // namespace

FileSystemParameters FileSystemParameters::CreateDefaultCacheFileSystemParameters(
    std::shared_ptr<const IRemoteServices> remote, std::shared_ptr<const IDecryptionServices> decryption,
    std::string root) {
    FileSystemParameters parameters;
    parameters.kind = FileSystemKind::Cache;
    parameters.remoteServices = std::move(remote);
    parameters.decryptionServices = std::move(decryption);
    parameters.rootDirectory = std::move(root);
    return parameters;
}

std::optional<FileSystemParameters> FileSystemParameters::CreateDefaultBuiltinFileSystemParameters(
    std::shared_ptr<const IDecryptionServices> decryption, std::string root) {
    FileSystemParameters parameters;
    parameters.kind = FileSystemKind::Builtin;
    parameters.decryptionServices = std::move(decryption);
    parameters.rootDirectory = std::move(root);
    return parameters;
}

void FileSystemParameters::AddParameter(const std::string& name, std::any value) {
    if (name == ManifestServices) {
        // Stored as a pointer to const whichever constness the caller holds.
        if (const auto* services = std::any_cast<std::shared_ptr<IManifestRestoreServices>>(&value))
            value = std::shared_ptr<const IManifestRestoreServices>(*services);
        RequireType<std::shared_ptr<const IManifestRestoreServices>>(
            name, value, "a std::shared_ptr<const IManifestRestoreServices>");
    } else if (name == InstallClearModeName) {
        if (const auto* number = std::any_cast<int>(&value)) value = static_cast<Packages::InstallClearMode>(*number);
        RequireType<Packages::InstallClearMode>(name, value, "an InstallClearMode");
    } else if (name == CopyBuiltinPackageManifest) {
        RequireType<bool>(name, value, "a bool");
    } else {
        throw ArgumentException("Unknown file system parameter \"" + name + "\".", "name");
    }
    parameters[name] = std::move(value);
}

std::shared_ptr<const IManifestRestoreServices> FileSystemParameters::ManifestRestoreServices() const {
    const auto* services = Typed<std::shared_ptr<const IManifestRestoreServices>>(parameters, ManifestServices);
    return services != nullptr ? *services : nullptr;
}

InstallClearMode FileSystemParameters::InstallClearMode() const {
    const auto* mode = Typed<Packages::InstallClearMode>(parameters, InstallClearModeName);
    return mode != nullptr ? *mode : InstallClearMode::ClearNothing;
}

bool FileSystemParameters::CopyBuiltinManifest() const {
    const auto* copy = Typed<bool>(parameters, CopyBuiltinPackageManifest);
    return copy != nullptr && *copy;
}

}  // namespace Kelvane::Packages
