"""Small signal helpers for the phoneme generator and its checks (standard library only; sox resamples)."""

import array
import cmath
import math
import subprocess
import wave


def read_wav(path):
    """Mono 16-bit WAV -> (list of floats in -1..1, rate)."""
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2:
            raise ValueError(f"{path}: only 16-bit WAV files are read")
        rate, channels = w.getframerate(), w.getnchannels()
        data = array.array("h")
        data.frombytes(w.readframes(w.getnframes()))
    return [data[i] / 32768.0 for i in range(0, len(data), channels)], rate


def write_wav(path, x, rate):
    data = array.array("h", (max(-32767, min(32767, int(round(v * 32767)))) for v in x))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(int(rate))
        w.writeframes(data.tobytes())


def resample(x, rate_in, rate_out):
    """Band-limited resampling through sox (very high quality, linear phase)."""
    if rate_in == rate_out:
        return list(x)
    scale = max(1e-9, max((abs(v) for v in x), default=0.0))
    raw = array.array("f", (v / scale * 0.5 for v in x)).tobytes()
    fmt = ["-t", "raw", "-e", "floating-point", "-b", "32", "-c", "1"]
    out = subprocess.run(["sox", "-V1", *fmt, "-r", str(rate_in), "-", *fmt, "-", "rate", "-v", str(rate_out)],
                         input=raw, capture_output=True, check=True).stdout
    y = array.array("f")
    y.frombytes(out)
    return [v * 2 * scale for v in y]


# Biquads after the audio EQ cookbook (R. Bristow-Johnson).
def biquad(kind, f0, rate, q=0.7071, gain_db=0.0):
    w = 2 * math.pi * f0 / rate
    c, s = math.cos(w), math.sin(w)
    alpha = s / (2 * q)
    a = 10 ** (gain_db / 40)
    if kind == "lowpass":
        b = [(1 - c) / 2, 1 - c, (1 - c) / 2]
        den = [1 + alpha, -2 * c, 1 - alpha]
    elif kind == "highpass":
        b = [(1 + c) / 2, -(1 + c), (1 + c) / 2]
        den = [1 + alpha, -2 * c, 1 - alpha]
    elif kind == "peak":
        b = [1 + alpha * a, -2 * c, 1 - alpha * a]
        den = [1 + alpha / a, -2 * c, 1 - alpha / a]
    elif kind == "highshelf":
        sq = 2 * math.sqrt(a) * alpha
        b = [a * ((a + 1) + (a - 1) * c + sq), -2 * a * ((a - 1) + (a + 1) * c), a * ((a + 1) + (a - 1) * c - sq)]
        den = [(a + 1) - (a - 1) * c + sq, 2 * ((a - 1) - (a + 1) * c), (a + 1) - (a - 1) * c - sq]
    else:
        raise ValueError(kind)
    return [v / den[0] for v in b], [1.0, den[1] / den[0], den[2] / den[0]]


def lfilter(coeffs, x):
    (b0, b1, b2), (_, a1, a2) = coeffs
    y = [0.0] * len(x)
    x1 = x2 = y1 = y2 = 0.0
    for i, v in enumerate(x):
        o = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2
        x2, x1, y2, y1 = x1, v, y1, o
        y[i] = o
    return y


def filtfilt(coeffs, x):
    """Zero-phase: forward and backward, so segments cut afterwards keep their timing."""
    return lfilter(coeffs, lfilter(coeffs, x[::-1])[::-1])


def butter(kind, f0, rate, order, x):
    """Butterworth high- or low-pass of even order as cascaded biquads, zero phase."""
    for k in range(order // 2):
        q = 1 / (2 * math.cos(math.pi * (2 * k + 1) / (2 * order)))
        x = filtfilt(biquad(kind, f0, rate, q), x)
    return x


def rms(x):
    return math.sqrt(sum(v * v for v in x) / max(1, len(x)))


def fft(x):
    """Radix-2 FFT of a complex list whose length is a power of two."""
    n = len(x)
    a = list(x)
    j = 0
    for i in range(1, n):
        bit = n >> 1
        while j & bit:
            j ^= bit
            bit >>= 1
        j |= bit
        if i < j:
            a[i], a[j] = a[j], a[i]
    size = 2
    while size <= n:
        w = cmath.exp(-2j * math.pi / size)
        half = size // 2
        tw = [w ** k for k in range(half)]
        for start in range(0, n, size):
            for k in range(half):
                u = a[start + k]
                v = a[start + k + half] * tw[k]
                a[start + k] = u + v
                a[start + k + half] = u - v
        size *= 2
    return a


def power_spectrum(frame, nfft):
    n = len(frame)
    win = [0.5 - 0.5 * math.cos(2 * math.pi * i / (n - 1)) for i in range(n)] if n > 1 else [1.0]
    spectrum = fft([frame[i] * win[i] for i in range(n)] + [0.0] * (nfft - n))
    return [abs(spectrum[k]) ** 2 for k in range(nfft // 2 + 1)]


def mel(f):
    return 2595 * math.log10(1 + f / 700)


def mel_bank(nfft, rate, bands, lo, hi):
    """Triangular filters evenly spaced on the mel scale."""
    edges = [mel(lo) + (mel(hi) - mel(lo)) * i / (bands + 1) for i in range(bands + 2)]
    hz = [700 * (10 ** (m / 2595) - 1) for m in edges]
    bins = [f * nfft / rate for f in hz]
    bank = []
    for b in range(bands):
        l, c, h = bins[b], bins[b + 1], bins[b + 2]
        row = []
        for k in range(int(math.floor(l)), int(math.ceil(h)) + 1):
            if l < k < c:
                row.append((k, (k - l) / (c - l)))
            elif c <= k < h:
                row.append((k, (h - k) / (h - c)))
        bank.append(row)
    return bank


def log_bands(x, rate, bands=24, lo=150.0, hi=6000.0, frame_ms=25.0, hop_ms=10.0, nfft=512):
    """Log mel band energies (dB) per frame."""
    flen, hop = int(rate * frame_ms / 1000), int(rate * hop_ms / 1000)
    bank = mel_bank(nfft, rate, bands, lo, hi)
    out = []
    for start in range(0, max(1, len(x) - flen + 1), hop):
        p = power_spectrum(x[start:start + flen], nfft)
        out.append([10 * math.log10(1e-10 + sum(p[k] * w for k, w in row)) for row in bank])
    return out


def dtw(a, b):
    """Dynamic time warping distance (mean Euclidean frame distance along the best path)."""
    inf = float("inf")
    n, m = len(a), len(b)
    dist = lambda u, v: math.sqrt(sum((p - q) ** 2 for p, q in zip(u, v)))
    prev = [inf] * (m + 1)
    prev[0] = 0.0
    steps_prev = [0] * (m + 1)
    for i in range(1, n + 1):
        cur = [inf] * (m + 1)
        steps = [0] * (m + 1)
        for j in range(1, m + 1):
            d = dist(a[i - 1], b[j - 1])
            best, s = prev[j - 1], steps_prev[j - 1]
            if prev[j] < best:
                best, s = prev[j], steps_prev[j]
            if cur[j - 1] < best:
                best, s = cur[j - 1], steps[j - 1]
            cur[j] = best + d
            steps[j] = s + 1
        prev, steps_prev = cur, steps
    return prev[m] / max(1, steps_prev[m])


def lpc(x, order):
    """Autocorrelation LPC (Levinson-Durbin): coefficients a[0..order] with a[0] = 1."""
    r = [sum(x[i] * x[i + k] for i in range(len(x) - k)) for k in range(order + 1)]
    if r[0] <= 0:
        return [1.0] + [0.0] * order
    r[0] *= 1.0001
    a = [1.0] + [0.0] * order
    err = r[0]
    for i in range(1, order + 1):
        acc = r[i] + sum(a[j] * r[i - j] for j in range(1, i))
        k = -acc / err
        a = [a[j] + k * a[i - j] if 0 < j < i else a[j] for j in range(order + 1)]
        a[i] = k
        err *= 1 - k * k
    return a


def lpc_envelope_db(x, rate, order=12, points=256, fmax=5000.0):
    """LPC spectral envelope in dB at `points` frequencies from 0 to fmax."""
    win = [x[i] * (0.54 - 0.46 * math.cos(2 * math.pi * i / (len(x) - 1))) for i in range(len(x))]
    a = lpc(win, order)
    env = []
    for p in range(points):
        w = 2 * math.pi * (fmax * p / (points - 1)) / rate
        h = sum(a[k] * cmath.exp(-1j * w * k) for k in range(len(a)))
        env.append(-20 * math.log10(max(1e-9, abs(h))))
    return env


def formants(x, rate, order=12, count=3, fmax=4000.0):
    """The first peaks of the LPC envelope above 150 Hz, in Hz."""
    pts = 400
    env = lpc_envelope_db(x, rate, order, pts, fmax)
    peaks = []
    for i in range(1, pts - 1):
        f = fmax * i / (pts - 1)
        if f > 150 and env[i] > env[i - 1] and env[i] >= env[i + 1]:
            peaks.append(round(f))
    return peaks[:count]


def interpolate(x, positions, half=16):
    """Values of x at fractional positions (Hann-windowed sinc, `half` taps each side)."""
    out = []
    n = len(x)
    for p in positions:
        i = int(math.floor(p))
        f = p - i
        acc = 0.0
        for k in range(-half + 1, half + 1):
            j = i + k
            if 0 <= j < n:
                t = k - f
                w = 0.5 + 0.5 * math.cos(math.pi * t / half) if abs(t) < half else 0.0
                acc += x[j] * (1.0 if t == 0 else math.sin(math.pi * t) / (math.pi * t)) * w
        out.append(acc)
    return out


def period(x, rate, fmin=60.0, fmax=250.0):
    """Pitch period in samples (autocorrelation with parabolic refinement)."""
    lo, hi = int(rate / fmax), int(rate / fmin)
    n = len(x) - hi - 2
    if n <= lo:
        raise ValueError("segment too short for a pitch period")
    def ac(lag):
        return sum(x[i] * x[i + lag] for i in range(n))
    values = {lag: ac(lag) for lag in range(lo - 1, hi + 2)}
    best = max(range(lo, hi + 1), key=lambda lag: values[lag])
    a, b, c = values[best - 1], values[best], values[best + 1]
    shift = 0.5 * (a - c) / (a - 2 * b + c) if (a - 2 * b + c) != 0 else 0.0
    return best + shift


def frame_db(x, rate, ms=5.0):
    hop = max(1, int(rate * ms / 1000))
    return [20 * math.log10(1e-9 + rms(x[i:i + hop])) for i in range(0, len(x), hop)], hop


def stoi(clean, degraded, rate):
    """Short-time objective intelligibility (Taal et al., 2011) of `degraded` against the time-aligned
    `clean`: about 0.4 for speech lost in noise, above 0.9 for speech that is easy to follow."""
    fs = 10000
    x = resample(clean, rate, fs)
    y = resample(degraded, rate, fs)
    n = min(len(x), len(y))
    x, y = x[:n], y[:n]
    flen, hop, nfft, segment = 256, 128, 512, 30
    win = [0.5 - 0.5 * math.cos(2 * math.pi * (i + 1) / (flen + 1)) for i in range(flen)]
    frames = list(range(0, n - flen, hop))
    energy = [10 * math.log10(1e-12 + sum((x[s + i] * win[i]) ** 2 for i in range(flen))) for s in frames]
    top = max(energy)
    frames = [s for s, e in zip(frames, energy) if e > top - 40]  # silent frames do not count
    centres = [150 * 2 ** (k / 3) for k in range(15)]
    edges = [(c * 2 ** (-1 / 6) * nfft / fs, c * 2 ** (1 / 6) * nfft / fs) for c in centres]
    def bands(sig, s):
        spectrum = fft([sig[s + i] * win[i] for i in range(flen)] + [0.0] * (nfft - flen))
        p = [abs(v) ** 2 for v in spectrum[:nfft // 2 + 1]]
        return [math.sqrt(sum(p[k] for k in range(len(p)) if lo <= k < hi)) for lo, hi in edges]
    X = [bands(x, s) for s in frames]
    Y = [bands(y, s) for s in frames]
    clip = 1 + 10 ** (15 / 20)
    total, count = 0.0, 0
    for m in range(segment, len(frames) + 1):
        for j in range(len(centres)):
            xs = [X[k][j] for k in range(m - segment, m)]
            ys = [Y[k][j] for k in range(m - segment, m)]
            nx, ny = math.sqrt(sum(v * v for v in xs)), math.sqrt(sum(v * v for v in ys))
            alpha = nx / ny if ny > 0 else 0.0
            ys = [min(alpha * b, clip * a) for a, b in zip(xs, ys)]
            mx, my = sum(xs) / segment, sum(ys) / segment
            xs = [v - mx for v in xs]
            ys = [v - my for v in ys]
            den = math.sqrt(sum(v * v for v in xs) * sum(v * v for v in ys))
            total += sum(a * b for a, b in zip(xs, ys)) / den if den > 0 else 0.0
            count += 1
    return total / count if count else 0.0
