#!/usr/bin/env python3
"""Big-integer test vectors from Python's integers, for BigIntegerTest.

Usage: bigint_vectors.py SEED
Prints one case a line: an operation, its operands and the expected result, all numbers in
hexadecimal with an optional leading "-" (the form TBigInteger reads and writes in radix 16):
  add A B R | sub A B R | mul A B R | cmp A B S | sumcmp A B C S
  divmod A B Q M        Q truncated toward zero, M the residue in [0, |B|)
  modpow A E M R | modinv A M R (R is "none" when there is no inverse)
  shl A N R | shr A N R (N decimal; shr rounds toward minus infinity)
  bytes A H             H the shortest big-endian bytes of A >= 0 ("00" for zero)
Operands run from 1 to 4096 bits, with zero, one, negative values, powers of two and their
neighbours at limb boundaries.
"""
import random
import sys


def hx(v):
    return ('-' if v < 0 else '') + format(abs(v), 'X')


SPECIAL_BITS = [1, 2, 7, 8, 31, 32, 33, 63, 64, 65, 95, 96, 97, 127, 128, 129, 255, 256, 257,
                384, 521, 1023, 1024, 2048, 3072, 4096]


def bits(rng, limit=4096):
    if rng.random() < 0.5:
        return min(limit, rng.choice(SPECIAL_BITS))
    return rng.randint(1, limit)


def value(rng, limit=4096, signed=True):
    r = rng.random()
    n = bits(rng, limit)
    if r < 0.05:
        v = 0
    elif r < 0.10:
        v = 1
    elif r < 0.25:
        v = (1 << n) + rng.choice([-1, 0, 1])
    elif r < 0.30:
        v = (1 << (32 * max(1, n // 32))) - rng.randint(1, 8)
    else:
        v = rng.getrandbits(n) | (1 << (n - 1))
    if signed and rng.random() < 0.35:
        v = -v
    return v


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return -q if (a < 0) != (b < 0) else q


def main():
    rng = random.Random(int(sys.argv[1]) if len(sys.argv) > 1 else 1)
    out = []
    for _ in range(300):
        a, b = value(rng), value(rng)
        out.append(f'add {hx(a)} {hx(b)} {hx(a + b)}')
        out.append(f'sub {hx(a)} {hx(b)} {hx(a - b)}')
        out.append(f'mul {hx(a)} {hx(b)} {hx(a * b)}')
        out.append(f'cmp {hx(a)} {hx(b)} {(a > b) - (a < b)}')
        c = a + b + rng.choice([-1, 0, 0, 1])
        out.append(f'sumcmp {hx(a)} {hx(b)} {hx(c)} {(a + b > c) - (a + b < c)}')
        if b != 0:
            out.append(f'divmod {hx(a)} {hx(b)} {hx(trunc_div(a, b))} {hx(a % abs(b))}')
        s = rng.choice([0, 1, 31, 32, 33, 64, rng.randint(0, 300)])
        out.append(f'shl {hx(a)} {s} {hx(a << s)}')
        out.append(f'shr {hx(a)} {s} {hx(a >> s)}')
        p = abs(a)
        out.append(f'bytes {hx(p)} {p.to_bytes(max(1, (p.bit_length() + 7) // 8), "big").hex().upper()}')
    # Sums of negatives that land on limb boundaries, compared with the same value made directly.
    for k in (1, 2, 3, 8):
        for t in (1, 7, 0xFFFFFFFF):
            a, b = -((1 << (32 * k)) - t), -t
            out.append(f'sumcmp {hx(a)} {hx(b)} {hx(a + b)} 0')
    for _ in range(150):
        m = abs(value(rng, signed=False)) or 1
        a = abs(value(rng, limit=m.bit_length() + 64, signed=False))
        e = abs(value(rng, limit=rng.choice([17, 64, 256]), signed=False))
        out.append(f'modpow {hx(a)} {hx(e)} {hx(m)} {hx(pow(a, e, m))}')
        if m > 1:
            try:
                inv = hx(pow(a, -1, m))
            except ValueError:
                inv = 'none'
            out.append(f'modinv {hx(a)} {hx(m)} {inv}')
    for n in (1024, 4096):
        m = rng.getrandbits(n) | (1 << (n - 1)) | 1
        a, e = rng.getrandbits(n) % m, rng.getrandbits(n)
        out.append(f'modpow {hx(a)} {hx(e)} {hx(m)} {hx(pow(a, e, m))}')
    # Moduli with an inverse for sure: primes.
    for p in ((1 << 127) - 1, (1 << 255) - 19, (1 << 521) - 1):
        a = rng.getrandbits(p.bit_length()) % p or 1
        out.append(f'modinv {hx(a)} {hx(p)} {hx(pow(a, -1, p))}')
    print('\n'.join(out))


main()
