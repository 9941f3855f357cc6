// The Montgomery product and square of 8 limbs (the 512-bit primes of RSA-1024) with MULX, ADCX
// and ADOX, for x86-64 processors with BMI2 and ADX (the caller checks):
//
//   void Mp_MontMul8Adx(u64 out[8], const u64 a[8], const u64 b[8], const u64 m[8], u64 m0inv)
//   void Mp_MontSqr8Adx(u64 out[8], const u64 a[8], const u64 m[8], u64 m0inv)
//
// set out = a * b / 2^512 mod m (a * a / 2^512 mod m) for an odd m, a * b < 2^512 * m and m0inv =
// -m^-1 mod 2^64. The limbs are little-endian, so the callers pass their arrays of 16 words. out
// may be a or b: it is written only once everything has read them.
//
// The rows interleave the product and the reduction (CIOS): t = (t + a * b[i] + q * m) / 2^64,
// q = t[0] * m0inv, so that the low limb cancels. The running sum t stays in ten registers for
// the whole product; each multiply-add runs two carry chains side by side, the low halves of
// the products in the carry flag (ADCX) and the high halves in the overflow flag (ADOX), so a
// row costs about its eight multiplies rather than their latencies. The division by 2^64 is a
// renaming: the register of t[0], which the reduction leaves zero, becomes the spare top limb of
// the next row, so the rows are one macro called with its register list rotated by one.
//
// Bounds: with t < a + m before a row, t + a * b[i] + q * m < (a + m) * 2^64, so t stays below
// a + m < 2^513 after it: eight limbs and a top limb of 0 or 1. Within a row the sum can pass
// 2^576, one bit past the ninth limb, which is what the tenth register catches. With a * b <
// 2^512 * m the last t is below 2m, so one subtraction of m brings it below m.
//
// Every instruction and every address is the same for all values: the final choice between t
// and t - m is made with CMOV on the borrow of the subtraction, with no branch.
#include <cet.h>

        .text

// The stack frame below the six saved registers.
#define OUT   0        /* out */
#define BPTR  8        /* b (the product) */
#define K     16       /* m0inv */
#define T     24       /* the 16 limbs of the square, before its reduction */
#define FRAME 24
#define SQR_FRAME (24 + 128)

// s0 ... s8 += rdx * the 8 limbs at \base, the low halves of the products on the carry chain and
// the high halves on the overflow chain, both flags clear before. The carry chain's carry out of
// s7 and the overflow chain's out of s8 are left in the flags.
.macro MUL_ADD8 base, s0, s1, s2, s3, s4, s5, s6, s7, s8
        mulxq   0(\base), %rax, %rbx
        adcxq   %rax, \s0
        adoxq   %rbx, \s1
        mulxq   8(\base), %rax, %rbx
        adcxq   %rax, \s1
        adoxq   %rbx, \s2
        mulxq   16(\base), %rax, %rbx
        adcxq   %rax, \s2
        adoxq   %rbx, \s3
        mulxq   24(\base), %rax, %rbx
        adcxq   %rax, \s3
        adoxq   %rbx, \s4
        mulxq   32(\base), %rax, %rbx
        adcxq   %rax, \s4
        adoxq   %rbx, \s5
        mulxq   40(\base), %rax, %rbx
        adcxq   %rax, \s5
        adoxq   %rbx, \s6
        mulxq   48(\base), %rax, %rbx
        adcxq   %rax, \s6
        adoxq   %rbx, \s7
        mulxq   56(\base), %rax, %rbx
        adcxq   %rax, \s7
        adoxq   %rbx, \s8
.endm

// t += a * b[i], for rows after the first: t in t0..t8, t9 zero, the limbs of b through the
// saved pointer. The carry out of t8 on either chain goes to t9.
.macro MUL_ROW boff, t0, t1, t2, t3, t4, t5, t6, t7, t8, t9
        movq    BPTR(%rsp), %rdx
        movq    \boff(%rdx), %rdx
        xorl    %eax, %eax                      // clears CF and OF
        MUL_ADD8 %rsi, \t0, \t1, \t2, \t3, \t4, \t5, \t6, \t7, \t8
        adcxq   \t9, \t8                        // the low chain's carry into t8
        adoxq   \t9, \t9                        // the high chain's carry out of t8 ...
        adcq    $0, \t9                         // ... and the low chain's
.endm

// The first row: t = a * b[0] from zero, one carry chain; t9 is set to zero.
.macro MUL_FIRST t0, t1, t2, t3, t4, t5, t6, t7, t8, t9
        movq    BPTR(%rsp), %rdx
        movq    0(%rdx), %rdx
        xorl    %eax, %eax
        movq    %rax, \t9
        mulxq   0(%rsi), \t0, \t1
        mulxq   8(%rsi), %rax, \t2
        addq    %rax, \t1
        mulxq   16(%rsi), %rax, \t3
        adcq    %rax, \t2
        mulxq   24(%rsi), %rax, \t4
        adcq    %rax, \t3
        mulxq   32(%rsi), %rax, \t5
        adcq    %rax, \t4
        mulxq   40(%rsi), %rax, \t6
        adcq    %rax, \t5
        mulxq   48(%rsi), %rax, \t7
        adcq    %rax, \t6
        mulxq   56(%rsi), %rax, \t8
        adcq    %rax, \t7
        adcq    $0, \t8                         // a * b[0] < 2^576: no carry past t8
.endm

// t = (t + q * m) / 2^64 with q = t0 * m0inv: t0 becomes zero and t0's register takes the role
// of the spare limb for the next row, whose t0..t9 are this row's t1..t9, t0.
.macro REDUCE_ROW t0, t1, t2, t3, t4, t5, t6, t7, t8, t9
        movq    \t0, %rdx
        imulq   K(%rsp), %rdx
        xorl    %eax, %eax
        MUL_ADD8 %rcx, \t0, \t1, \t2, \t3, \t4, \t5, \t6, \t7, \t8   // t0: zero, by the choice of q
        adcxq   \t0, \t8
        adoxq   \t0, \t9
        adcxq   \t0, \t9                        // t9 <= 1: t is below 2^577
.endm

// out = t - m when t (t0..t7 with the top limb t8) is at least m, else t: t is stored, m taken
// away by one borrow chain, and where it borrows past t8 the stored limbs are moved back.
.macro FINISH t0, t1, t2, t3, t4, t5, t6, t7, t8, t9
        movq    OUT(%rsp), %rsi
        movq    \t0, 0(%rsi)
        movq    \t1, 8(%rsi)
        movq    \t2, 16(%rsi)
        movq    \t3, 24(%rsi)
        movq    \t4, 32(%rsi)
        movq    \t5, 40(%rsi)
        movq    \t6, 48(%rsi)
        movq    \t7, 56(%rsi)
        subq    0(%rcx), \t0
        sbbq    8(%rcx), \t1
        sbbq    16(%rcx), \t2
        sbbq    24(%rcx), \t3
        sbbq    32(%rcx), \t4
        sbbq    40(%rcx), \t5
        sbbq    48(%rcx), \t6
        sbbq    56(%rcx), \t7
        sbbq    $0, \t8                         // CF: t was below m
        cmovcq  0(%rsi), \t0
        cmovcq  8(%rsi), \t1
        cmovcq  16(%rsi), \t2
        cmovcq  24(%rsi), \t3
        cmovcq  32(%rsi), \t4
        cmovcq  40(%rsi), \t5
        cmovcq  48(%rsi), \t6
        cmovcq  56(%rsi), \t7
        movq    \t0, 0(%rsi)
        movq    \t1, 8(%rsi)
        movq    \t2, 16(%rsi)
        movq    \t3, 24(%rsi)
        movq    \t4, 32(%rsi)
        movq    \t5, 40(%rsi)
        movq    \t6, 48(%rsi)
        movq    \t7, 56(%rsi)
.endm

// Register use: a in rsi, m in rcx, the product halves in rax and rbx, the multiplier in rdx,
// t in the ten registers rdi, rbp, r8 ... r15, whose list turns by one each row.
#define R0 %rdi, %rbp, %r8, %r9, %r10, %r11, %r12, %r13, %r14, %r15
#define R1 %rbp, %r8, %r9, %r10, %r11, %r12, %r13, %r14, %r15, %rdi
#define R2 %r8, %r9, %r10, %r11, %r12, %r13, %r14, %r15, %rdi, %rbp
#define R3 %r9, %r10, %r11, %r12, %r13, %r14, %r15, %rdi, %rbp, %r8
#define R4 %r10, %r11, %r12, %r13, %r14, %r15, %rdi, %rbp, %r8, %r9
#define R5 %r11, %r12, %r13, %r14, %r15, %rdi, %rbp, %r8, %r9, %r10
#define R6 %r12, %r13, %r14, %r15, %rdi, %rbp, %r8, %r9, %r10, %r11
#define R7 %r13, %r14, %r15, %rdi, %rbp, %r8, %r9, %r10, %r11, %r12
#define R8 %r14, %r15, %rdi, %rbp, %r8, %r9, %r10, %r11, %r12, %r13

// The six callee-saved registers and a frame of \size bytes; out and m0inv saved in it.
.macro ENTER size
        .cfi_startproc
        _CET_ENDBR
        pushq   %rbx
        .cfi_adjust_cfa_offset 8
        .cfi_offset %rbx, -16
        pushq   %rbp
        .cfi_adjust_cfa_offset 8
        .cfi_offset %rbp, -24
        pushq   %r12
        .cfi_adjust_cfa_offset 8
        .cfi_offset %r12, -32
        pushq   %r13
        .cfi_adjust_cfa_offset 8
        .cfi_offset %r13, -40
        pushq   %r14
        .cfi_adjust_cfa_offset 8
        .cfi_offset %r14, -48
        pushq   %r15
        .cfi_adjust_cfa_offset 8
        .cfi_offset %r15, -56
        subq    $\size, %rsp
        .cfi_adjust_cfa_offset \size
        movq    %rdi, OUT(%rsp)
.endm

.macro LEAVE size
        addq    $\size, %rsp
        .cfi_adjust_cfa_offset -\size
        popq    %r15
        .cfi_adjust_cfa_offset -8
        .cfi_restore %r15
        popq    %r14
        .cfi_adjust_cfa_offset -8
        .cfi_restore %r14
        popq    %r13
        .cfi_adjust_cfa_offset -8
        .cfi_restore %r13
        popq    %r12
        .cfi_adjust_cfa_offset -8
        .cfi_restore %r12
        popq    %rbp
        .cfi_adjust_cfa_offset -8
        .cfi_restore %rbp
        popq    %rbx
        .cfi_adjust_cfa_offset -8
        .cfi_restore %rbx
        ret
        .cfi_endproc
.endm

        .globl  Mp_MontMul8Adx
        .hidden Mp_MontMul8Adx
        .type   Mp_MontMul8Adx, @function
        .p2align 5
Mp_MontMul8Adx:
        ENTER   FRAME
        movq    %rdx, BPTR(%rsp)
        movq    %r8, K(%rsp)

        MUL_FIRST R0
        REDUCE_ROW R0
        MUL_ROW 8, R1
        REDUCE_ROW R1
        MUL_ROW 16, R2
        REDUCE_ROW R2
        MUL_ROW 24, R3
        REDUCE_ROW R3
        MUL_ROW 32, R4
        REDUCE_ROW R4
        MUL_ROW 40, R5
        REDUCE_ROW R5
        MUL_ROW 48, R6
        REDUCE_ROW R6
        MUL_ROW 56, R7
        REDUCE_ROW R7
        FINISH R8

        LEAVE   FRAME
        .size   Mp_MontMul8Adx, .-Mp_MontMul8Adx

// The square: the 28 cross products a[i] * a[j], i < j, once each, then doubled with the eight
// squares a[i]^2 added, into 16 limbs; then the eight reduction rows on them. That takes 100
// multiplies where the product takes 128.
//
// Cross products, row r = a[r] * a[r+1..7]: the row adds to the limbs 2r + 1 ... r + 7 and
// opens limb r + 8, which it fills without a carry past it (the limbs 2r + 1 ... r + 8 hold
// less than 2^(64 (8 - r)) after it). Limbs 2r + 1 and 2r + 2 are final then, and go to the
// frame; the register of limb p serves limb p + 8 too. r15 is zero throughout.
#define P1  %rdi
#define P2  %rbp
#define P3  %r8
#define P4  %r9
#define P5  %r10
#define P6  %r11
#define P7  %r12
#define P8  %r13
#define P9  %rdi
#define P10 %rbp
#define P11 %r8
#define P12 %r9
#define P13 %r10
#define P14 %r11

// lo += low half of a[j] * rdx (carry flag), hi += its high half (overflow flag).
.macro CROSS aoff, lo, hi
        mulxq   \aoff(%rsi), %rax, %rbx
        adcxq   %rax, \lo
        adoxq   %rbx, \hi
.endm

// The row's last product, a[7] * rdx: its high half opens limb \top, which takes both carries.
.macro CROSS_LAST lo, top
        mulxq   56(%rsi), %rax, \top
        adcxq   %rax, \lo
        adoxq   %r15, \top
        adcxq   %r15, \top
.endm

.macro CROSS_ROW aoff
        movq    \aoff(%rsi), %rdx
        xorl    %r15d, %r15d                    // clears CF and OF
.endm

.macro SAVE lo, hi, p
        movq    \lo, T+8*\p(%rsp)
        movq    \hi, T+8*(\p+1)(%rsp)
.endm

// Limbs 2i and 2i + 1 of the square: twice the cross products' limbs (carry flag) plus a[i]^2
// (overflow flag). \lo and \hi receive the limbs; the cross products' limbs are read from the
// frame.
.macro DOUBLE_ADD aoff, p, lo, hi
        movq    \aoff(%rsi), %rdx
        mulxq   %rdx, %rax, %rbx
        movq    T+8*\p(%rsp), \lo
        adcxq   \lo, \lo
        adoxq   %rax, \lo
        movq    T+8*(\p+1)(%rsp), \hi
        adcxq   \hi, \hi
        adoxq   %rbx, \hi
.endm

// A reduction row on the square's limbs: t = (t + q * m) / 2^64 with q = x0 * m0inv, on the
// limbs x0 ... x7 and top with the carry bit c left by the row before at top's position. Rows
// after the first load their top limb from the frame into the register that held c, and the
// register of x0, which the row leaves zero, receives the carry out of top: the next row's
// registers are this row's list turned by one.
.macro SQR_REDUCE_ROW toff, x0, x1, x2, x3, x4, x5, x6, x7, top, c
        .ifnb   \toff
        movq    T+\toff(%rsp), \top
        .endif
        movq    \x0, %rdx
        imulq   K(%rsp), %rdx
        xorl    %eax, %eax
        MUL_ADD8 %rcx, \x0, \x1, \x2, \x3, \x4, \x5, \x6, \x7, \top
        adcxq   \c, \top                        // the carry chain's carry and c
        adoxq   \x0, \x0                        // x0 is zero: the overflow chain's carry ...
        adcq    $0, \x0                         // ... and the carry chain's: at most 1 in all
.endm

        .globl  Mp_MontSqr8Adx
        .hidden Mp_MontSqr8Adx
        .type   Mp_MontSqr8Adx, @function
        .p2align 5
Mp_MontSqr8Adx:
        ENTER   SQR_FRAME
        movq    %rcx, K(%rsp)
        movq    %rdx, %rcx                      // m

        // Row 0 fills the limbs 1 ... 8 from nothing: one carry chain.
        movq    0(%rsi), %rdx
        xorl    %r15d, %r15d
        mulxq   8(%rsi), P1, P2
        mulxq   16(%rsi), %rax, P3
        addq    %rax, P2
        mulxq   24(%rsi), %rax, P4
        adcq    %rax, P3
        mulxq   32(%rsi), %rax, P5
        adcq    %rax, P4
        mulxq   40(%rsi), %rax, P6
        adcq    %rax, P5
        mulxq   48(%rsi), %rax, P7
        adcq    %rax, P6
        mulxq   56(%rsi), %rax, P8
        adcq    %rax, P7
        adcq    $0, P8
        SAVE    P1, P2, 1

        CROSS_ROW 8
        CROSS   16, P3, P4
        CROSS   24, P4, P5
        CROSS   32, P5, P6
        CROSS   40, P6, P7
        CROSS   48, P7, P8
        CROSS_LAST P8, P9
        SAVE    P3, P4, 3

        CROSS_ROW 16
        CROSS   24, P5, P6
        CROSS   32, P6, P7
        CROSS   40, P7, P8
        CROSS   48, P8, P9
        CROSS_LAST P9, P10
        SAVE    P5, P6, 5

        CROSS_ROW 24
        CROSS   32, P7, P8
        CROSS   40, P8, P9
        CROSS   48, P9, P10
        CROSS_LAST P10, P11
        SAVE    P7, P8, 7

        CROSS_ROW 32
        CROSS   40, P9, P10
        CROSS   48, P10, P11
        CROSS_LAST P11, P12
        SAVE    P9, P10, 9

        CROSS_ROW 40
        CROSS   48, P11, P12
        CROSS_LAST P12, P13
        SAVE    P11, P12, 11

        CROSS_ROW 48
        CROSS_LAST P13, P14
        SAVE    P13, P14, 13

        // Doubled, with the squares: limbs 0 ... 8 into the registers of the reduction's first
        // row (R0: rdi, rbp, r8 ... r14), limbs 9 ... 15 back to the frame through r15.
        xorl    %eax, %eax
        movq    0(%rsi), %rdx
        mulxq   %rdx, %rdi, %rbx                // limb 0 has no cross product
        movq    T+8(%rsp), %rbp
        adcxq   %rbp, %rbp
        adoxq   %rbx, %rbp
        DOUBLE_ADD 8, 2, %r8, %r9
        DOUBLE_ADD 16, 4, %r10, %r11
        DOUBLE_ADD 24, 6, %r12, %r13
        DOUBLE_ADD 32, 8, %r14, %r15
        movq    %r15, T+72(%rsp)
        DOUBLE_ADD 40, 10, %r15, %rdx
        movq    %r15, T+80(%rsp)
        movq    %rdx, T+88(%rsp)
        DOUBLE_ADD 48, 12, %r15, %rdx
        movq    %r15, T+96(%rsp)
        movq    %rdx, T+104(%rsp)
        movq    56(%rsi), %rdx
        mulxq   %rdx, %rax, %rbx
        movq    T+112(%rsp), %r15
        adcxq   %r15, %r15
        adoxq   %rax, %r15
        movq    %r15, T+112(%rsp)
        movl    $0, %r15d                       // limb 15: a[7]^2's high half and both carries
        adcxq   %r15, %rbx
        adoxq   %r15, %rbx
        movq    %rbx, T+120(%rsp)

        // r15 is zero: the carry bit of the first row.
        SQR_REDUCE_ROW , R0
        SQR_REDUCE_ROW 72, R1
        SQR_REDUCE_ROW 80, R2
        SQR_REDUCE_ROW 88, R3
        SQR_REDUCE_ROW 96, R4
        SQR_REDUCE_ROW 104, R5
        SQR_REDUCE_ROW 112, R6
        SQR_REDUCE_ROW 120, R7
        // The result's limbs are R8's first eight, its top bit the tenth.
        FINISH  %r14, %r15, %rdi, %rbp, %r8, %r9, %r10, %r11, %r13, %r12

        LEAVE   SQR_FRAME
        .size   Mp_MontSqr8Adx, .-Mp_MontSqr8Adx

        .section .note.GNU-stack, "", @progbits
