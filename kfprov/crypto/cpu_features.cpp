// cpu_features.cpp - CPUID, read once.
#include "cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace kf {
namespace {

#if defined(__x86_64__) || defined(__i386__)
// osSavesYmm: XCR0 has the SSE and AVX state bits, so the 256-bit registers survive a
// context switch. Only to be asked when CPUID reports OSXSAVE.
bool osSavesYmm() {
    unsigned lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (lo & 6u) == 6u;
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
    bool ymm = (ecx & (1u << 27)) != 0 && (ecx & (1u << 28)) != 0 && osSavesYmm();
    if (maxLeaf < 7) return f;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    f.bmi2 = (ebx & (1u << 8)) != 0;
    f.avx2 = ymm && (ebx & (1u << 5)) != 0;
    f.sha = (ebx & (1u << 29)) != 0;
    f.adx = (ebx & (1u << 19)) != 0;
#endif
    return f;
}

}  // namespace

const CpuFeatures& Cpu_Features() {
    static const CpuFeatures features = detect();
    return features;
}

}  // namespace kf
