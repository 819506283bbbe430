// Decrypting one protected value against one bare ChaCha20 call of a 64-byte block (key set-up included, as in
// bench_crypto's BM_ChaCha20/OpenSSL/64). Goal: each decryption within 2x of the bare call.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Shadrel/EncryptionMachine.h"
#include "Platform/Shadrel/EncryptorSlots.h"

namespace {

using Kelvane::Shadrel::EncryptionMachine;
using Kelvane::Shadrel::KeyScope;

// Times a raw OpenSSL ChaCha20 call as the baseline, then the machine's decryption of an integer
// and of a string. Each function prepares its buffers or encrypted value before the timed loop, so
// the loop holds just the work being compared. The Shadrel cases pass the same Salt to encryption
// and decryption, and the slot case also pays for finding the machine on each turn.
const std::vector<std::uint8_t> Key(32, 0x5a);
constexpr std::uint64_t Salt = 0x1122334455667788ULL;

void ChaCha20OpenSsl(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const std::vector<std::uint8_t> input(size, 0x33);
    std::vector<std::uint8_t> output(size);
    const std::array<std::uint8_t, 16> iv{};
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                                  EVP_CIPHER_CTX_free);
    for (auto _ : state) {
        int written = 0;
        EVP_EncryptInit_ex(context.get(), EVP_chacha20(), nullptr, Key.data(), iv.data());
        EVP_EncryptUpdate(context.get(), output.data(), &written, input.data(), static_cast<int>(size));
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
}

void ShadrelDecryptInt32(benchmark::State& state) {
    const EncryptionMachine machine(Key);
    const auto protectedValue = machine.EncryptInt32(123456, Salt);
    for (auto _ : state) {
        benchmark::DoNotOptimize(machine.DecryptInt32(protectedValue, Salt));
    }
}

// The way game code reaches the machine: a read of the slot for every value.
void ShadrelDecryptInt32ThroughSlot(benchmark::State& state) {
    // Install has to precede the loop, because Require reads this slot on each turn. The value is
    // encrypted by a separate machine, which works because both are built from Key.
    Kelvane::Shadrel::EncryptorSlots::Install(KeyScope::Static, std::make_shared<const EncryptionMachine>(Key));
    const auto protectedValue = EncryptionMachine(Key).EncryptInt32(123456, Salt);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            Kelvane::Shadrel::EncryptorSlots::Require(KeyScope::Static)->DecryptInt32(protectedValue, Salt));
    }
}

void ShadrelDecryptString(benchmark::State& state) {
    const EncryptionMachine machine(Key);
    const auto protectedValue = machine.EncryptString(std::string(static_cast<std::size_t>(state.range(0)), 'k'), Salt);
    for (auto _ : state) {
        benchmark::DoNotOptimize(machine.DecryptString(protectedValue, Salt));
    }
}

}  // namespace

BENCHMARK(ChaCha20OpenSsl)->Name("BM_ChaCha20/OpenSSL")->Arg(64);
BENCHMARK(ShadrelDecryptInt32)->Name("BM_ShadrelDecryptInt32");
BENCHMARK(ShadrelDecryptInt32ThroughSlot)->Name("BM_ShadrelDecryptInt32/Slot");
// The argument becomes state.range(0), here a text of 32 characters.
BENCHMARK(ShadrelDecryptString)->Name("BM_ShadrelDecryptString")->Arg(32);

BENCHMARK_MAIN();
