// cpu_features.cpp - CPUID, read once.
#include "cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace kf {
namespace {

#if defined(__x86_64__) || defined(__i386__)
// xcr0: the state components the operating system saves on a context switch. Only to be
// asked when CPUID reports OSXSAVE.
unsigned xcr0() {
    unsigned lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return lo;
}
#endif

CpuFeatures detect() {
    CpuFeatures f;
#if defined(__x86_64__) || defined(__i386__)
    unsigned maxLeaf = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0, &maxLeaf, &ebx, &ecx, &edx) == 0) return f;
    unsigned eax = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return f;
    f.ssse3 = (ecx & (1u << 9)) != 0;
    f.sse41 = (ecx & (1u << 19)) != 0;
    f.sse2 = (edx & (1u << 26)) != 0;
    // XCR0: SSE and AVX state (bits 1, 2) for the 256-bit registers; opmask and the upper
    // 512-bit state (bits 5 to 7) besides for AVX-512.
    const unsigned saved = (ecx & (1u << 27)) != 0 && (ecx & (1u << 28)) != 0 ? xcr0() : 0u;
    const bool ymm = (saved & 0x06u) == 0x06u;
    const bool zmm = (saved & 0xe6u) == 0xe6u;
    if (maxLeaf < 7) return f;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    f.bmi2 = (ebx & (1u << 8)) != 0;
    f.avx2 = ymm && (ebx & (1u << 5)) != 0;
    f.sha = (ebx & (1u << 29)) != 0;
    f.adx = (ebx & (1u << 19)) != 0;
    f.avx512vl = zmm && (ebx & (1u << 16)) != 0 && (ebx & (1u << 31)) != 0;
#endif
    return f;
}

}  // namespace

const CpuFeatures& Cpu_Features() {
    static const CpuFeatures features = detect();
    return features;
}

}  // namespace kf
