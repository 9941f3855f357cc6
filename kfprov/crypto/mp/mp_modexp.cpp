// Modular exponentiation: left-to-right sliding window over odd powers, and the Chinese
// remainder form for RSA private keys.
#include "mp.h"
#include "secure.h"

namespace kf {
namespace {

// Number of odd powers base^1, base^3, ... kept for an exponent of eb bits; the window is
// log2(T) + 1 bits wide.
u32 tableSize(u32 eb) {
    if (eb <= 17) return 1;
    if (eb <= 32) return 2;
    if (eb <= 64) return 4;
    if (eb <= 128) return 8;
    if (eb <= 256) return 16;
    return 32;
}

u32 bitAt(const u32* e, u32 i) { return (e[i / 32] >> (i % 32)) & 1; }

// One product of an exponentiation: out = a * b modulo m, or out = a * a when b is null.
struct ModStep {
    u32* out;
    const u32* a;
    const u32* b;
};

// The products of a sliding-window exponentiation, handed out one at a time so that two
// independent exponentiations can run side by side: first the table of odd powers, then the
// window scan of e from its top bit. A step must be carried out before the next is asked for,
// as the scan loads the accumulator itself when the first window closes.
class WindowSteps {
public:
    // start begins the steps for the table (T entries of mm words, entry 0 the base), the
    // accumulator and the exponent e of eb bits.
    void start(u32* table, u32* acc, u32 T, const u32* e, u32 eb, u32 mm) {
        *this = WindowSteps{};
        table_ = table;
        acc_ = acc;
        e_ = e;
        T_ = T;
        mm_ = mm;
        bit_ = eb;
        tableNext_ = T > 1 ? 0 : T;
    }

    // next sets step to the next product and returns true; false once the scan is done.
    bool next(ModStep& step) {
        for (;;) {
            if (tableNext_ < T_) {
                // acc = base^2, then entry i = entry i-1 * base^2.
                const u32 i = tableNext_++;
                step = i == 0 ? ModStep{acc_, table_, nullptr}
                              : ModStep{table_ + i * mm_, table_ + (i - 1) * mm_, acc_};
                return true;
            }
            if (squaresBefore_ > 0) {
                --squaresBefore_;
                step = {acc_, acc_, nullptr};
                return true;
            }
            if (entry_ != 0) {
                step = {acc_, acc_, table_ + (entry_ - 1) / 2 * mm_};
                entry_ = 0;
                return true;
            }
            if (squaresAfter_ > 0) {
                --squaresAfter_;
                step = {acc_, acc_, nullptr};
                return true;
            }
            if (!closeWindow()) return false;
        }
    }

private:
    // Reads bits until a window closes: its value v = odd * 2^z takes the squarings for the
    // bits read less z, the product with the odd power, then z squarings. The first window
    // loads the accumulator instead. False when no bit is left.
    bool closeWindow() {
        u32 v = 0, consumed = 0;
        while (bit_ > 0) {
            v = 2 * v + bitAt(e_, --bit_);
            ++consumed;
            if (v < T_ && bit_ > 0) continue;
            u32 z = 0;
            while (v != 0 && (v & 1) == 0) {
                v >>= 1;
                ++z;
            }
            squaresAfter_ = z;
            if (first_) {
                for (u32 i = 0; i < mm_; ++i) acc_[i] = table_[(v - 1) / 2 * mm_ + i];
                first_ = false;
            } else {
                squaresBefore_ = consumed - z;
                entry_ = v;
            }
            return true;
        }
        return false;
    }

    u32* table_ = nullptr;      // entry i = base^(2i+1), mm words each
    u32* acc_ = nullptr;
    const u32* e_ = nullptr;
    u32 T_ = 0, mm_ = 0;
    u32 bit_ = 0;               // bits of e not yet read
    u32 tableNext_ = 0;         // the next table entry to form (T_ once the table is complete)
    u32 squaresBefore_ = 0, entry_ = 0, squaresAfter_ = 0;   // the open window's products
    bool first_ = true;
};

void runStep(MpModContext& ctx, const ModStep& s) {
    if (s.b == nullptr) Mp_ModSquare(ctx, s.out, s.a);
    else Mp_ModMul(ctx, s.out, s.a, s.b);
}

// An exponentiation base^e mod m from its start to its end: the context, the table and
// accumulator in a scratch block, and the scan.
struct ModExpJob {
    MpModContext ctx;
    Scratch scratch;
    u32 mm = 0;
    u32* acc = nullptr;
    bool active = false;    // false when the result was known at once
    WindowSteps steps;

    ModExpJob() = default;
    ModExpJob(const ModExpJob&) = delete;
    ModExpJob& operator=(const ModExpJob&) = delete;
    ~ModExpJob() { Mp_ModContextFree(ctx); }
};

// beginModExp prepares job for out = base^e mod m (n words). A zero base or exponent gives
// the result in out at once and leaves the job inactive. Returns 0 for a zero modulus or when
// memory is short. out may be base: base is read only here.
int beginModExp(ModExpJob& job, u32* out, const u32* base, const u32* e, const u32* m, u32 n) {
    if (Mp_Digits(base, n) == 0) {
        for (u32 i = 0; i < n; ++i) out[i] = 0;
        return 1;
    }
    const u32 mm = Mp_Digits(m, n);
    if (mm == 0) return 0;
    const u32 eb = Mp_Bits(e, n);
    if (eb == 0) {
        Mp_SetWord(out, 1, n);
        return 1;
    }
    const u32 T = tableSize(eb);
    if (!Mp_ModContextCreate(job.ctx, m, mm) || !job.scratch.alloc(sizeof(u32) * (T + 1) * mm)) {
        return 0;
    }
    u32* table = reinterpret_cast<u32*>(job.scratch.data());
    job.mm = mm;
    job.acc = table + T * mm;
    for (u32 i = 0; i < mm; ++i) table[i] = base[i];
    job.steps.start(table, job.acc, T, e, eb, mm);
    job.active = true;
    return 1;
}

// endModExp writes the fully reduced result of an active job to out (n words).
int endModExp(ModExpJob& job, u32* out, const u32* m, u32 n) {
    if (!Mp_Mod(out, job.acc, m, job.mm, job.mm)) return 0;
    for (u32 i = job.mm; i < n; ++i) out[i] = 0;
    return 1;
}

// Runs the steps of two jobs: in pairs while both have steps, so that their reductions
// overlap, then the rest of the longer one alone.
void runSideBySide(ModExpJob& a, ModExpJob& b) {
    ModStep sa, sb;
    bool moreA = a.active && a.steps.next(sa), moreB = b.active && b.steps.next(sb);
    for (; moreA && moreB; moreA = a.steps.next(sa), moreB = b.steps.next(sb)) {
        Mp_ModMulPair(a.ctx, sa.out, sa.a, sa.b, b.ctx, sb.out, sb.a, sb.b);
    }
    for (; moreA; moreA = a.steps.next(sa)) runStep(a.ctx, sa);
    for (; moreB; moreB = b.steps.next(sb)) runStep(b.ctx, sb);
}

}  // namespace

int Mp_ModExp(u32* out, const u32* base, const u32* e, const u32* m, u32 n) {
    ModExpJob job;
    if (!beginModExp(job, out, base, e, m, n)) return 0;
    if (!job.active) return 1;
    ModStep s;
    while (job.steps.next(s)) runStep(job.ctx, s);
    return endModExp(job, out, m, n);
}

int Mp_ModExpCrt(u32* out, const u32* in, const u32* p, const u32* q, const u32* dP,
                 const u32* dQ, const u32* qInv, u32 n) {
    if (n < 2 || n % 2 != 0) return 0;
    if (Mp_Digits(in, n - 1) == 0) {
        for (u32 i = 0; i < n; ++i) out[i] = 0;
        return 1;
    }
    const u32 h = n / 2;
    Scratch scratch;
    if (!scratch.alloc(sizeof(u32) * 5 * h)) return 0;
    u32* m1 = reinterpret_cast<u32*>(scratch.data());
    u32* m2 = m1 + h;
    u32* t = m2 + h;
    u32* u = t + h;                                          // 2h words

    // The two exponentiations are independent: they run side by side.
    ModExpJob jobP, jobQ;
    if (!Mp_Mod(m1, in, p, n - 1, h) || !beginModExp(jobP, m1, m1, dP, p, h)) return 0;
    if (!Mp_Mod(m2, in, q, n - 1, h) || !beginModExp(jobQ, m2, m2, dQ, q, h)) return 0;
    runSideBySide(jobP, jobQ);
    if (jobP.active && !endModExp(jobP, m1, p, h)) return 0;
    if (jobQ.active && !endModExp(jobQ, m2, q, h)) return 0;
    if (Mp_Sub(t, m1, m2, h) != 0) {
        while (Mp_Add(t, t, p, h) == 0) {
        }
    }
    Mp_Mul(u, t, qInv, h);
    if (!Mp_Mod(t, u, p, 2 * h, h)) return 0;
    Mp_Mul(out, t, q, h);
    for (u32 i = 0; i < h; ++i) u[i] = m2[i];
    for (u32 i = h; i < n; ++i) u[i] = 0;
    Mp_Add(out, out, u, n);
    return 1;
}

}  // namespace kf
