// ChaCha20 in groups of nine blocks: eight in AVX2 registers (register i holds word i of consecutive blocks) and
// a ninth in general-purpose registers, whose rounds run on the integer units beside the vector ones.
//
// void KelvaneChaCha20Avx2Groups(const uint32_t state[16], const uint8_t* in, uint8_t* out, size_t groups)
//
// out = in XOR keystream for groups * 576 bytes (groups > 0), blocks state[12], state[12] + 1, ... (the counter
// wraps modulo 2^32); the vector blocks come first, the general-purpose one is the ninth. `out` may be `in`.
// System V ABI; a leaf that saves what it uses, so the same code runs in every build.

#if defined(__x86_64__)

// Rotations by 16 and 8 are byte shuffles, by 12 and 7 two shifts and an or.
        .section .rodata
        .p2align 5
.Lrotate16:
        .byte 2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13
        .byte 2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13
.Lrotate8:
        .byte 3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14
        .byte 3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14
.Lcounters:
        .long 0, 1, 2, 3, 4, 5, 6, 7
.Lgroup:
        .long 9, 9, 9, 9, 9, 9, 9, 9

// The frame, from the 32-byte aligned stack pointer.
#define VC(k) (32 * ((k) - 8))          /* vector c words 8-11 while they are out of registers */
#define X(i) (128 + 32 * (i))           /* word i of the eight blocks' starting state */
#define S(i) (640 + 4 * (i))            /* word i of the ninth block's starting state (counter already + 8) */
#define SC(k) (704 + 4 * ((k) - 8))     /* general-purpose c words 8-11 while they are out of registers */
#define KEYSTREAM 736                   /* the ninth block's keystream, 64 bytes */
#define IN 800
#define OUT 808
#define GROUPS 816
#define SAVED_RSP 824                   /* the stack pointer after the pushes */
#define FRAME 864

// Vector rows: a in ymm0-3, b in ymm4-7, d in ymm12-15; two c words at a time in ymm8/ymm9, the other two in
// the frame; ymm10/ymm11 are the shifts' temporaries.
// a += b; d = rotate(d ^ a) by a byte shuffle, for two quarter rounds.
.macro VAD a0, b0, d0, a1, b1, d1, shuffle
        vpaddd \b0, \a0, \a0
        vpaddd \b1, \a1, \a1
        vpxor \a0, \d0, \d0
        vpxor \a1, \d1, \d1
        vpshufb \shuffle(%rip), \d0, \d0
        vpshufb \shuffle(%rip), \d1, \d1
.endm

// c += d; b = rotate(b ^ c, bits), for two quarter rounds with their c words in ymm8 and ymm9, read first from
// the frame's words load0 and load1 when those are given.
.macro VCB b0, d0, b1, d1, bits, load0, load1
.ifb \load0
        vpaddd \d0, %ymm8, %ymm8
        vpaddd \d1, %ymm9, %ymm9
.else
        vpaddd VC(\load0)(%rsp), \d0, %ymm8
        vpaddd VC(\load1)(%rsp), \d1, %ymm9
.endif
        vpxor %ymm8, \b0, \b0
        vpxor %ymm9, \b1, \b1
        vpslld $\bits, \b0, %ymm10
        vpslld $\bits, \b1, %ymm11
        vpsrld $(32 - \bits), \b0, \b0
        vpsrld $(32 - \bits), \b1, \b1
        vpor %ymm10, \b0, \b0
        vpor %ymm11, \b1, \b1
.endm

// The same steps on the ninth block: a in eax, ebx, ecx, edx; b in esi, edi, ebp, r8d; d in r9d-r12d; two c
// words at a time in r13d/r14d.
.macro SAD a0, b0, d0, a1, b1, d1, bits
        add \b0, \a0
        add \b1, \a1
        xor \a0, \d0
        xor \a1, \d1
        rol $\bits, \d0
        rol $\bits, \d1
.endm

.macro SCB b0, d0, b1, d1, bits
        add \d0, %r13d
        add \d1, %r14d
        xor %r13d, \b0
        xor %r14d, \b1
        rol $\bits, \b0
        rol $\bits, \b1
.endm

// Stores the c words in registers (store0, store1) and loads two others (load0, load1): the general-purpose ones
// here, the vector ones in the next VCB.
.macro SWAPC store0, store1, load0, load1
        vmovdqa %ymm8, VC(\store0)(%rsp)
        vmovdqa %ymm9, VC(\store1)(%rsp)
        mov %r13d, SC(\store0)(%rsp)
        mov %r14d, SC(\store1)(%rsp)
        mov SC(\load0)(%rsp), %r13d
        mov SC(\load1)(%rsp), %r14d
.endm

// Four quarter rounds on all nine blocks: pairs P (c words in registers) and Q (c words swapped in after P is
// done). Q's first step needs no c word, so it runs beside P's to give the core independent work.
.macro HALF_ROUND pa0, pb0, pd0, pa1, pb1, pd1, qa0, qb0, qd0, qa1, qb1, qd1, \
                  spa0, spb0, spd0, spa1, spb1, spd1, sqa0, sqb0, sqd0, sqa1, sqb1, sqd1, \
                  store0, store1, load0, load1
        VAD \pa0, \pb0, \pd0, \pa1, \pb1, \pd1, .Lrotate16
        SAD \spa0, \spb0, \spd0, \spa1, \spb1, \spd1, 16
        VAD \qa0, \qb0, \qd0, \qa1, \qb1, \qd1, .Lrotate16
        SAD \sqa0, \sqb0, \sqd0, \sqa1, \sqb1, \sqd1, 16
        VCB \pb0, \pd0, \pb1, \pd1, 12
        SCB \spb0, \spd0, \spb1, \spd1, 12
        VAD \pa0, \pb0, \pd0, \pa1, \pb1, \pd1, .Lrotate8
        SAD \spa0, \spb0, \spd0, \spa1, \spb1, \spd1, 8
        VCB \pb0, \pd0, \pb1, \pd1, 7
        SCB \spb0, \spd0, \spb1, \spd1, 7
        SWAPC \store0, \store1, \load0, \load1
        VCB \qb0, \qd0, \qb1, \qd1, 12, \load0, \load1
        SCB \sqb0, \sqd0, \sqb1, \sqd1, 12
        VAD \qa0, \qb0, \qd0, \qa1, \qb1, \qd1, .Lrotate8
        SAD \sqa0, \sqb0, \sqd0, \sqa1, \sqb1, \sqd1, 8
        VCB \qb0, \qd0, \qb1, \qd1, 7
        SCB \sqb0, \sqd0, \sqb1, \sqd1, 7
.endm

// A column round and a diagonal round. c words 8 and 9 serve the first column pair and the last diagonal pair, 10
// and 11 the pairs between, so each half round swaps c words once and every reload is far from its store.
.macro DOUBLE_ROUND
        HALF_ROUND %ymm0, %ymm4, %ymm12, %ymm1, %ymm5, %ymm13, %ymm2, %ymm6, %ymm14, %ymm3, %ymm7, %ymm15, \
                   %eax, %esi, %r9d, %ebx, %edi, %r10d, %ecx, %ebp, %r11d, %edx, %r8d, %r12d, \
                   8, 9, 10, 11
        HALF_ROUND %ymm0, %ymm5, %ymm15, %ymm1, %ymm6, %ymm12, %ymm2, %ymm7, %ymm13, %ymm3, %ymm4, %ymm14, \
                   %eax, %edi, %r12d, %ebx, %ebp, %r9d, %ecx, %r8d, %r10d, %edx, %esi, %r11d, \
                   10, 11, 8, 9
.endm

// Four words (r0-r3, one per register, eight blocks each) into four registers that hold words 0-3 of block j in
// their low half and of block j + 4 in their high half (r0 block 0, r1 block 1, ...); clobbers ymm8-ymm11.
.macro TRANSPOSE r0, r1, r2, r3
        vpunpckldq \r1, \r0, %ymm8
        vpunpckhdq \r1, \r0, %ymm9
        vpunpckldq \r3, \r2, %ymm10
        vpunpckhdq \r3, \r2, %ymm11
        vpunpcklqdq %ymm10, %ymm8, \r0
        vpunpckhqdq %ymm10, %ymm8, \r1
        vpunpcklqdq %ymm11, %ymm9, \r2
        vpunpckhqdq %ymm11, %ymm9, \r3
.endm

// Bytes `half` to half + 31 of blocks j and j + 4 from transposed words: lo holds the first 16 bytes, hi the next.
// rsi is in, rdi out; clobbers ymm8/ymm9.
.macro XOR_HALVES lo, hi, j, half
        vperm2i128 $0x20, \hi, \lo, %ymm8
        vperm2i128 $0x31, \hi, \lo, %ymm9
        vpxor (64 * \j + \half)(%rsi), %ymm8, %ymm8
        vpxor (64 * (\j + 4) + \half)(%rsi), %ymm9, %ymm9
        vmovdqu %ymm8, (64 * \j + \half)(%rdi)
        vmovdqu %ymm9, (64 * (\j + 4) + \half)(%rdi)
.endm

        .text
        .p2align 5
        .globl KelvaneChaCha20Avx2Groups
        .type KelvaneChaCha20Avx2Groups, @function
KelvaneChaCha20Avx2Groups:
        .cfi_startproc
        endbr64
        push %rbp
        .cfi_adjust_cfa_offset 8
        .cfi_offset %rbp, -16
        push %rbx
        .cfi_adjust_cfa_offset 8
        .cfi_offset %rbx, -24
        push %r12
        .cfi_adjust_cfa_offset 8
        .cfi_offset %r12, -32
        push %r13
        .cfi_adjust_cfa_offset 8
        .cfi_offset %r13, -40
        push %r14
        .cfi_adjust_cfa_offset 8
        .cfi_offset %r14, -48
        push %r15
        .cfi_adjust_cfa_offset 8
        .cfi_offset %r15, -56
        mov %rsp, %rax
        .cfi_def_cfa_register %rax
        sub $FRAME, %rsp
        and $-32, %rsp
        mov %rax, SAVED_RSP(%rsp)
        // The call frame is 56 bytes above the stack pointer saved at SAVED_RSP.
        .cfi_escape 0x0f, 0x06, 0x77, 0xb8, 0x06, 0x06, 0x23, 0x38

        mov %rsi, IN(%rsp)
        mov %rdx, OUT(%rsp)
        mov %rcx, GROUPS(%rsp)
        .irp i, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
        vpbroadcastd (4 * \i)(%rdi), %ymm0
        vmovdqa %ymm0, X(\i)(%rsp)
        mov (4 * \i)(%rdi), %eax
        mov %eax, S(\i)(%rsp)
        .endr
        vmovdqa X(12)(%rsp), %ymm0
        vpaddd .Lcounters(%rip), %ymm0, %ymm0
        vmovdqa %ymm0, X(12)(%rsp)
        addl $8, S(12)(%rsp)

.Lnext_group:
        vmovdqa X(10)(%rsp), %ymm10
        vmovdqa X(11)(%rsp), %ymm11
        vmovdqa %ymm10, VC(10)(%rsp)
        vmovdqa %ymm11, VC(11)(%rsp)
        mov S(10)(%rsp), %eax
        mov S(11)(%rsp), %ebx
        mov %eax, SC(10)(%rsp)
        mov %ebx, SC(11)(%rsp)
        vmovdqa X(0)(%rsp), %ymm0
        vmovdqa X(1)(%rsp), %ymm1
        vmovdqa X(2)(%rsp), %ymm2
        vmovdqa X(3)(%rsp), %ymm3
        vmovdqa X(4)(%rsp), %ymm4
        vmovdqa X(5)(%rsp), %ymm5
        vmovdqa X(6)(%rsp), %ymm6
        vmovdqa X(7)(%rsp), %ymm7
        vmovdqa X(8)(%rsp), %ymm8
        vmovdqa X(9)(%rsp), %ymm9
        vmovdqa X(12)(%rsp), %ymm12
        vmovdqa X(13)(%rsp), %ymm13
        vmovdqa X(14)(%rsp), %ymm14
        vmovdqa X(15)(%rsp), %ymm15
        mov S(0)(%rsp), %eax
        mov S(1)(%rsp), %ebx
        mov S(2)(%rsp), %ecx
        mov S(3)(%rsp), %edx
        mov S(4)(%rsp), %esi
        mov S(5)(%rsp), %edi
        mov S(6)(%rsp), %ebp
        mov S(7)(%rsp), %r8d
        mov S(8)(%rsp), %r13d
        mov S(9)(%rsp), %r14d
        mov S(12)(%rsp), %r9d
        mov S(13)(%rsp), %r10d
        mov S(14)(%rsp), %r11d
        mov S(15)(%rsp), %r12d
        mov $5, %r15d                   // two double rounds per pass

        .p2align 4
.Ldouble_rounds:
        DOUBLE_ROUND
        DOUBLE_ROUND
        dec %r15d
        jnz .Ldouble_rounds

        // The ninth block: add the starting state, then XOR its 64 bytes (in and out at 512).
        add S(0)(%rsp), %eax
        add S(1)(%rsp), %ebx
        add S(2)(%rsp), %ecx
        add S(3)(%rsp), %edx
        add S(4)(%rsp), %esi
        add S(5)(%rsp), %edi
        add S(6)(%rsp), %ebp
        add S(7)(%rsp), %r8d
        add S(8)(%rsp), %r13d
        add S(9)(%rsp), %r14d
        add S(12)(%rsp), %r9d
        add S(13)(%rsp), %r10d
        add S(14)(%rsp), %r11d
        add S(15)(%rsp), %r12d
        mov %eax, (KEYSTREAM + 0)(%rsp)
        mov %ebx, (KEYSTREAM + 4)(%rsp)
        mov %ecx, (KEYSTREAM + 8)(%rsp)
        mov %edx, (KEYSTREAM + 12)(%rsp)
        mov %esi, (KEYSTREAM + 16)(%rsp)
        mov %edi, (KEYSTREAM + 20)(%rsp)
        mov %ebp, (KEYSTREAM + 24)(%rsp)
        mov %r8d, (KEYSTREAM + 28)(%rsp)
        mov %r13d, (KEYSTREAM + 32)(%rsp)
        mov %r14d, (KEYSTREAM + 36)(%rsp)
        mov SC(10)(%rsp), %eax
        mov SC(11)(%rsp), %ebx
        add S(10)(%rsp), %eax
        add S(11)(%rsp), %ebx
        mov %eax, (KEYSTREAM + 40)(%rsp)
        mov %ebx, (KEYSTREAM + 44)(%rsp)
        mov %r9d, (KEYSTREAM + 48)(%rsp)
        mov %r10d, (KEYSTREAM + 52)(%rsp)
        mov %r11d, (KEYSTREAM + 56)(%rsp)
        mov %r12d, (KEYSTREAM + 60)(%rsp)
        mov IN(%rsp), %rsi
        mov OUT(%rsp), %rdi
        vmovdqa KEYSTREAM(%rsp), %ymm10
        vmovdqa (KEYSTREAM + 32)(%rsp), %ymm11
        vpxor 512(%rsi), %ymm10, %ymm10
        vpxor 544(%rsi), %ymm11, %ymm11
        vmovdqu %ymm10, 512(%rdi)
        vmovdqu %ymm11, 544(%rdi)

        // The eight vector blocks: add the starting state; c words 8-11 go to the frame.
        vpaddd X(0)(%rsp), %ymm0, %ymm0
        vpaddd X(1)(%rsp), %ymm1, %ymm1
        vpaddd X(2)(%rsp), %ymm2, %ymm2
        vpaddd X(3)(%rsp), %ymm3, %ymm3
        vpaddd X(4)(%rsp), %ymm4, %ymm4
        vpaddd X(5)(%rsp), %ymm5, %ymm5
        vpaddd X(6)(%rsp), %ymm6, %ymm6
        vpaddd X(7)(%rsp), %ymm7, %ymm7
        vpaddd X(8)(%rsp), %ymm8, %ymm8
        vpaddd X(9)(%rsp), %ymm9, %ymm9
        vpaddd X(12)(%rsp), %ymm12, %ymm12
        vpaddd X(13)(%rsp), %ymm13, %ymm13
        vpaddd X(14)(%rsp), %ymm14, %ymm14
        vpaddd X(15)(%rsp), %ymm15, %ymm15
        vmovdqa VC(10)(%rsp), %ymm10
        vmovdqa VC(11)(%rsp), %ymm11
        vpaddd X(10)(%rsp), %ymm10, %ymm10
        vpaddd X(11)(%rsp), %ymm11, %ymm11
        vmovdqa %ymm8, VC(8)(%rsp)
        vmovdqa %ymm9, VC(9)(%rsp)
        vmovdqa %ymm10, VC(10)(%rsp)
        vmovdqa %ymm11, VC(11)(%rsp)

        // Bytes 0-31 of each block: words 0-7.
        TRANSPOSE %ymm0, %ymm1, %ymm2, %ymm3
        TRANSPOSE %ymm4, %ymm5, %ymm6, %ymm7
        XOR_HALVES %ymm0, %ymm4, 0, 0
        XOR_HALVES %ymm1, %ymm5, 1, 0
        XOR_HALVES %ymm2, %ymm6, 2, 0
        XOR_HALVES %ymm3, %ymm7, 3, 0
        // Bytes 32-63: words 8-15.
        vmovdqa VC(8)(%rsp), %ymm0
        vmovdqa VC(9)(%rsp), %ymm1
        vmovdqa VC(10)(%rsp), %ymm2
        vmovdqa VC(11)(%rsp), %ymm3
        TRANSPOSE %ymm0, %ymm1, %ymm2, %ymm3
        TRANSPOSE %ymm12, %ymm13, %ymm14, %ymm15
        XOR_HALVES %ymm0, %ymm12, 0, 32
        XOR_HALVES %ymm1, %ymm13, 1, 32
        XOR_HALVES %ymm2, %ymm14, 2, 32
        XOR_HALVES %ymm3, %ymm15, 3, 32

        // The next group's counters.
        add $576, %rsi
        add $576, %rdi
        mov %rsi, IN(%rsp)
        mov %rdi, OUT(%rsp)
        vmovdqa X(12)(%rsp), %ymm0
        vpaddd .Lgroup(%rip), %ymm0, %ymm0
        vmovdqa %ymm0, X(12)(%rsp)
        addl $9, S(12)(%rsp)
        decq GROUPS(%rsp)
        jnz .Lnext_group

        vzeroupper
        mov SAVED_RSP(%rsp), %rsp
        .cfi_def_cfa %rsp, 56
        pop %r15
        .cfi_adjust_cfa_offset -8
        .cfi_restore %r15
        pop %r14
        .cfi_adjust_cfa_offset -8
        .cfi_restore %r14
        pop %r13
        .cfi_adjust_cfa_offset -8
        .cfi_restore %r13
        pop %r12
        .cfi_adjust_cfa_offset -8
        .cfi_restore %r12
        pop %rbx
        .cfi_adjust_cfa_offset -8
        .cfi_restore %rbx
        pop %rbp
        .cfi_adjust_cfa_offset -8
        .cfi_restore %rbp
        ret
        .cfi_endproc
        .size KelvaneChaCha20Avx2Groups, . - KelvaneChaCha20Avx2Groups

#if defined(__CET__)
// Indirect-branch tracking and shadow-stack compatible: endbr64 at the entry, plain call and return.
        .section .note.gnu.property, "a"
        .p2align 3
        .long 4
        .long 16
        .long 5
        .asciz "GNU"
        .long 0xc0000002
        .long 4
        .long 3
        .p2align 3
#endif

#endif

        .section .note.GNU-stack, "", @progbits
