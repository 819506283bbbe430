/*
 * Exercises the two key slots, static and dynamic, through which the rest of the program reaches
 * its EncryptionMachine. The slots are state shared by the whole process, so the fixture empties
 * them before and after each test and no test depends on what another installed. Get reports an
 * empty slot with null, while Require throws, and Install replaces whatever the slot held.
 */
#include "Platform/Shadrel/EncryptorSlots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Platform/Errors/Exceptions.h"
#include "tests/Shadrel/Hex.h"

namespace {

using namespace ShadrelTest;
using Kelvane::Shadrel::EncryptionMachine;
using Kelvane::Shadrel::KeyScope;
namespace EncryptorSlots = Kelvane::Shadrel::EncryptorSlots;

class EncryptorSlotsTest : public testing::Test {
protected:
    void SetUp() override { EncryptorSlots::Reset(); }
    void TearDown() override { EncryptorSlots::Reset(); }
};

TEST_F(EncryptorSlotsTest, AnEmptySlotIsAClearError) {
    for (const auto& [scope, name] : {std::pair{KeyScope::Static, "static"}, std::pair{KeyScope::Dynamic, "dynamic"}}) {
        EXPECT_EQ(EncryptorSlots::Get(scope), nullptr);
        try {
            (void)EncryptorSlots::Require(scope);
            ADD_FAILURE() << name << " slot gave a machine";
        } catch (const Kelvane::InvalidOperationException& error) {
            EXPECT_NE(std::string(error.what()).find(std::string("No ") + name + " key is installed"),
                      std::string::npos)
                << error.what();
        }
    }
}

TEST_F(EncryptorSlotsTest, SlotsAreSeparateAndALaterInstallationReplaces) {
    const auto first = std::make_shared<const EncryptionMachine>(BytesOf("first"));
    const auto second = std::make_shared<const EncryptionMachine>(BytesOf("second"));
    EncryptorSlots::Install(KeyScope::Static, first);
    // Comparing shared pointers compares addresses, so the slot must hand back the very machine
    // installed and not an equal copy.
    EXPECT_EQ(EncryptorSlots::Require(KeyScope::Static), first);
    EXPECT_EQ(EncryptorSlots::Get(KeyScope::Dynamic), nullptr);
    EncryptorSlots::Install(KeyScope::Static, second);
    EXPECT_EQ(EncryptorSlots::Require(KeyScope::Static), second);
    EXPECT_THROW(EncryptorSlots::Install(KeyScope::Dynamic, nullptr), Kelvane::ArgumentNullException);
    // The refused null must leave the slot as it was.
    EXPECT_EQ(EncryptorSlots::Get(KeyScope::Dynamic), nullptr);
}

TEST_F(EncryptorSlotsTest, ReadersOnOtherThreadsDecryptWhileTheMainThreadReplaces) {
    const Bytes key = BytesOf("shared key");
    // Protected by a temporary machine: any machine with the same key can decrypt it, provided the
    // salt, 9, is given again.
    const auto protectedValue = EncryptionMachine(key).EncryptInt32(1234, 9);
    EncryptorSlots::Install(KeyScope::Dynamic, std::make_shared<const EncryptionMachine>(key));
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                // The local shared pointer keeps this machine alive through the decryption, even
                // if the main thread replaces it in the slot meanwhile.
                const auto machine = EncryptorSlots::Require(KeyScope::Dynamic);
                if (machine->DecryptInt32(protectedValue, 9) != 1234) ++wrong;
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        // Every replacement has the same key, so a reader must get 1234 whichever machine it
        // happens to see.
        EncryptorSlots::Install(KeyScope::Dynamic, std::make_shared<const EncryptionMachine>(key));
    }
    // Must come before the joins, since the readers loop until they see it.
    stop = true;
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
