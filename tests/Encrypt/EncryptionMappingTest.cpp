// The scheme registry: every option value selects a scheme, always the same objects.

#include <gtest/gtest.h>

#include "EncryptTestSupport.h"
#include "Runtime/Encrypt/Bundle/SchemeBundle.h"
#include "Runtime/Encrypt/EncryptionMapping.h"

namespace EncryptTest {
namespace {

using namespace Kelvane::Core::Encrypt;

// Looks schemes up in EncryptionMapping by option value and checks which concrete class comes back
// and that repeated lookups give equal pointers. The last test bypasses the registry and compares
// the configuration a ChaCha20Bundle hands out with the loaded singleton. The fixture writes the
// key files before each test body, so that singleton comes from the temporary resources root.
class EncryptionMappingTest : public ResourcesFixture {};

TEST_F(EncryptionMappingTest, AnOptionThatNamesNoSchemeSelectsXor) {
    const auto xorScheme = EncryptionMapping::GetBundleConfig(EncryptionOption::Xor);
    ASSERT_NE(std::dynamic_pointer_cast<Bundle::XorBundle>(xorScheme), nullptr);
    // The scheme values run from 1 to 3, so 0 and 4 sit just outside and -1 covers a negative.
    // Each has to give the same pointer as Xor, not a second XorBundle.
    for (const int value : {0, 4, -1}) {
        EXPECT_EQ(EncryptionMapping::GetBundleConfig(static_cast<EncryptionOption>(value)), xorScheme) << value;
    }
}

TEST_F(EncryptionMappingTest, EveryLookupGivesTheSameSchemeAndServices) {
    const auto aes = EncryptionMapping::GetBundleConfig(EncryptionOption::Aes);
    ASSERT_NE(std::dynamic_pointer_cast<Bundle::AesBundle>(aes), nullptr);
    EXPECT_EQ(EncryptionMapping::GetBundleConfig(EncryptionOption::Aes), aes);

    const auto decryption = aes->Decryption();
    EXPECT_NE(std::dynamic_pointer_cast<Bundle::AesDecryptionServices>(decryption), nullptr);
    // Goes through a new lookup, so both the registry and the scheme must hand out shared objects
    // for this to hold.
    EXPECT_EQ(EncryptionMapping::GetBundleConfig(EncryptionOption::Aes)->Decryption(), decryption);
    EXPECT_EQ(aes->Encryption(), aes->Encryption());
    EXPECT_EQ(aes->WebDecryption(), aes->WebDecryption());

    const auto manifest = aes->ManifestEncryptionConfig();
    EXPECT_EQ(aes->ManifestEncryptionConfig(), manifest);
    EXPECT_NE(std::dynamic_pointer_cast<Manifest::AesManifestRestore>(manifest->Decryption()), nullptr);
    EXPECT_EQ(manifest->Decryption(), manifest->Decryption());
    EXPECT_EQ(manifest->Encryption(), manifest->Encryption());
}

TEST_F(EncryptionMappingTest, ConfigAssetsAreTheSchemesKeyConfiguration) {
    Bundle::ChaCha20Bundle scheme;
    const auto config = Config::ChaCha20Config::Instance();
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(scheme.ManifestConfigAsset(), config);
    EXPECT_EQ(scheme.BundleConfigAsset(), config);
    EXPECT_EQ(config->key, _keys.chaChaKey);
    EXPECT_EQ(config->nonce, _keys.chaChaNonce);
}

}  // namespace
}  // namespace EncryptTest
