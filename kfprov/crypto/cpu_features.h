// cpu_features.h - the x86 instruction-set extensions the digest and cipher code can choose at
// run time.
#pragma once

namespace kf {

struct CpuFeatures {
    bool ssse3 = false;
    bool sse41 = false;
    bool sha = false;       // the SHA-1 and SHA-256 instructions
    bool bmi2 = false;      // rorx among others
    bool sse2 = false;
    bool avx2 = false;      // and the operating system saves the 256-bit registers
    bool adx = false;       // adcx and adox
    bool avx512vl = false;  // AVX-512F with VL, and the operating system saves the opmask
                            // and 512-bit registers
};

// Cpu_Features returns what CPUID reports, read once per process; all false off x86.
const CpuFeatures& Cpu_Features();

}  // namespace kf
