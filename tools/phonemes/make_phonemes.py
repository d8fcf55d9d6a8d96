#!/usr/bin/env python3
"""Makes data/phonemes.bin: the 35 one-bit phoneme recordings, 575 bytes (4600 samples) each.

Each phoneme is cut from espeak-ng speech (a sustained vowel or a carrier syllable given as phoneme
input), shaped for a one-bit speaker and quantised. See README.md for the reasons behind each step.

    python3 tools/phonemes/make_phonemes.py [--out data/phonemes.bin] [--quantizer sd1] [--wavs DIR]
                                            [--source NAME=INPUT] [--jobs N]
"""

import argparse
import math
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dsp  # noqa: E402
import espeak  # noqa: E402
from espeak import Espeak  # noqa: E402

# The espeak-ng the committed data was made with; another version makes other bytes.
ESPEAK_VERSION = "1.51"

SLOT = 4600            # samples a phoneme
SLOT_BYTES = SLOT // 8
# The player sends a sample every 25 us or 26.5 us (the calibration ends at either loop count,
# depending on where in a clock tick it starts): 40.0 or 37.7 kHz. Designed for the middle.
RATE = 38800
PERIODS = 12           # pitch periods a voiced slot holds, so voiced slots join without a jump
F0 = PERIODS * RATE / SLOT  # 101.2 Hz
ESPEAK_PITCH = 62      # espeak-ng's pitch setting nearest that F0 (with pitch range 0: a monotone)

# Table order: slot k is table position k + 1. Kinds decide how the sound is cut and shaped.
#   name, kind, espeak-ng phoneme input, the phoneme to cut, level in dB against the vowels, and
#   options: "lead" (s): cut whole periods in a row from that long before the phoneme, its glide in;
#   "whiten": flatten the noise's spectrum; "frication" (input, phoneme, dB, whiten): noise of a
#   voiceless partner added to a voiced fricative's murmur.
PHONEMES = [
    ("U", "vowel", "[['U]]", "U", 0),
    ("A", "vowel", "[['e]]", "e", 0),
    (" ", "pause", None, None, 0),
    ("B", "stop", "[[@b'@]]", "b", 0),
    ("D", "stop", "[[@d'@]]", "d", 0),
    ("G", "stop", "[[@g'@]]", "g", 0),
    ("J", "affricate", "[[@dZ'@]]", "dZ", -2),
    ("P", "stop", "[[@p'@]]", "p", 0),
    ("T", "stop", "[[@t'@]]", "t", 0),
    ("K", "stop", "[[@k'@]]", "k", 0),
    ("W", "sonorant", "[[A:w'A:]]", "w", -3),
    ("Y", "sonorant", "[[A:j'A:]]", "j", -3),
    ("R", "vowel", "[[@r'i:]]", "r", -1, {"lead": 0.060}),
    ("L", "sonorant", "[[A:l'A:]]", "l", -3),
    ("M", "sonorant", "[[A:m'A:]]", "m", -5),
    ("N", "sonorant", "[[i:n'i:]]", "n", -5),
    ("S", "fricative", "[[A:s'A:]]", "s", 0),
    ("V", "fricative", "[[A:v'A:]]", "v", -4, {"frication": ("[[A:f'A:]]", "f", -9, True)}),
    ("F", "fricative", "[[A:f'A:]]", "f", -3, {"whiten": True}),
    ("H", "fricative", "[[h'@]]", "h", -4),
    ("Z", "fricative", "[[A:z'A:]]", "z", -3, {"frication": ("[[A:s'A:]]", "s", -6)}),
    ("AW", "vowel", "[['O:]]", "O:", 0),
    ("AH", "vowel", "[['A:]]", "A:", 0),
    ("UH", "vowel", "[['V]]", "V", 0),
    ("AE", "vowel", "[['a]]", "a", 0),
    ("OH", "vowel", "[['o]]", "o", 0),
    ("EH", "vowel", "[['E]]", "E", 0),
    ("OO", "vowel", "[['u:]]", "u:", 0),
    ("IH", "vowel", "[['I#]]", "I#", 0),
    ("EE", "vowel", "[[A:'i:]]", "i:", 0, {"lead": 0.030}),
    ("WH", "glide", "[[w'V]]", "w", -1),
    ("SH", "fricative", "[[A:S'A:]]", "S", -3),
    ("TZ", "affricate", "[[@tS'@]]", "tS", -2),
    ("TH", "fricative", "[[A:T'A:]]", "T", -3),
    ("ZH", "fricative", "[[A:Z'A:]]", "Z", -3),
]
VOICED_FRICATIVES = {"V", "Z", "ZH"}
NASALS = {"M", "N"}
# Frication lives above 5 kHz; vowels and sonorants are kept to the speech band.
WIDE_BAND = {"S", "Z", "SH", "ZH", "TZ", "J", "T", "K", "P", "F", "TH", "H", "D", "G", "B"}

VOWEL_RMS = 0.39       # quantiser input level of a vowel (full scale 1)
SHELF_DB = 12.0        # treble lift above 1.5 kHz before quantising (not for nasals)
VOICE_BAR = 0.5        # closure voicing of B D G J against espeak-ng's own
PEAK = 0.92            # soft limit: the one-bit modulator stays stable below full scale


def ms(t):
    return int(round(t * RATE / 1000.0))


def raised_cosine(n, rising=True):
    ramp = [0.5 - 0.5 * math.cos(math.pi * (i + 0.5) / n) for i in range(n)]
    return ramp if rising else ramp[::-1]


def speak(es, text, wpm=80):
    x, rate, events = es.say(text, wpm=wpm, pitch=ESPEAK_PITCH, pitch_range=0)
    return dsp.resample(x, rate, RATE), events


def segment_times(events, target, duration):
    """Start and end in seconds of the target phoneme in a carrier lasting `duration` seconds."""
    for i, (t, p) in enumerate(events):
        if p == target:
            end = events[i + 1][0] if i + 1 < len(events) else duration
            return t, min(duration, end)
    raise RuntimeError(f"espeak-ng did not speak phoneme {target}: {events}")


def segment(events, target, length):
    """Start and end (samples at RATE) of the target phoneme in a carrier of `length` samples."""
    t0, t1 = segment_times(events, target, length / RATE)
    return int(t0 * RATE), int(t1 * RATE)


def loudest_core(x, start, end, drop_db=6.0):
    """The part of [start, end) within drop_db of its loudest 5 ms frame."""
    db, hop = dsp.frame_db(x[start:end], RATE)
    top = max(db)
    keep = [i for i, v in enumerate(db) if v > top - drop_db]
    return start + keep[0] * hop, start + (keep[-1] + 1) * hop


def dip_core(x, start, end):
    """The steady low of a consonant between two vowels: espeak-ng's phoneme events put the
    formant transitions into the consonant, but the consonant itself is where the level dips."""
    lo, hi = max(0, start - ms(40)), min(len(x), end + ms(40))
    db, hop = dsp.frame_db(x[lo:hi], RATE, 1000 / F0)  # frames of one pitch period: no ripple
    smooth = [sum(db[max(0, i - 1):i + 2]) / len(db[max(0, i - 1):i + 2]) for i in range(len(db))]
    inner = range((start - lo) // hop, max((start - lo) // hop + 1, (end - lo) // hop))
    m = min(inner, key=lambda i: smooth[i])
    a = b = m
    while a > 0 and smooth[a - 1] < smooth[m] + 3:
        a -= 1
    while b < len(smooth) - 1 and smooth[b + 1] < smooth[m] + 3:
        b += 1
    return lo + a * hop, lo + (b + 1) * hop


def voiced(x, c0, c1):
    """PERIODS pitch periods of the steady stretch [c0, c1), resampled to exactly one slot.

    Every voiced slot starts at the same phase of the fundamental and holds whole periods, so two
    voiced slots played one after the other continue the waveform. A stretch shorter than PERIODS
    periods is played forwards and backwards period by period."""
    mid = (c0 + c1) // 2
    p = dsp.period(x[max(0, mid - ms(30)):mid + ms(30)], RATE)  # a monotone: one period throughout
    have = min(PERIODS, max(2, int((c1 - c0) / p) - 1))
    # Start on an upward zero crossing of the fundamental, the stretch centred in [c0, c1).
    lo = max(0, c0 - ms(20))
    fundamental = dsp.butter("lowpass", 1.4 * RATE / p, RATE, 4, x[lo:c1 + ms(20)])
    first = int(c0 + ((c1 - c0) - have * p) / 2)
    s = first
    for k in range(first - lo, min(len(fundamental) - 1, first - lo + int(p))):
        if fundamental[k] <= 0 < fundamental[k + 1]:
            s = lo + k
            break
    order = list(range(have))
    while len(order) < PERIODS:  # there and back again: neighbouring periods always join
        order += list(range(have - 2, 0, -1)) + list(range(have))
    order = order[:PERIODS]
    t = SLOT / PERIODS
    positions = []
    for n in range(SLOT):
        k = int(n / t)
        positions.append(s + (order[k] + (n / t - k)) * p)
    return dsp.interpolate(x, positions)


def onglide(x, start, end, lead):
    """PERIODS whole pitch periods in a row from `lead` seconds before the target's start: the
    glide into the vowel and then the vowel, within the slot. For the second half of a diphthong
    (AH-EE in "five", OH-EE in "voice"), where a listener hears the movement more than either end."""
    mid = (start + end) // 2
    p = dsp.period(x[max(0, mid - ms(30)):mid + ms(30)], RATE)
    s0 = max(0, start - ms(1000 * lead))
    lo = max(0, s0 - ms(20))
    fundamental = dsp.butter("lowpass", 1.4 * RATE / p, RATE, 4, x[lo:s0 + ms(40)])
    s = s0
    for k in range(s0 - lo, min(len(fundamental) - 1, s0 - lo + int(p) + 1)):
        if fundamental[k] <= 0 < fundamental[k + 1]:
            s = lo + k
            break
    step = PERIODS * p / SLOT
    return dsp.interpolate(x, [s + n * step for n in range(SLOT)])


def noise(x, start, end):
    """The steady middle of a fricative, mirrored out to a slot if it is shorter."""
    c0, c1 = loudest_core(x, start, end, drop_db=8.0)
    core = x[c0:c1]
    out = []
    forward = True
    while len(out) < SLOT:
        out += core if forward else core[::-1]
        forward = not forward
    mid = (len(out) - SLOT) // 2 if len(core) >= SLOT else 0
    out = out[mid:mid + SLOT]
    edge = raised_cosine(ms(2))  # noise starts and stops without a click
    for i, g in enumerate(edge):
        out[i] *= g
        out[SLOT - 1 - i] *= g
    return out


def whiten(y, order=10):
    """The noise with its spectral peaks taken out (LPC inverse filter): F is flat, weak noise from
    the lips, and espeak-ng's F has S-like peaks near 4.5 and 6 kHz that blur it with S."""
    a = dsp.lpc(y, order)
    out = [sum(a[k] * y[n - k] for k in range(len(a)) if n - k >= 0) for n in range(len(y))]
    gain = dsp.rms(y) / max(1e-12, dsp.rms(out))
    return [v * gain for v in out]


def with_frication(es, voiced_part, text, target, level_db, flat=False):
    """A voiced fricative: its voice murmur with the noise of its voiceless partner added,
    `level_db` against the murmur and pulsing with each pitch period, as the air through the
    vibrating folds comes in puffs. espeak-ng's own V is a murmur with no frication at all."""
    x, events = speak(es, text)
    start, end = segment(events, target, len(x))
    hiss = noise(x, start, end)
    hiss = dsp.butter("highpass", 1500, RATE, 4, whiten(hiss) if flat else hiss)
    gain = dsp.rms(voiced_part) * 10 ** (level_db / 20) / max(1e-12, dsp.rms(hiss))
    period = SLOT / PERIODS
    return [v + gain * h * (0.6 + 0.4 * math.cos(2 * math.pi * n / period))
            for n, (v, h) in enumerate(zip(voiced_part, hiss))]


def burst_at(x, start, end):
    """Sample where the release burst of a stop begins: the sharpest rise of high-band energy."""
    hf = dsp.butter("highpass", 2000, RATE, 4, x[max(0, start - ms(40)):end])
    base = max(0, start - ms(40))
    hop = ms(1)
    db = [20 * math.log10(1e-9 + dsp.rms(hf[i:i + hop])) for i in range(0, len(hf) - hop, hop)]
    rise = [db[i + 2] - min(db[max(0, i - 4):i + 1]) for i in range(len(db) - 2)]
    i = max(range(len(rise)), key=lambda k: rise[k])
    return base + i * hop


def stop(x, start, end, name):
    """Closure, then the burst and what follows it up to the vowel, faded out. Returns the slot
    and where the burst sits in it."""
    voiced_stop = name in ("B", "D", "G", "J")
    closure = ms(50 if voiced_stop else 40)
    b = burst_at(x, start, end)
    out = x[b - closure:b - closure + SLOT]
    out += [0.0] * (SLOT - len(out))
    # After the release keep the aspiration (voiceless) or the first few periods of the formant
    # transition (voiced): they carry the place of articulation. Then fade, so that a final stop
    # does not grow a vowel of its own.
    if voiced_stop and name != "J":
        keep = ms(35)
    else:
        keep = min(max(end - b, ms(30)), ms(70)) + ms(8)
    fade = ms(15)
    stop_at = min(SLOT - fade, closure + keep)
    ramp = raised_cosine(fade, rising=False)
    for i in range(stop_at, SLOT):
        out[i] = out[i] * ramp[i - stop_at] if i < stop_at + fade else 0.0
    head = raised_cosine(ms(4))  # any tail of the carrier's first vowel goes
    for i, g in enumerate(head):
        out[i] *= g
    if voiced_stop:  # the voice bar of the closure stays well below the release
        for i in range(closure):
            out[i] *= VOICE_BAR
    return out, closure


def glide(x, start):
    """A w from the start of a word: the w held, then the first part of its glide into the vowel."""
    out = x[start + ms(40):start + ms(40) + SLOT]
    out += [0.0] * (SLOT - len(out))
    head = raised_cosine(ms(10))
    tail = raised_cosine(ms(8), rising=False)
    for i, g in enumerate(head):
        out[i] *= g
    for i, g in enumerate(tail):
        out[SLOT - len(tail) + i] *= g
    return out


def active_rms(x):
    """Loudness of the sounding part: RMS over the 5 ms frames within 25 dB of the loudest."""
    db, hop = dsp.frame_db(x, RATE)
    top = max(db)
    frames = [x[i * hop:(i + 1) * hop] for i, v in enumerate(db) if v > top - 25]
    return dsp.rms([v for f in frames for v in f])


def shape(x, name, level_db, level_from=0):
    """Band-limit, tilt and level one slot's waveform for the one-bit quantiser. The level is
    measured from `level_from` on (a stop: from its burst, so its closure keeps its own level)."""
    y = dsp.butter("highpass", 120 if name in NASALS else 200, RATE, 4, x)
    y = dsp.butter("lowpass", 7500 if name in WIDE_BAND else 5000, RATE, 4, y)
    # Pre-emphasis: the second and third formants carry most of what tells vowels and consonants
    # apart, and the quantiser's noise rises with frequency; lift them above it. A nasal is its
    # low murmur and keeps it.
    if name not in NASALS:
        y = dsp.lfilter(dsp.biquad("highshelf", 1500, RATE, 0.7071, SHELF_DB), y)
    level = active_rms(y[level_from:])
    if level > 0:
        gain = VOWEL_RMS * 10 ** (level_db / 20) / level
        y = [v * gain for v in y]
    # Soft limit the peaks (pitch pulses, bursts) instead of overloading the modulator.
    knee = 0.6 * PEAK
    def limit(v):
        a = abs(v)
        if a <= knee:
            return v
        return math.copysign(knee + (PEAK - knee) * math.tanh((a - knee) / (PEAK - knee)), v)
    return [limit(v) for v in y]


# One-bit quantisers. Each maps a waveform in -1..1 to bits (1 = speaker on, level +1).
def ntf_coefficients(order):
    """Noise transfer function of an error-feedback modulator: zeros at DC, maximally flat high-pass
    poles, out-of-band gain held at 1.5 so a one-bit loop of higher order stays stable."""
    if order == 1:
        return [1.0, -1.0], [1.0]
    zeros = [complex(1.0)] * order
    def poly(roots):
        c = [complex(1.0)]
        for r in roots:
            c = [a - r * b for a, b in zip(c + [0], [0] + c)]
        return [v.real for v in c]
    num = poly(zeros)
    def gain_max(den):
        g = 0.0
        for i in range(200):
            w = math.pi * (i + 0.5) / 200
            z = complex(math.cos(w), -math.sin(w))
            hn = sum(c * z ** k for k, c in enumerate(num))
            hd = sum(c * z ** k for k, c in enumerate(den))
            g = max(g, abs(hn / hd))
        return g
    best = None
    for step in range(1, 400):
        fc = RATE / 2 * step / 400  # Butterworth high-pass poles at cutoff fc, via the bilinear map
        poles = []
        wc = math.tan(math.pi * fc / RATE)
        for k in range(order):
            theta = math.pi * (2 * k + 1 + order) / (2 * order)
            s = wc / complex(math.cos(theta), math.sin(theta))  # low-pass to high-pass: s -> wc^2 / s
            s = complex(-abs(s.real), s.imag)
            poles.append((1 + s) / (1 - s))
        den = poly(poles)
        g = gain_max(den)
        if g <= 1.5:
            best = den
        else:
            break
    return num, best


def sigma_delta(x, order):
    """Error-feedback modulator. No dither: speech never holds still long enough for idle tones."""
    num, den = ntf_coefficients(order)
    # Start half a step off the threshold: silence then idles as 1010... (inaudible, at half the
    # sample rate) instead of sitting on the threshold where the least input flips bits at random.
    e_hist = [0.5] + [0.0] * (len(num) - 1)
    u_hist = [0.0] * len(den)
    bits = []
    for v in x:
        # (NTF - 1) e: only past errors and past filtered errors
        fb = sum(num[k] * e_hist[k - 1] for k in range(1, len(num))) - \
             sum(den[k] * u_hist[k - 1] for k in range(1, len(den)))
        w = v + fb
        y = 1.0 if w >= 0 else -1.0
        e = y - w
        u = e + fb
        e_hist = [e] + e_hist[:-1]
        u_hist = [u] + u_hist[:-1]
        bits.append(1 if y > 0 else 0)
    return bits


def clipped(x, seed=1):
    """Infinite clipping of the shaped waveform (zero crossings kept), idle pattern where it is quiet."""
    rng = random.Random(seed)
    env = 0.0
    bits = []
    for i, v in enumerate(x):
        env = max(abs(v), env * 0.999)
        if env < 0.02:
            bits.append(i & 1)
        else:
            bits.append(1 if v + (rng.random() - 0.5) * 0.01 >= 0 else 0)
    return bits


def sign_of_sample(x):
    return [1 if v >= 0 else 0 for v in x]


def quantise(x, how):
    if how == "sign":
        return sign_of_sample(x)
    if how == "clip":
        return clipped(x)
    if how.startswith("sd"):
        return sigma_delta(x, int(how[2:]))
    raise ValueError(how)


def pack(bits):
    """Bits in play order to bytes: bit 0 first, then bits 7 down to 1."""
    order = [0, 7, 6, 5, 4, 3, 2, 1]
    out = bytearray()
    for i in range(0, len(bits), 8):
        b = 0
        for k, bit in enumerate(bits[i:i + 8]):
            b |= bit << order[k]
        out.append(b)
    return bytes(out)


def cut(es, name, kind, text, target, options):
    """The slot's waveform before shaping, and where its level is to be measured from."""
    x, events = speak(es, text)
    start, end = segment(events, target, len(x))
    if kind == "vowel" and "lead" in options:
        return onglide(x, start, end, options["lead"]), 0
    if kind == "vowel":
        return voiced(x, *loudest_core(x, start, end)), 0
    if kind == "sonorant" or name in VOICED_FRICATIVES:
        y = voiced(x, *dip_core(x, start, end))
        if "frication" in options:
            y = with_frication(es, y, *options["frication"])
        return y, 0
    if kind == "fricative":
        y = noise(x, start, end)
        return (whiten(y) if options.get("whiten") else y), 0
    if kind in ("stop", "affricate"):
        return stop(x, start, end, name)
    if kind == "glide":
        return glide(x, start), 0
    raise ValueError(kind)


def naive_cut(es, text, target):
    """The baseline the design improves on: the middle 121 ms of the phoneme as espeak-ng says it."""
    x, events = speak(es, text)
    start, end = segment(events, target, len(x))
    mid = (start + end) // 2
    y = x[max(0, mid - SLOT // 2):max(0, mid - SLOT // 2) + SLOT]
    return y + [0.0] * (SLOT - len(y))


def make_slot(k, naive=False, sources=None):
    """Slot k's waveform before quantising. espeak-ng's output depends on what it said before (its
    noise generator and filters run on), so a slot is made by a fresh espeak-ng in a process of its
    own: the slot then depends on its own row alone, and changing one row changes one slot."""
    name, kind, text, target, level, *rest = PHONEMES[k]
    options = rest[0] if rest else {}
    if kind == "pause":
        return [0.0] * SLOT
    text = (sources or {}).get(name, text)
    es = Espeak("en-us")
    if naive:
        return naive_cut(es, text, target)
    y, level_from = cut(es, name, kind, text, target, options)
    return shape(y, name, level, level_from)


def _make_slot(job):
    return make_slot(*job)


def shaped_slots(naive=False, sources=None, jobs=None):
    """Every slot's waveform before quantising, in table order (the pause: silence). `sources`
    replaces the espeak-ng input of the named slots."""
    import multiprocessing
    work = [(k, naive, sources) for k in range(len(PHONEMES))]
    # "spawn": a new interpreter for each slot, never a copy of one that has run espeak-ng.
    with multiprocessing.get_context("spawn").Pool(jobs or min(8, os.cpu_count() or 1), maxtasksperchild=1) as pool:
        return pool.map(_make_slot, work, chunksize=1)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", default=os.path.join(here, "..", "..", "data", "phonemes.bin"))
    ap.add_argument("--quantizer", default="sd1", help="sd1..sd4 (sigma-delta of that order), clip, sign")
    ap.add_argument("--naive", action="store_true",
                    help="the baseline: the middle of each phoneme, no shaping, sign of each sample")
    ap.add_argument("--wavs", help="also write each slot's shaped waveform there, before quantising")
    ap.add_argument("--source", action="append", default=[], metavar="NAME=INPUT",
                    help="make slot NAME from this espeak-ng input instead of its own (to try a change)")
    ap.add_argument("--jobs", type=int, help="slots made at once (default: up to 8)")
    ap.add_argument("--quiet", action="store_true")
    ap.add_argument("--check-tools", action="store_true",
                    help="only check that espeak-ng and sox are there: exit 0 when they are, with the data's "
                         "espeak-ng; 3 with another version; 4 without them")
    args = ap.parse_args()
    if args.check_tools:
        import shutil
        have = espeak.version()
        if have is None or shutil.which("sox") is None:
            print("needs espeak-ng (libespeak-ng.so.1) and sox", file=sys.stderr)
            sys.exit(4)
        if have != ESPEAK_VERSION:
            print(f"espeak-ng {have}; the committed data was made with {ESPEAK_VERSION}", file=sys.stderr)
            sys.exit(3)
        sys.exit(0)
    sources = {}
    for item in args.source:
        name, sep, text = item.partition("=")
        if not sep or name not in {p[0] for p in PHONEMES}:
            ap.error(f"--source {item}: NAME=INPUT with NAME a phoneme of the table")
        sources[name] = text

    store = bytearray()
    for k, ((name, kind, *_), y) in enumerate(zip(PHONEMES, shaped_slots(args.naive, sources, args.jobs))):
        if kind == "pause":
            store += bytes(SLOT_BYTES)
            continue
        if args.wavs:
            os.makedirs(args.wavs, exist_ok=True)
            dsp.write_wav(os.path.join(args.wavs, f"{k:02d}_{name}.wav"), y, RATE)
        bits = quantise(y, "sign" if args.naive else args.quantizer)
        store += pack(bits)
        changes = sum(1 for i in range(1, SLOT) if bits[i] != bits[i - 1])
        if not args.quiet:
            print(f"{name:2s} {kind:9s} ones {sum(bits) / SLOT:.2f}  changes {changes}", file=sys.stderr)
    assert len(store) == len(PHONEMES) * SLOT_BYTES
    with open(args.out, "wb") as f:
        f.write(store)
    if not args.quiet:
        print(f"wrote {os.path.normpath(args.out)}: {len(store)} bytes", file=sys.stderr)


if __name__ == "__main__":
    main()
