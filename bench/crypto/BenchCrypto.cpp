// ChaCha20, XOR and AES-256-CBC decryption of ours against the best peer, in one run.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "Runtime/Encrypt/Shared/AesUtil.h"
#include "Runtime/Encrypt/Shared/ChaCha20Util.h"
#include "Runtime/Encrypt/Stream/XorTransform.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Kelvane::Core::Encrypt::Shared::AesUtil;
using Kelvane::Core::Encrypt::Shared::ChaCha20Util;

constexpr std::int64_t OneMiB = 1 << 20;

Bytes RandomBytes(std::size_t length, std::uint32_t seed) {
    std::mt19937 generator(seed);
    Bytes bytes(length);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(generator());
    return bytes;
}

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const noexcept { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

void Processed(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

// Ours returns a new array per call, as the decryption services use it.
void ChaCha20Kelvane(benchmark::State& state) {
    const Bytes data = RandomBytes(static_cast<std::size_t>(state.range(0)), 1);
    const Bytes key = RandomBytes(32, 2);
    const Bytes nonce = RandomBytes(12, 3);
    for (auto _ : state) {
        Bytes output = ChaCha20Util::ChaCha20Encrypt(data, key, nonce);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    Processed(state, data.size());
}

// OpenSSL's ChaCha20 (counter 0) into a buffer allocated once; the key set-up is part of every call.
void ChaCha20OpenSsl(benchmark::State& state) {
    const Bytes data = RandomBytes(static_cast<std::size_t>(state.range(0)), 1);
    const Bytes key = RandomBytes(32, 2);
    Bytes iv(4, 0);
    const Bytes nonce = RandomBytes(12, 3);
    iv.insert(iv.end(), nonce.begin(), nonce.end());
    Bytes output(data.size());
    const CipherContext context(EVP_CIPHER_CTX_new());
    for (auto _ : state) {
        int written = 0;
        EVP_EncryptInit_ex(context.get(), EVP_chacha20(), nullptr, key.data(), iv.data());
        EVP_EncryptUpdate(context.get(), output.data(), &written, data.data(), static_cast<int>(data.size()));
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    Processed(state, data.size());
}

void XorKelvane(benchmark::State& state) {
    Bytes buffer = RandomBytes(static_cast<std::size_t>(state.range(0)), 4);
    const Bytes key = RandomBytes(16, 5);
    for (auto _ : state) {
        Kelvane::Core::Encrypt::XorBuffer(buffer, key);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    Processed(state, buffer.size());
}

void XorMemcpy(benchmark::State& state) {
    const Bytes source = RandomBytes(static_cast<std::size_t>(state.range(0)), 4);
    Bytes target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    Processed(state, source.size());
}

struct AesInput {
    Bytes key = RandomBytes(32, 6);
    Bytes iv = RandomBytes(16, 7);
    Bytes cipher;
    explicit AesInput(std::size_t plainLength) : cipher(AesUtil::AesEncrypt(RandomBytes(plainLength, 8), key, iv)) {}
};

void AesDecryptKelvane(benchmark::State& state) {
    const AesInput input(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        Bytes plain = AesUtil::AesDecrypt(input.cipher, input.key, input.iv);
        benchmark::DoNotOptimize(plain.data());
        benchmark::ClobberMemory();
    }
    Processed(state, input.cipher.size());
}

// Raw EVP decryption of the same ciphertext into a buffer allocated once.
void AesDecryptOpenSsl(benchmark::State& state) {
    const AesInput input(static_cast<std::size_t>(state.range(0)));
    Bytes plain(input.cipher.size() + 16);
    const CipherContext context(EVP_CIPHER_CTX_new());
    for (auto _ : state) {
        int written = 0;
        int last = 0;
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, input.key.data(), input.iv.data());
        EVP_DecryptUpdate(context.get(), plain.data(), &written, input.cipher.data(),
                          static_cast<int>(input.cipher.size()));
        EVP_DecryptFinal_ex(context.get(), plain.data() + written, &last);
        benchmark::DoNotOptimize(plain.data());
        benchmark::ClobberMemory();
    }
    Processed(state, input.cipher.size());
}

}  // namespace

BENCHMARK(ChaCha20Kelvane)->Name("BM_ChaCha20/Kelvane")->Arg(64)->Arg(4096)->Arg(OneMiB);
BENCHMARK(ChaCha20OpenSsl)->Name("BM_ChaCha20/OpenSSL")->Arg(64)->Arg(4096)->Arg(OneMiB);
BENCHMARK(XorKelvane)->Name("BM_Xor/Kelvane")->Arg(OneMiB);
BENCHMARK(XorMemcpy)->Name("BM_Xor/Memcpy")->Arg(OneMiB);
BENCHMARK(AesDecryptKelvane)->Name("BM_AesDecrypt/Kelvane")->Arg(OneMiB);
BENCHMARK(AesDecryptOpenSsl)->Name("BM_AesDecrypt/OpenSSL")->Arg(OneMiB);

BENCHMARK_MAIN();
