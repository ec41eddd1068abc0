#!/usr/bin/python3
"""Writes FiltfiltReference.h: reference outputs of zero-phase (forward-backward) filtering
with the ends of the trace handled as scipy.signal.sosfiltfilt does by default:

  - the trace is extended at both ends by odd extension (mirrored through its end samples),
    padlen = 3 * (2 * sections + 1 - min(sections with b2 == 0, sections with a2 == 0));
  - each pass starts from the filter's steady state for the first sample it sees
    (sosfilt_zi scaled by that sample), so a trace that starts away from zero does not ring;
  - the padding is cut off again after the backward pass.

This script uses plain Python only (no numpy, no scipy), so the tables can be made on a
machine without them; it is an independent implementation, not a copy of the plug-in's code:
the analog prototypes (Butterworth, Chebyshev I and II in closed form, Bessel with norm
'delay' from the roots of the reverse Bessel polynomial), the band transforms, the bilinear
transform with pre-warped edges, the grouping into second-order sections and a transposed
direct form II filter with scipy's lfilter_zi steady state are all written out below,
following the textbook formulas that scipy.signal also follows. Before writing, the script
checks its designs against the scipy responses committed in FilterReference.h (128 designs,
all four families and types), and when scipy is importable it also checks every output
against scipy.signal.sosfiltfilt; it stops on a difference.

Inputs: the 1 kHz test trace of FilterReference.h (read from that file), and a photometry-like
trace made here: a 1.2 V level that bleaches slowly, a few slow transients and noise, at 100 Hz.

    /usr/bin/python3 tests/wavenor/make_filtfilt_reference.py > tests/wavenor/FiltfiltReference.h
"""
import cmath
import math
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


# ---------------------------------------------------------------- analog prototypes (zpk)

def prod(values):
    r = 1 + 0j
    for v in values:
        r *= v
    return r


def buttap(n):
    p = [-cmath.exp(1j * math.pi * m / (2 * n)) for m in range(-n + 1, n, 2)]
    return [], p, 1.0


def cheb1ap(n, rp):
    eps = math.sqrt(10 ** (0.1 * rp) - 1.0)
    mu = math.asinh(1.0 / eps) / n
    p = [-cmath.sinh(mu + 1j * math.pi * m / (2 * n)) for m in range(-n + 1, n, 2)]
    k = prod(-x for x in p).real
    if n % 2 == 0:
        k /= math.sqrt(1.0 + eps * eps)
    return [], p, k


def cheb2ap(n, rs):
    de = 1.0 / math.sqrt(10 ** (0.1 * rs) - 1.0)
    mu = math.asinh(1.0 / de) / n
    if n % 2:
        ms = list(range(-n + 1, 0, 2)) + list(range(2, n, 2))
    else:
        ms = list(range(-n + 1, n, 2))
    z = [-(1j / math.sin(m * math.pi / (2 * n))).conjugate() for m in ms]
    p = [-cmath.exp(1j * math.pi * m / (2 * n)) for m in range(-n + 1, n, 2)]
    p = [1.0 / complex(math.sinh(mu) * x.real, math.cosh(mu) * x.imag) for x in p]
    k = (prod(-x for x in p) / prod(-x for x in z)).real
    return z, p, k


def polyroots(coeffs):
    """Roots of sum coeffs[i] s^i by Durand-Kerner iteration, polished by Newton steps."""
    n = len(coeffs) - 1
    lead = coeffs[-1]
    c = [x / lead for x in coeffs]

    def value(s):
        v = 0j
        for a in reversed(c):
            v = v * s + a
        return v

    def derivative(s):
        v = 0j
        for i in range(n, 0, -1):
            v = v * s + i * c[i]
        return v

    radius = 1.0 + max(abs(x) for x in c[:-1])
    roots = [radius * cmath.exp(1j * (2 * math.pi * i / n + 0.4)) for i in range(n)]
    for _ in range(2000):
        moved = 0.0
        for i in range(n):
            den = prod(roots[i] - roots[j] for j in range(n) if j != i)
            step = value(roots[i]) / den
            roots[i] -= step
            moved = max(moved, abs(step))
        if moved < 1e-15 * radius:
            break
    for i in range(n):
        for _ in range(5):
            d = derivative(roots[i])
            if d != 0:
                roots[i] -= value(roots[i]) / d
    return roots


def besselap_delay(n):
    # H(s) = theta_n(0) / theta_n(s), theta_n the reverse Bessel polynomial (unit group delay).
    coeffs = [math.factorial(2 * n - k) / (2 ** (n - k) * math.factorial(k) * math.factorial(n - k)) for k in range(n + 1)]
    p = polyroots(coeffs)
    return [], p, coeffs[0]


# ---------------------------------------------------------------- frequency transforms

def lp2lp(z, p, k, wo):
    degree = len(p) - len(z)
    return [x * wo for x in z], [x * wo for x in p], k * wo ** degree


def lp2hp(z, p, k, wo):
    degree = len(p) - len(z)
    zh = [wo / x for x in z] + [0j] * degree
    ph = [wo / x for x in p]
    return zh, ph, k * (prod(-x for x in z) / prod(-x for x in p)).real


def lp2bp(z, p, k, wo, bw):
    degree = len(p) - len(z)
    zl = [x * bw / 2 for x in z]
    pl = [x * bw / 2 for x in p]
    zb = [x + cmath.sqrt(x * x - wo * wo) for x in zl] + [x - cmath.sqrt(x * x - wo * wo) for x in zl] + [0j] * degree
    pb = [x + cmath.sqrt(x * x - wo * wo) for x in pl] + [x - cmath.sqrt(x * x - wo * wo) for x in pl]
    return zb, pb, k * bw ** degree


def lp2bs(z, p, k, wo, bw):
    degree = len(p) - len(z)
    zh = [(bw / 2) / x for x in z]
    ph = [(bw / 2) / x for x in p]
    zb = [x + cmath.sqrt(x * x - wo * wo) for x in zh] + [x - cmath.sqrt(x * x - wo * wo) for x in zh]
    zb += [1j * wo] * degree + [-1j * wo] * degree
    pb = [x + cmath.sqrt(x * x - wo * wo) for x in ph] + [x - cmath.sqrt(x * x - wo * wo) for x in ph]
    return zb, pb, k * (prod(-x for x in z) / prod(-x for x in p)).real


def bilinear(z, p, k, fs):
    fs2 = 2.0 * fs
    degree = len(p) - len(z)
    zz = [(fs2 + x) / (fs2 - x) for x in z] + [-1 + 0j] * degree
    pz = [(fs2 + x) / (fs2 - x) for x in p]
    return zz, pz, k * (prod(fs2 - x for x in z) / prod(fs2 - x for x in p)).real


def design(family, ftype, order, rate, edges, ripple):
    if family == "Butterworth":
        z, p, k = buttap(order)
    elif family == "Bessel":
        z, p, k = besselap_delay(order)
    elif family == "ChebyshevI":
        z, p, k = cheb1ap(order, ripple)
    else:
        z, p, k = cheb2ap(order, ripple)
    warped = [2.0 * rate * math.tan(math.pi * f / rate) for f in edges]
    if ftype == "LowPass":
        z, p, k = lp2lp(z, p, k, warped[0])
    elif ftype == "HighPass":
        z, p, k = lp2hp(z, p, k, warped[0])
    else:
        wo = math.sqrt(warped[0] * warped[1])
        bw = warped[1] - warped[0]
        z, p, k = (lp2bp if ftype == "BandPass" else lp2bs)(z, p, k, wo, bw)
    return bilinear(z, p, k, rate)


# ---------------------------------------------------------------- second-order sections

def split_roots(roots):
    """Conjugate pairs (upper half) and real roots."""
    reals = sorted(r.real for r in roots if abs(r.imag) <= 1e-9 * max(1.0, abs(r)))
    pairs = sorted((r for r in roots if r.imag > 1e-9 * max(1.0, abs(r))), key=lambda r: (r.real, r.imag))
    return pairs, reals


def quadratics(roots):
    """The roots as polynomial factors [1, c1, c2] (degree 2) or [1, c1, 0] (degree 1)."""
    pairs, reals = split_roots(roots)
    factors = [[1.0, -2.0 * r.real, abs(r) ** 2] for r in pairs]
    while len(reals) >= 2:
        a, b = reals.pop(), reals.pop()
        factors.append([1.0, -(a + b), a * b])
    if reals:
        factors.append([1.0, -reals.pop(), 0.0])
    return factors


def to_sos(z, p, k):
    # Poles and zeros are grouped without care for their pairing: the output of the
    # forward-backward filtering with steady-state starts does not depend on it, only the
    # padding length depends on the number of sections and of first-order ones.
    pf = quadratics(p)
    zf = quadratics(z)
    count = max(len(pf), len(zf))
    pf += [[1.0, 0.0, 0.0]] * (count - len(pf))
    zf += [[1.0, 0.0, 0.0]] * (count - len(zf))
    # A lone first-order pole goes with a lone first-order zero when there is one.
    pf.sort(key=lambda f: f[2] == 0.0)
    zf.sort(key=lambda f: f[2] == 0.0)
    sos = [zf[i] + pf[i] for i in range(count)]
    sos[0] = [k * x for x in sos[0][:3]] + sos[0][3:]
    return sos


def padlen(sos):
    taps = 2 * len(sos) + 1
    taps -= min(sum(1 for s in sos if s[2] == 0.0), sum(1 for s in sos if s[5] == 0.0))
    return 3 * taps


def section_zi(s):
    # Transposed direct form II: y = b0 x + z1; z1' = b1 x - a1 y + z2; z2' = b2 x - a2 y.
    # At rest for a constant input x = 1 the output is the section's DC gain g.
    b0, b1, b2, _, a1, a2 = s
    g = (b0 + b1 + b2) / (1.0 + a1 + a2)
    z2 = b2 - a2 * g
    z1 = b1 - a1 * g + z2
    return [z1, z2], g


def sosfilt(sos, x, start):
    """Filters x through the sections, each starting at its steady state for the constant
    input start (sosfilt with zi = sosfilt_zi(sos) * start)."""
    states = []
    level = start
    for s in sos:
        zi, g = section_zi(s)
        states.append([zi[0] * level, zi[1] * level])
        level *= g
    y = []
    for v in x:
        for s, st in zip(sos, states):
            b0, b1, b2, _, a1, a2 = s
            out = b0 * v + st[0]
            st[0] = b1 * v - a1 * out + st[1]
            st[1] = b2 * v - a2 * out
            v = out
        y.append(v)
    return y


def sosfiltfilt(sos, x):
    n = padlen(sos)
    if len(x) <= n:
        n = len(x) - 1
    ext = [2 * x[0] - x[i] for i in range(n, 0, -1)] + list(x) + [2 * x[-1] - x[-2 - i] for i in range(n)]
    y = sosfilt(sos, ext, ext[0])
    y = sosfilt(sos, y[::-1], y[-1])[::-1]
    return y[n:len(y) - n], n


# ---------------------------------------------------------------- inputs and cases

def reference_input():
    with open(os.path.join(HERE, "FilterReference.h")) as f:
        text = f.read()
    body = re.search(r"filterInput\[\] = \{([^}]*)\}", text).group(1)
    return [float(v) for v in body.split(",")]


def photometry_trace(count, rate):
    """A recorded-looking photometry trace: 1.2 V that bleaches by 8 % with a 40 s time
    constant, calcium-like transients of 10 to 30 mV, and 2 mV of noise (a fixed linear
    congruential generator and the Box-Muller form, so that the trace is the same anywhere)."""
    state = [12345]

    def uniform():
        state[0] = (1103515245 * state[0] + 12345) % 2 ** 31
        return (state[0] + 0.5) / 2 ** 31

    values = []
    events = [(3.0, 0.02), (11.5, 0.03), (19.0, 0.01), (27.2, 0.025)]
    for i in range(count):
        t = i / rate
        v = 1.2 * (0.92 + 0.08 * math.exp(-t / 40.0))
        for start, height in events:
            if t >= start:
                v += height * math.exp(-(t - start) / 0.8) * (1.0 - math.exp(-(t - start) / 0.1))
        noise = math.sqrt(-2.0 * math.log(uniform())) * math.cos(2 * math.pi * uniform())
        values.append(v + 0.002 * noise)
    return values


def as_float32(values):
    import struct
    return [struct.unpack("f", struct.pack("f", v))[0] for v in values]


def fmt(values, form="%.12g"):
    return ", ".join(form % v for v in values)


def check_with_scipy(sos, x, y):
    try:
        import numpy as np
        from scipy import signal
    except ImportError:
        return "not checked (no scipy here)"
    expected = signal.sosfiltfilt(np.array(sos), np.array(x))
    worst = float(np.max(np.abs(expected - np.array(y))))
    if worst > 1e-9 * max(1.0, float(np.max(np.abs(expected)))):
        sys.exit("differs from scipy.signal.sosfiltfilt by %g" % worst)
    return "checked against scipy %s" % signal.__name__


def check_designs():
    """The designs here against the scipy responses committed in FilterReference.h (every
    family and type at orders 1, 2, 5 and 10): stops when one differs by more than 1e-5 dB
    anywhere above -100 dB."""
    with open(os.path.join(HERE, "FilterReference.h")) as f:
        text = f.read()
    arrays = dict((name, [float(v) for v in body.split(",")]) for name, body in
                  re.findall(r"static const (?:double|unsigned char) (\w+)\[\] = \{([^}]*)\}", text))
    cases = re.findall(r'\{"(\w+)", "(\w+)", ([\d.e+-]+), (\d+), ([\d.e+-]+), ([\d.e+-]+), ([\d.e+-]+), \d+, (\w+)Hz', text)
    worst = 0.0
    for family, ftype, rate, order, low, high, ripple, name in cases:
        rate, low, high = float(rate), float(low), float(high)
        edges = (low, high) if ftype in ("BandPass", "BandStop") else ((high,) if ftype == "LowPass" else (low,))
        sos = to_sos(*design(family, ftype, int(order), rate, edges, float(ripple)))
        for f, db in zip(arrays[name + "Hz"], arrays[name + "Db"]):
            zi = cmath.exp(-2j * math.pi * f / rate)
            h = prod((s[0] + s[1] * zi + s[2] * zi * zi) / (s[3] + s[4] * zi + s[5] * zi * zi) for s in sos)
            if db > -100.0:
                worst = max(worst, abs(20.0 * math.log10(max(abs(h), 1e-300)) - db))
    if len(cases) < 100 or worst > 1e-5:
        sys.exit("designs differ from the scipy responses: %d cases, %g dB" % (len(cases), worst))
    return "%d designs within %.1g dB of the scipy responses" % (len(cases), worst)


def main():
    sys.stderr.write("%s\n" % check_designs())
    out = sys.stdout
    out.write("// Generated by make_filtfilt_reference.py (plain Python, see its text). Do not edit.\n")
    out.write("#pragma once\n\nnamespace FiltfiltReference {\n\n")
    photometry_rate = 100.0
    photometry = as_float32(photometry_trace(3500, photometry_rate))
    out.write("constexpr double photometryRate = %g;\nconstexpr int photometryCount = %d;\n" % (photometry_rate, len(photometry)))
    out.write("static const float photometryInput[] = {%s};\n\n" % fmt(photometry, "%.9g"))
    out.write("struct Case\n{\n    const char* family;\n    const char* type;\n    int order;\n    double low;\n"
              "    double high;\n    double ripple;\n    bool photometry; // input: photometryInput, else FilterReference::filterInput\n"
              "    int padding;\n    const double* output;\n};\n\n")
    reference = as_float32(reference_input())
    cases = [("Butterworth", "LowPass", 10, 0.0, 30.0, 0.0, False), ("Bessel", "HighPass", 5, 50.0, 0.0, 0.0, False),
             ("ChebyshevI", "BandPass", 4, 80.0, 160.0, 0.5, False),
             ("ChebyshevII", "BandStop", 10, 100.0, 140.0, 40.0, False),
             ("Butterworth", "BandPass", 10, 100.0, 140.0, 0.0, False), ("Bessel", "LowPass", 1, 0.0, 20.0, 0.0, False),
             ("Butterworth", "HighPass", 2, 0.5, 0.0, 0.0, True), ("Butterworth", "HighPass", 4, 0.2, 0.0, 0.0, True),
             ("ChebyshevI", "LowPass", 3, 0.0, 5.0, 1.0, True)]
    entries = []
    notes = []
    for i, (family, ftype, order, low, high, ripple, phot) in enumerate(cases):
        edges = (low, high) if ftype in ("BandPass", "BandStop") else ((high,) if ftype == "LowPass" else (low,))
        rate = photometry_rate if phot else 1000.0
        x = photometry if phot else reference
        sos = to_sos(*design(family, ftype, order, rate, edges, ripple))
        y, pad = sosfiltfilt(sos, x)
        notes.append(check_with_scipy(sos, x, y))
        out.write("static const double c%dOut[] = {%s};\n" % (i, fmt(y)))
        entries.append('    {"%s", "%s", %d, %g, %g, %g, %s, %d, c%dOut},\n'
                       % (family, ftype, order, low, high, ripple, "true" if phot else "false", pad, i))
    out.write("\nstatic const Case cases[] = {\n%s};\n\n} // namespace FiltfiltReference\n" % "".join(entries))
    sys.stderr.write("%s\n" % notes[0])


if __name__ == "__main__":
    main()
