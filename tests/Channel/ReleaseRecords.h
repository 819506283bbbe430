#pragma once
// Release records for tests: signed by keys the test makes, with any field set as an attack needs.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Runtime/CodeSignature.h"
#include "Runtime/Release/ReleaseKeys.h"
#include "Runtime/Release/ReleaseRecord.h"

namespace ChannelTest {

namespace Release = Kelvane::Core::Release;
using Kelvane::Core::CodeSignature;

struct TestKey {
    CodeSignature::KeyPair pair = CodeSignature::GenerateKeyPair();
    std::string Id() const { return Release::KeyIdOf(pair.publicKeyBase64); }
    Release::TrustedKey Trusted() const { return {Id(), pair.publicKeyBase64}; }
};

inline std::span<const std::uint8_t> BytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The record signed by `key` (its key id set to the key's).
inline std::string SignedBy(Release::ReleaseRecord record, const std::string& privateKeyPem) {
    record.keyId = Release::KeyIdOf(CodeSignature::PublicKeyOf(privateKeyPem));
    record.signature = CodeSignature::Sign(BytesOf(Release::ReleaseRecordCodec::SignedText(record)), privateKeyPem);
    return Release::ReleaseRecordCodec::Encode(record);
}

inline std::vector<std::uint8_t> ToBytes(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace ChannelTest
