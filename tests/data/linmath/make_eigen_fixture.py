#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes eigen_cases.txt: integer matrices with reference eigenvalues and a tolerance for each.

Needs Debian's python3-numpy and python3-mpmath; run once from this folder.  The tests only
read the output.

Cases: companion matrices (controllable canonical form: ones above the diagonal, last row
-a[j]/a[n]) of monic integer polynomials up to degree 31, random and with known roots;
polynomials with repeated roots; Jordan blocks and diagonalisable matrices with repeated
eigenvalues, hidden by an integer similarity with an integer inverse.

The references are the eigenvalues in 60-digit arithmetic (mpmath), checked against numpy's
double-precision LAPACK result.  The tolerance of an eigenvalue is how far it moves when the
matrix is perturbed by relative size 64·n·2^-63 (largest move over a few random
perturbations, times 4): roundoff of a backward-stable method moves an eigenvalue about that
much, a simple one by its condition number, a k-fold defective one by the k-th root.
"""
import random

import mpmath
import numpy as np

mpmath.mp.dps = 60
RNG = random.Random(20240611)
EPS = mpmath.mpf(2) ** -63


def poly_from_roots(roots):
    """Integer coefficients, ascending, of the monic polynomial with these (integer or
    Gaussian-integer, conjugate-closed) roots."""
    coeffs = [mpmath.mpc(1)]
    for r in roots:
        nxt = [mpmath.mpc(0)] * (len(coeffs) + 1)
        for k, c in enumerate(coeffs):
            nxt[k + 1] += c
            nxt[k] -= r * c
        coeffs = nxt
    ints = []
    for c in coeffs:
        assert abs(c.imag) < 1e-40 and abs(c.real - mpmath.nint(c.real)) < 1e-40
        ints.append(int(mpmath.nint(c.real)))
    return ints


def companion(a):
    n = len(a) - 1
    assert a[-1] == 1
    m = [[0] * n for _ in range(n)]
    for i in range(n - 1):
        m[i][i + 1] = 1
    for j in range(n):
        m[n - 1][j] = -a[j]
    return m


def unimodular(n, steps):
    """An integer matrix with determinant ±1 (so its inverse is integer too)."""
    s = [[int(i == j) for j in range(n)] for i in range(n)]
    for _ in range(steps):
        i, j = RNG.sample(range(n), 2)
        f = RNG.choice((-2, -1, 1, 2))
        for k in range(n):
            s[i][k] += f * s[j][k]
    return s


def conjugated(j_matrix, steps):
    n = len(j_matrix)
    s = mpmath.matrix(unimodular(n, steps))
    a = s * mpmath.matrix(j_matrix) * mpmath.inverse(s)
    out = [[int(mpmath.nint(a[i, k])) for k in range(n)] for i in range(n)]
    assert all(abs(a[i, k] - out[i][k]) < 1e-30 for i in range(n) for k in range(n))
    return out


def jordan(blocks):
    n = sum(size for _, size in blocks)
    m = [[0] * n for _ in range(n)]
    p = 0
    for value, size in blocks:
        for i in range(size):
            m[p + i][p + i] = value
            if i + 1 < size:
                m[p + i][p + i + 1] = 1
        p += size
    return m


def eigenvalues(m):
    ev = mpmath.eig(mpmath.matrix(m), left=False, right=False)
    return [mpmath.mpc(e) for e in ev]


def matched(reference, values):
    """Pairs each reference eigenvalue with a distinct nearest value (greedy)."""
    free = list(values)
    result = []
    for r in reference:
        k = min(range(len(free)), key=lambda i: abs(free[i] - r))
        result.append(free.pop(k))
    return result


def tolerances(m, reference, trials=4):
    n = len(m)
    a = mpmath.matrix(m)
    norm = mpmath.mnorm(a, 'F')
    delta = 64 * n * EPS * norm
    worst = [mpmath.mpf(0)] * n
    for _ in range(trials):
        e = mpmath.matrix(n, n)
        for i in range(n):
            for k in range(n):
                e[i, k] = RNG.uniform(-1, 1)
        e *= delta / mpmath.mnorm(e, 'F')
        moved = matched(reference, eigenvalues(a + e))
        worst = [max(w, abs(x - r)) for w, x, r in zip(worst, moved, reference)]
    return [4 * w for w in worst]


def check_against_numpy(name, m, reference, tol):
    got = np.linalg.eigvals(np.array(m, dtype=float))
    # numpy works in doubles: allow its larger roundoff (2^-52 instead of 2^-63, and the k-th
    # root of it for defective eigenvalues) by scaling the tolerance generously.
    moved = matched(reference, [mpmath.mpc(complex(g)) for g in got])
    for r, g, t in zip(reference, moved, tol):
        bound = max(t * 2 ** 11, mpmath.mpf(t) ** 0.5 * 10)
        assert abs(g - r) <= bound, (name, r, g, t)


def case_list():
    cases = []
    for degree in (3, 5, 8, 12, 16, 20, 25, 31):
        a = [RNG.randint(-9, 9) for _ in range(degree)] + [1]
        cases.append((f'random_poly_deg{degree}', companion(a)))
    cases.append(('poly_distinct_real_deg10', companion(poly_from_roots(range(-5, 5)))))
    pairs = [mpmath.mpc(-1, 2), mpmath.mpc(-1, -2), mpmath.mpc(0, 3), mpmath.mpc(0, -3),
             mpmath.mpc(2, 1), mpmath.mpc(2, -1), -4, 3]
    cases.append(('poly_complex_pairs_deg8', companion(poly_from_roots(pairs))))
    cases.append(('poly_repeated_deg11', companion(poly_from_roots(
        [-1] * 4 + [2] * 3 + [mpmath.mpc(-1, 2), mpmath.mpc(-1, -2)] * 2))))
    cases.append(('poly_zero_root_5fold', companion(poly_from_roots([0] * 5 + [1, -2]))))
    cases.append(('poly_one_8fold', companion(poly_from_roots([1] * 8))))
    cases.append(('jordan_2x4_m1x3_5', conjugated(jordan([(2, 4), (-1, 3), (5, 1)]), 14)))
    cases.append(('jordan_zero_6', conjugated(jordan([(0, 6)]), 10)))
    cases.append(('jordan_3x5_plain', jordan([(3, 5)])))
    cases.append(('semisimple_repeated',
                  conjugated(jordan([(2, 1)] * 3 + [(-1, 1)] * 2 + [(3, 1)]), 12)))
    return cases


def reference_of(m):
    ev = eigenvalues(m)
    # Round eigenvalues that are integers or Gaussian integers up to roundoff of 60 digits.
    out = []
    for e in ev:
        re, im = mpmath.nint(e.real), mpmath.nint(e.imag)
        out.append(mpmath.mpc(re if abs(e.real - re) < 1e-25 else e.real,
                              im if abs(e.imag - im) < 1e-25 else e.imag))
    return out


def main():
    lines = ['# name n, then n rows of integer entries, then n lines: re im tolerance',
             '# made by make_eigen_fixture.py (mpmath references, checked with numpy)']
    for name, m in case_list():
        n = len(m)
        reference = reference_of(m)
        tol = tolerances(m, reference)
        check_against_numpy(name, m, reference, tol)
        lines.append(f'case {name} {n}')
        lines.extend(' '.join(str(x) for x in row) for row in m)
        for r, t in zip(reference, tol):
            lines.append(f'{mpmath.nstr(r.real, 30)} {mpmath.nstr(r.imag, 30)} '
                         f'{mpmath.nstr(t, 6)}')
        print(f'{name}: n={n}, largest tolerance {mpmath.nstr(max(tol), 3)}')
    with open('eigen_cases.txt', 'w') as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
