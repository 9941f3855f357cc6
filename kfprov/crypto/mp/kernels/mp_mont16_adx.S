/*
 * The Montgomery product and square of 16 limbs (the 1024-bit modulus) with MULX, ADCX and
 * ADOX:
 *
 *   void Mp_MontMul16Adx(u64 out[16], const u64 a[16], const u64 b[16], const u64 m[16],
 *                        u64 k);
 *   void Mp_MontSquare16Adx(u64 out[16], const u64 a[16], const u64 m[16], u64 k);
 *
 * out = a * b / 2^1024 mod m (b = a for the square) for a * b < 2^1024 * m, k = -m^-1 mod 2^64;
 * out may be a or b. The operands need no alignment.
 *
 * Sixteen limbs do not fit in the registers, so the product and the reduction run through one
 * window of nine limbs (w0..w8, positions i..i+8 of the running sum) plus the carry limb c9
 * above it, sliding up one limb per row. Row i adds every 8 x 1 partial product whose lowest
 * limb lands at position i:
 *
 *   a[0..8)  * b[i]       rows 0..15
 *   a[8..16) * b[i-8]     rows 8..23
 *   m[8..16) * q[i-8]     rows 8..23
 *   m[0..8)  * q[i]       rows 0..15, with q[i] = w0 * k once the others have reached w0
 *
 * after which position i is final: zero below 16 (what the reduction removes), the result's
 * low limbs from 16 up. The window never goes to memory; only the q limbs do (each read eight
 * rows after its store) and the result's low half. After row 23 the window holds the result's
 * high half and its top bit, and one borrow chain with a choice by CMOV makes the final
 * subtraction. Every address and every branch is fixed: the kernels also serve the blinding,
 * which multiplies secrets.
 *
 * The square forms the cross product of the halves once: rows 8..15 add 2 a[0..8) * a[i] (nine
 * limbs, the doubled half kept in the frame) in place of a[0..8) * a[i] + a[8..16) * a[i-8],
 * which are the same sum over those rows.
 *
 * Each partial product runs its two carry chains side by side (the low halves in CF, the high
 * halves in OF) and starts from cleared flags, so that it only waits on the window limbs it
 * adds to, not on the last carry of the one before it.
 */

	.text

/* The frame: the q limbs, the result's low half, its difference with m, the arguments the
   registers cannot keep, and the square's doubled low half. */
#define Q	0
#define RES	128
#define DIF	192
#define K	320
#define BPTR	328
#define OUT	336
#define TWICE	344
#define FRAME	424

/* One limb of a partial product: lo of X[j] * rdx into the CF chain at position j, hi into the
   OF chain at position j + 1. */
.macro STEP off, x, j, lo, hi
	mulxq	\off+8*\j(\x), %rax, %rdi
	adcxq	%rax, \lo
	adoxq	%rdi, \hi
.endm

/* The eight limbs of X at \off(\x) times rdx into w0..w8, from cleared flags; the carries
   out of w7 (CF) and w8 (OF) are left in the flags. */
.macro STEPS8 off, x, w0, w1, w2, w3, w4, w5, w6, w7, w8
	xorl	%eax, %eax
	STEP	\off, \x, 0, \w0, \w1
	STEP	\off, \x, 1, \w1, \w2
	STEP	\off, \x, 2, \w2, \w3
	STEP	\off, \x, 3, \w3, \w4
	STEP	\off, \x, 4, \w4, \w5
	STEP	\off, \x, 5, \w5, \w6
	STEP	\off, \x, 6, \w6, \w7
	STEP	\off, \x, 7, \w7, \w8
.endm

/* w0..w8 += X[0..8) * rdx for X = the 8 limbs at \off(\x); what passes w8 goes to c9. */
.macro ADDROW off, x, w0, w1, w2, w3, w4, w5, w6, w7, w8, c9
	STEPS8	\off, \x, \w0, \w1, \w2, \w3, \w4, \w5, \w6, \w7, \w8
	movl	$0, %eax
	adcxq	%rax, \w8
	adcxq	%rax, \c9
	adoxq	%rax, \c9
.endm

/* The same for the nine limbs of X at \off(\x), the last one 0 or 1. */
.macro ADDROW9 off, x, w0, w1, w2, w3, w4, w5, w6, w7, w8, c9
	STEPS8	\off, \x, \w0, \w1, \w2, \w3, \w4, \w5, \w6, \w7, \w8
	STEP	\off, \x, 8, \w8, \c9
	movl	$0, %eax
	adcxq	%rax, \c9
.endm

/* rdx = b[idx], or a[idx] for the square. */
.macro LOADB sq, idx
.if \sq
	movq	8*(\idx)(%rsi), %rdx
.else
	movq	BPTR(%rsp), %rdx
	movq	8*(\idx)(%rdx), %rdx
.endif
.endm

/* q[i] = w0 * k mod 2^64, kept for row i + 8, and left in rdx. */
.macro QSTEP i, w0
	movq	\w0, %rdx
	imulq	K(%rsp), %rdx
	movq	%rdx, Q+8*(\i)(%rsp)
.endm

.macro ROW_LOW sq, i, w0, w1, w2, w3, w4, w5, w6, w7, w8, c9
	xorq	\c9, \c9
	LOADB	\sq, \i
	ADDROW	0, %rsi, \w0, \w1, \w2, \w3, \w4, \w5, \w6, \w7, \w8, \c9
	QSTEP	\i, \w0
	ADDROW	0, %rcx, \w0, \w1, \w2, \w3, \w4, \w5, \w6, \w7, \w8, \c9
.endm

.macro ROW_MID sq, i, w0, w1, w2, w3, w4, w5, w6, w7, w8, c9
	xorq	\c9, \c9
.if \sq
	LOADB	\sq, \i
	ADDROW9	TWICE, %rsp, \w0, \w1, \w2, \w3, \w4, \w5, \w6, \w7, \w8, \c9
.else
	LOADB	\sq, \i
	ADDROW	0, %rsi, \w0, \w1, \w2, \w3, \w4, \w5, \w6, \w7, \w8, \c9
	LOADB	\sq, \i-8
	ADDROW	64, %rsi, \w0, \w1, \w2, \w3, \w4, \w5, \w6, \w7, \w8, \c9
.endif
	movq	Q+8*(\i-8)(%rsp), %rdx
	ADDROW	64, %rcx, \w0, \w1, \w2, \w3, \w4, \w5, \w6, \w7, \w8, \c9
	QSTEP	\i, \w0
	ADDROW	0, %rcx, \w0, \w1, \w2, \w3, \w4, \w5, \w6, \w7, \w8, \c9
.endm

.macro ROW_HIGH sq, i, w0, w1, w2, w3, w4, w5, w6, w7, w8, c9
	xorq	\c9, \c9
	LOADB	\sq, \i-8
	ADDROW	64, %rsi, \w0, \w1, \w2, \w3, \w4, \w5, \w6, \w7, \w8, \c9
	movq	Q+8*(\i-8)(%rsp), %rdx
	ADDROW	64, %rcx, \w0, \w1, \w2, \w3, \w4, \w5, \w6, \w7, \w8, \c9
	movq	\w0, RES+8*(\i-16)(%rsp)
.endm

/* DIF[j] = limb j of the sum (\src) - m[j] - the borrow. */
.macro SUBLIMB j, src, op=sbbq
	movq	\src, %rax
	\op	8*\j(%rcx), %rax
	movq	%rax, DIF+8*\j(%rsp)
.endm

/* out[j] = the sum's limb (\src) when the subtraction borrowed, else DIF[j]. */
.macro SELLIMB j, src
	movq	DIF+8*\j(%rsp), %rax
	cmovcq	\src, %rax
	movq	%rax, 8*\j(%rdi)
.endm

/* The body of both kernels, with a in rsi, m in rcx and the frame set up. */
.macro MONT16 sq
	/* The window of row 0: positions 0..8 of a sum still zero. */
	xorl	%ebx, %ebx
	xorl	%ebp, %ebp
	xorl	%r8d, %r8d
	xorl	%r9d, %r9d
	xorl	%r10d, %r10d
	xorl	%r11d, %r11d
	xorl	%r12d, %r12d
	xorl	%r13d, %r13d
	xorl	%r14d, %r14d
	ROW_LOW	\sq, 0, %rbx, %rbp, %r8, %r9, %r10, %r11, %r12, %r13, %r14, %r15
	ROW_LOW	\sq, 1, %rbp, %r8, %r9, %r10, %r11, %r12, %r13, %r14, %r15, %rbx
	ROW_LOW	\sq, 2, %r8, %r9, %r10, %r11, %r12, %r13, %r14, %r15, %rbx, %rbp
	ROW_LOW	\sq, 3, %r9, %r10, %r11, %r12, %r13, %r14, %r15, %rbx, %rbp, %r8
	ROW_LOW	\sq, 4, %r10, %r11, %r12, %r13, %r14, %r15, %rbx, %rbp, %r8, %r9
	ROW_LOW	\sq, 5, %r11, %r12, %r13, %r14, %r15, %rbx, %rbp, %r8, %r9, %r10
	ROW_LOW	\sq, 6, %r12, %r13, %r14, %r15, %rbx, %rbp, %r8, %r9, %r10, %r11
	ROW_LOW	\sq, 7, %r13, %r14, %r15, %rbx, %rbp, %r8, %r9, %r10, %r11, %r12
	ROW_MID	\sq, 8, %r14, %r15, %rbx, %rbp, %r8, %r9, %r10, %r11, %r12, %r13
	ROW_MID	\sq, 9, %r15, %rbx, %rbp, %r8, %r9, %r10, %r11, %r12, %r13, %r14
	ROW_MID	\sq, 10, %rbx, %rbp, %r8, %r9, %r10, %r11, %r12, %r13, %r14, %r15
	ROW_MID	\sq, 11, %rbp, %r8, %r9, %r10, %r11, %r12, %r13, %r14, %r15, %rbx
	ROW_MID	\sq, 12, %r8, %r9, %r10, %r11, %r12, %r13, %r14, %r15, %rbx, %rbp
	ROW_MID	\sq, 13, %r9, %r10, %r11, %r12, %r13, %r14, %r15, %rbx, %rbp, %r8
	ROW_MID	\sq, 14, %r10, %r11, %r12, %r13, %r14, %r15, %rbx, %rbp, %r8, %r9
	ROW_MID	\sq, 15, %r11, %r12, %r13, %r14, %r15, %rbx, %rbp, %r8, %r9, %r10
	ROW_HIGH	\sq, 16, %r12, %r13, %r14, %r15, %rbx, %rbp, %r8, %r9, %r10, %r11
	ROW_HIGH	\sq, 17, %r13, %r14, %r15, %rbx, %rbp, %r8, %r9, %r10, %r11, %r12
	ROW_HIGH	\sq, 18, %r14, %r15, %rbx, %rbp, %r8, %r9, %r10, %r11, %r12, %r13
	ROW_HIGH	\sq, 19, %r15, %rbx, %rbp, %r8, %r9, %r10, %r11, %r12, %r13, %r14
	ROW_HIGH	\sq, 20, %rbx, %rbp, %r8, %r9, %r10, %r11, %r12, %r13, %r14, %r15
	ROW_HIGH	\sq, 21, %rbp, %r8, %r9, %r10, %r11, %r12, %r13, %r14, %r15, %rbx
	ROW_HIGH	\sq, 22, %r8, %r9, %r10, %r11, %r12, %r13, %r14, %r15, %rbx, %rbp
	ROW_HIGH	\sq, 23, %r9, %r10, %r11, %r12, %r13, %r14, %r15, %rbx, %rbp, %r8
	/* The sum is RES (low half), r10..r15, rbx, rbp (high half) and r8 (its top, 0 or 1),
	   below 2m. Subtract m with one borrow chain; keep the sum when it was below m, which
	   the borrow out of the top says (the flags last until the choice). */
	SUBLIMB	0, RES(%rsp), subq
	.irp	j, 1, 2, 3, 4, 5, 6, 7
	SUBLIMB	\j, RES+8*\j(%rsp)
	.endr
	SUBLIMB	8, %r10
	SUBLIMB	9, %r11
	SUBLIMB	10, %r12
	SUBLIMB	11, %r13
	SUBLIMB	12, %r14
	SUBLIMB	13, %r15
	SUBLIMB	14, %rbx
	SUBLIMB	15, %rbp
	sbbq	$0, %r8
	movq	OUT(%rsp), %rdi
	.irp	j, 0, 1, 2, 3, 4, 5, 6, 7
	SELLIMB	\j, RES+8*\j(%rsp)
	.endr
	SELLIMB	8, %r10
	SELLIMB	9, %r11
	SELLIMB	10, %r12
	SELLIMB	11, %r13
	SELLIMB	12, %r14
	SELLIMB	13, %r15
	SELLIMB	14, %rbx
	SELLIMB	15, %rbp
.endm

.macro PUSHREG r
	pushq	\r
	.cfi_adjust_cfa_offset 8
	.cfi_rel_offset \r, 0
.endm

.macro POPREG r
	popq	\r
	.cfi_adjust_cfa_offset -8
	.cfi_restore \r
.endm

.macro PROLOGUE
	.cfi_startproc
	.irp	r, %rbx, %rbp, %r12, %r13, %r14, %r15
	PUSHREG	\r
	.endr
	subq	$FRAME, %rsp
	.cfi_adjust_cfa_offset FRAME
.endm

.macro EPILOGUE
	addq	$FRAME, %rsp
	.cfi_adjust_cfa_offset -FRAME
	.irp	r, %r15, %r14, %r13, %r12, %rbp, %rbx
	POPREG	\r
	.endr
	ret
	.cfi_endproc
.endm

/* rdi = out, rsi = a, rdx = b, rcx = m, r8 = k */
	.globl	Mp_MontMul16Adx
	.hidden	Mp_MontMul16Adx
	.type	Mp_MontMul16Adx, @function
	.p2align 5
Mp_MontMul16Adx:
	PROLOGUE
	movq	%rdi, OUT(%rsp)
	movq	%rdx, BPTR(%rsp)
	movq	%r8, K(%rsp)
	MONT16	0
	EPILOGUE
	.size	Mp_MontMul16Adx, .-Mp_MontMul16Adx

/* rdi = out, rsi = a, rdx = m, rcx = k */
	.globl	Mp_MontSquare16Adx
	.hidden	Mp_MontSquare16Adx
	.type	Mp_MontSquare16Adx, @function
	.p2align 5
Mp_MontSquare16Adx:
	PROLOGUE
	movq	%rdi, OUT(%rsp)
	movq	%rcx, K(%rsp)
	movq	%rdx, %rcx
	/* 2 a[0..8), nine limbs: one carry chain through the doubled limbs. */
	movq	(%rsi), %rax
	addq	%rax, %rax
	movq	%rax, TWICE(%rsp)
	.irp	j, 1, 2, 3, 4, 5, 6, 7
	movq	8*\j(%rsi), %rax
	adcq	%rax, %rax
	movq	%rax, TWICE+8*\j(%rsp)
	.endr
	movl	$0, %eax
	adcq	%rax, %rax
	movq	%rax, TWICE+64(%rsp)
	MONT16	1
	EPILOGUE
	.size	Mp_MontSquare16Adx, .-Mp_MontSquare16Adx

	.section .note.GNU-stack,"",@progbits
