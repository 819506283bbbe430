#include "Runtime/Encrypt/Shared/ChaCha20Kernel.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdlib>

#include "Platform/Zeltra/Log/Log.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace Kelvane::Core::Encrypt::Shared {

namespace {

constexpr const char* KernelVariable = "KELVANE_CHACHA20_KERNEL";

// Built from single bytes, so neither alignment nor host byte order matters: bytes 01 02 03 04
// give 0x04030201.
std::uint32_t LoadLe32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

#if defined(__x86_64__)

// XCR0: the register state the OS saves on a context switch.
std::uint64_t SavedRegisterState() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // XGETBV raises an invalid-opcode fault unless the OS has set OSXSAVE, so this test has to
    // come first. Returning 0 fails both register masks below and leaves SSSE3 as the widest
    // choice.
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_OSXSAVE) == 0) return 0;
    std::uint32_t low = 0, high = 0;
    asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return std::uint64_t{high} << 32 | low;
}

ChaCha20Kernel DetectBestKernel() {
    constexpr std::uint64_t YmmState = 0x6;   // SSE and AVX
    constexpr std::uint64_t ZmmState = 0xE6;  // those, the mask registers and the upper and extra ZMM registers
    const std::uint64_t saved = SavedRegisterState();
    __builtin_cpu_init();
    if ((saved & ZmmState) == ZmmState && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl")) {
        return ChaCha20Kernel::Avx512;
    }
    if ((saved & YmmState) == YmmState && __builtin_cpu_supports("avx2")) return ChaCha20Kernel::Avx2;
    if (__builtin_cpu_supports("ssse3")) return ChaCha20Kernel::Ssse3;
    return ChaCha20Kernel::Scalar;
}

#else

ChaCha20Kernel DetectBestKernel() { return ChaCha20Kernel::Scalar; }

#endif

std::atomic<ChaCha20Kernel>& Active() {
    // A function-local static is initialized once even when threads race here, so the environment
    // is read once and changing the variable later has no effect.
    static std::atomic<ChaCha20Kernel> active{[] {
        const char* setting = std::getenv(KernelVariable);
        return ChooseChaCha20Kernel(setting != nullptr ? std::optional<std::string_view>(setting) : std::nullopt,
                                    BestChaCha20Kernel());
    }()};
    return active;
}

}  // namespace

ChaCha20State ChaCha20InitialState(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
                                   std::uint32_t counter) {
    ChaCha20State state{0x61707865u, 0x3320646Eu, 0x79622D32u, 0x6B206574u};
    // The key fills words 4 to 11 and the nonce words 13 to 15; exactly 32 and 12 bytes are read
    // whatever the spans' sizes.
    for (std::size_t i = 0; i < 8; ++i) state[4 + i] = LoadLe32(key.data() + 4 * i);
    state[12] = counter;
    for (std::size_t i = 0; i < 3; ++i) state[13 + i] = LoadLe32(nonce.data() + 4 * i);
    return state;
}

std::string_view ChaCha20KernelName(ChaCha20Kernel kernel) {
    switch (kernel) {
        case ChaCha20Kernel::Scalar: return "scalar";
        case ChaCha20Kernel::Ssse3: return "ssse3";
        case ChaCha20Kernel::Avx2: return "avx2";
        case ChaCha20Kernel::Avx512: return "avx512";
    }
    return "scalar";
}

std::optional<ChaCha20Kernel> ParseChaCha20Kernel(std::string_view name) {
    // Matching against ChaCha20KernelName keeps one list of names. The match is exact, so "AVX2"
    // is unknown.
    for (const ChaCha20Kernel kernel : AllChaCha20Kernels) {
        if (name == ChaCha20KernelName(kernel)) return kernel;
    }
    return std::nullopt;
}

ChaCha20Kernel BestChaCha20Kernel() {
    static const ChaCha20Kernel best = DetectBestKernel();
    return best;
}

ChaCha20Kernel ChooseChaCha20Kernel(std::optional<std::string_view> setting, ChaCha20Kernel best) {
    // An empty variable counts as unset and gives no warning.
    if (!setting || setting->empty()) return best;
    const std::optional<ChaCha20Kernel> named = ParseChaCha20Kernel(*setting);
    if (!named) {
        Zeltra::Log::Warning(fmt::format("{}={} names no ChaCha20 kernel (avx512, avx2, ssse3, scalar); using {}",
                                         KernelVariable, *setting, ChaCha20KernelName(best)));
        return best;
    }
    // With best at Ssse3, "avx2" compares as 2 > 1 and falls back to Ssse3 with a warning, while
    // "scalar" compares as 0 > 1 and is accepted.
    if (*named > best) {
        Zeltra::Log::Warning(fmt::format("{}={}: this CPU runs ChaCha20 kernels up to {}; using {}", KernelVariable,
                                         *setting, ChaCha20KernelName(best), ChaCha20KernelName(best)));
        return best;
    }
    return *named;
}

// Does not test the CPU: the caller passes a kernel no wider than BestChaCha20Kernel(), or the
// returned function may execute instructions the CPU lacks.
ChaCha20KernelFunction ChaCha20KernelFunctionOf(ChaCha20Kernel kernel) {
#if defined(__x86_64__)
    switch (kernel) {
        case ChaCha20Kernel::Scalar: return ChaCha20ScalarBlocks;
        case ChaCha20Kernel::Ssse3: return ChaCha20Ssse3Blocks;
        case ChaCha20Kernel::Avx2: return ChaCha20Avx2Blocks;
        case ChaCha20Kernel::Avx512: return ChaCha20Avx512Blocks;
    }
#else
    (void)kernel;
#endif
    return ChaCha20ScalarBlocks;
}

ChaCha20Kernel ActiveChaCha20Kernel() { return Active().load(std::memory_order_relaxed); }

ChaCha20KernelFunction ActiveChaCha20KernelFunction() { return ChaCha20KernelFunctionOf(ActiveChaCha20Kernel()); }

bool UseChaCha20Kernel(ChaCha20Kernel kernel) {
    if (kernel > BestChaCha20Kernel()) return false;
    // Relaxed order is enough because the atomic publishes no other data. A caller that already
    // fetched a function pointer finishes with the old kernel.
    Active().store(kernel, std::memory_order_relaxed);
    return true;
}

}  // namespace Kelvane::Core::Encrypt::Shared
