#pragma once
// The publisher's steps behind kelvane-pack's commands, callable one after another: `kelvane-pack game` runs them
// for a whole game project. Each raises CommandError for bad input and prints its one line of result.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Interpreter/AssemblyImage.h"

namespace Kelvane::Pack {

struct ProtectOptions {
    std::filesystem::path constants;
    std::filesystem::path staticKey;
    std::filesystem::path dynamicKey;
    std::filesystem::path output;
};
void RunProtect(const ProtectOptions& options);

struct AssemblyOptions {
    std::filesystem::path source;
    std::string name;
    std::filesystem::path output;
};
// The image written, for a caller that checks what it declares.
Interpreter::AssemblyImage RunAssembly(const AssemblyOptions& options);

struct SignOptions {
    std::filesystem::path key;
    std::filesystem::path input;
    std::filesystem::path output;
};
void RunSign(const SignOptions& options);

struct MetadataOptions {
    std::filesystem::path output;
    std::vector<std::string> modules;  // empty: every native module
};
void RunMetadata(const MetadataOptions& options);

struct AotListOptions {
    std::filesystem::path output;
    std::vector<std::string> locations;
};
void RunAotList(const AotListOptions& options);

struct BuildCommandOptions {
    std::string source;
    std::string out;
    std::string version;
    std::string package = "main";
    std::string platform = DefaultPlatform();
    std::string scheme;
    std::string config;
    std::string builtin;
    bool rollback = false;  // allow a version older than the published one
    // The release key that signs the release record (PEM); `unsigned_` publishes none instead (one is required).
    std::string releaseKey;
    bool unsigned_ = false;
    std::optional<std::uint64_t> sequence;
    double expiresInDays = 14;
    // A public key file to announce for later releases; key ids to revoke.
    std::string announceKey;
    std::vector<std::string> revokeKeys;
    // The manifest format: 2 (chunked, compressed bundles) or 1 (whole bundles, for older launchers).
    int format = 2;

    // The folder a launcher on this host asks for (StandaloneLinux64 on Linux).
    static std::string DefaultPlatform();
};
void RunBuild(const BuildCommandOptions& options);

}  // namespace Kelvane::Pack
