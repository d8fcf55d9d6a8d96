#!/usr/bin/env python3
"""Objective checks of the phoneme store as it sounds through the player and the speaker renderer.

    python3 tools/phonemes/evaluate.py [--vexsay build/vexsay | --store FILE [--naive] | --float]
                                       [--wavs DIR] [--words N] [--only recogniser|dtw] [--json FILE]

With --vexsay the words and phonemes are rendered by the real tool (which speaks the store built
into it); otherwise by a model of the renderer (the bits as +1/-1 levels at the player's rate,
resampled to 48 kHz, a one-pole 10 kHz low-pass and a 20 Hz high-pass), so a candidate store can be
judged before it is built in. Prints:
  - the level of every phoneme in 200-5000 Hz against the vowels, the share of its slot that sounds,
    and the level of one-bit silence (the closure of T);
  - for each vowel the formants F1-F3 of the rendered sound and of espeak-ng's own, and the distance
    of their LPC envelopes over 200-4000 Hz (dB, level removed); for voiceless fricatives the
    spectral centroid, rendered and original;
  - STOI of the number words against the same phonemes before quantising;
  - for every word of the vocabulary the DTW distance of its band energies to espeak-ng saying each
    word, whether the right word is nearest and by what margin, plain and with each word equalised;
  - what the pocketsphinx recogniser hears for every word at bitDelay 16 and 17 and tempo 0.9, 1
    and 1.1, with a grammar of the number words and of the whole vocabulary, and the confusion
    table of the number words (skipped when pocketsphinx is not installed).
espeak-ng's references are each said by a fresh espeak-ng, so every figure is the same on every run.
"""

import argparse
import math
import os
import subprocess
import sys
import shutil
import tempfile
import weakref

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dsp  # noqa: E402
import make_phonemes as mp  # noqa: E402
import recognise  # noqa: E402
from espeak import FreshEspeak  # noqa: E402

def player_rate(bit_delay):
    """Samples a second: one a port write (1 us) plus bitDelay loop turns (1.5 us each)."""
    return 1e6 / (1.0 + bit_delay * 1.5)


PLAYER_RATE = player_rate(16)  # the virtual clock's calibration; the real one ends at 16 or 17
# The recogniser hears every word at both loop counts the calibration ends at, and 10% slower and
# faster (a listener's tolerance of speaking rate, and of the pitch the rate brings).
CONDITIONS = [(16, 1.0), (17, 1.0), (16, 0.9), (17, 0.9), (16, 1.1), (17, 1.1)]
OUT_RATE = 48000
ANALYSIS_RATE = 16000

# The vocabulary: phoneme string and what espeak-ng is given to say the same word.
WORDS = [
    ("one", "Wh-UH-N", "one"), ("two", "T-OO", "two"), ("three", "Th-R-EE", "three"),
    ("four", "F-OH-R", "four"), ("five", "F-ah-EE-V", "five"), ("six", "S-IH-K-S", "six"),
    ("seven", "S-EH-V-EH-N", "seven"), ("eight", "A-EE-T", "eight"),
    ("please", "P-UH-L-EE-Z", "please"), ("enter", "EH-N-T-R", "enter"), ("legend", "L-EH-J-IH-N", "legend"),
    ("now", "N-AH-W", "now"), ("next", "n-eh-k-s-t", "next"), ("last", "L-eh-S-T", "last"),
    ("but", "B-UH-T", "but"), ("not", "N-AH-T", "not"), ("least", "L-EE-S-T", "least"),
    ("disk", "D-IH-S-K", "disk"), ("error", "EH-R-oh-R", "error"), ("printer", "P-R-IH-N-T-R", "printer"),
    ("voice", "V-OH-EE-S", "voice"), ("on", "AH-N", "on"), ("off", "UH-F", "off"),
    ("reset", "R-EE-S-EH-T", "reset"), ("line", "l-i-ee-n", "line"), ("A", "eh-ee", "A"), ("B", "b-ee", "B"),
    ("version", "V-R-S-IH-N", "version"), ("point", "P-OH-EE-N-T", "point"),
    ("annunciator", "UH-N-UH-N-S-EE-A-EE-T-OH-R", "annunciator"), ("demo", "d-eh-m-m-oh", "demo"),
    ("simulation", "s-ih-m-y-oo-l-a-ee-s-ih-n", "simulation"), ("the", "TH-UH", "the"),
    ("vex", "V-EH-K-S", "vex"), ("software", "S-OH-F-T-W-EH-R", "software"),
]
NUMBERS = 8


def names(phonemes):
    """The table names `speak` plays for a string (as the player reads it)."""
    out, buf = [], ""
    def flush():
        nonlocal buf
        if buf:
            n = buf.upper()
            if n == "I":
                out.extend(["AH", "EE"])
            elif any(n == p[0] for p in mp.PHONEMES):
                out.append(n)
        buf = ""
    for c in phonemes[:255]:
        if c.isascii() and c.isalpha():
            buf += c
        elif c == " ":
            flush()
            out.append(" ")
        else:
            flush()
    flush()
    return out


def levels_of(store_slots, phonemes):
    """Float levels of a phoneme string from float slots (for the undegraded reference)."""
    index = {p[0]: k for k, p in enumerate(mp.PHONEMES)}
    out = []
    for n in names(phonemes):
        out += store_slots[index[n]]
    return out


def render_levels(levels, bit_delay=16):
    """The renderer's model: speaker levels at the player's rate to 48 kHz, a one-pole 10 kHz
    low-pass and a 20 Hz high-pass (the small cone), 50 ms of rest before."""
    rate = player_rate(bit_delay)
    lead = [0.0] * int(rate * 0.05)
    y = dsp.resample(lead + levels + lead, int(round(rate)), OUT_RATE)
    a = math.exp(-2 * math.pi * 10000 / OUT_RATE)
    r = math.exp(-2 * math.pi * 20 / OUT_RATE)
    lp = prev_in = hp = 0.0
    out = []
    for v in y:
        lp = (1 - a) * v + a * lp
        hp = r * (hp + lp - prev_in)
        prev_in = lp
        out.append(0.3 * hp)
    return out


class ModelRenderer:
    def __init__(self, store):
        self.slots = [[1.0 if (b >> s) & 1 else -1.0 for b in store[k * mp.SLOT_BYTES:(k + 1) * mp.SLOT_BYTES]
                       for s in (0, 7, 6, 5, 4, 3, 2, 1)] for k in range(len(mp.PHONEMES))]

    def render(self, phonemes, bit_delay=16):
        return render_levels(levels_of(self.slots, phonemes), bit_delay)


class VexsayRenderer:
    def __init__(self, tool):
        self.tool = tool
        self.tmp = tempfile.mkdtemp(prefix="vexsay")
        weakref.finalize(self, shutil.rmtree, self.tmp, True)

    def render(self, phonemes, bit_delay=16):
        path = os.path.join(self.tmp, "w.wav")
        subprocess.run([self.tool, "--bit-delay", str(bit_delay), phonemes, path], check=True, capture_output=True)
        x, rate = dsp.read_wav(path)
        assert rate == OUT_RATE
        return x


def trim(x, rate, floor_db=35.0):
    frames, hop = dsp.frame_db(x, rate, 5.0)
    top = max(frames)
    on = [i for i, v in enumerate(frames) if v > top - floor_db]
    return x[on[0] * hop:(on[-1] + 1) * hop] if on else x


def centroid(x, rate, lo=500.0, hi=9000.0):
    nfft = 1024
    total = num = 0.0
    for s in range(0, len(x) - nfft, nfft // 2):
        p = dsp.power_spectrum(x[s:s + nfft], nfft)
        for k, v in enumerate(p):
            f = k * rate / nfft
            if lo <= f <= hi:
                total += v
                num += v * f
    return num / total if total else 0.0


def envelope_distance(a, b, rate, lo=200.0, hi=4000.0):
    """RMS difference (dB) of two LPC envelopes over the formant range, their mean levels removed."""
    points = 128
    ea = dsp.lpc_envelope_db(a, rate, 12, points, hi)
    eb = dsp.lpc_envelope_db(b, rate, 12, points, hi)
    first = int(points * lo / hi)
    da = [v - sum(ea[first:]) / (points - first) for v in ea[first:]]
    dbb = [v - sum(eb[first:]) / (points - first) for v in eb[first:]]
    return math.sqrt(sum((p - q) ** 2 for p, q in zip(da, dbb)) / len(da))


def features(x, rate, equalised=False):
    """Per 10 ms frame: 24 mel band energies 150-6000 Hz, cube-root compressed as loudness grows
    with intensity (so spectral peaks count more than the valleys that one-bit noise fills), and
    scaled to unit length (loudness left out). Equalised: each band's mean level over the word's
    sounding frames taken out first, so a fixed tilt or colouring of the whole word (a treble lift,
    a speaker's response), which a listener does not mistake for another word, costs nothing."""
    y = dsp.resample(trim(x, rate), rate, ANALYSIS_RATE)
    frames = dsp.log_bands(y, ANALYSIS_RATE, bands=24, lo=150.0, hi=6000.0)
    if equalised and frames:
        loud = [f for f in frames if max(f) > max(max(g) for g in frames) - 30] or frames
        mean = [sum(f[b] for f in loud) / len(loud) for b in range(len(frames[0]))]
        frames = [[e - m for e, m in zip(f, mean)] for f in frames]
    out = []
    for frame in frames:
        v = [10 ** (e / 30) for e in frame]
        norm = math.sqrt(sum(a * a for a in v)) or 1.0
        out.append([10 * a / norm for a in v])
    return out


def speech_band(x):
    return dsp.butter("lowpass", 5000, OUT_RATE, 4, dsp.butter("highpass", 200, OUT_RATE, 4, x))


def band_level(a, within_db=20.0):
    """Level (dB) over the 5 ms frames within `within_db` of the loudest, and the share of frames
    that are."""
    frames, _ = dsp.frame_db(a, OUT_RATE, 5.0)
    top = max(frames)
    on = [v for v in frames if v > top - within_db]
    return 10 * math.log10(sum(10 ** (v / 10) for v in on) / len(on)), len(on) / len(frames)


def phoneme_table(renderer, es):
    print("phoneme  level dB  sounding  F1/F2/F3 rendered   F1/F2/F3 espeak-ng  envelope dB  centroid Hz rendered/espeak-ng")
    rows, vowel_levels, distances = [], [], []
    sounding_rows = [row for row in mp.PHONEMES if row[1] != "pause"]
    originals = es.say_many([row[2] for row in sounding_rows], wpm=80, pitch=mp.ESPEAK_PITCH, pitch_range=0)
    for (name, kind, text, target, *_), (orig, rate, events) in zip(sounding_rows, originals):
        x = renderer.render(name)
        x = x[int(0.05 * OUT_RATE):int(0.05 * OUT_RATE) + int(mp.SLOT / PLAYER_RATE * OUT_RATE)]
        level, sounding = band_level(speech_band(x))
        t0, t1 = mp.segment_times(events, target, len(orig) / rate)
        s, e = int(t0 * rate), int(t1 * rate)
        extra = ""
        if kind == "vowel":
            vowel_levels.append(level)
            mid = len(x) // 2
            rend = dsp.resample(x[mid - 1920:mid + 1920], OUT_RATE, 11025)  # the middle 80 ms
            mid = (s + e) // 2
            ref = dsp.resample(orig[mid - 882:mid + 882], rate, 11025)
            d = envelope_distance(rend, ref, 11025)
            distances.append(d)
            fr = "/".join(str(f) for f in dsp.formants(rend, 11025))
            fo = "/".join(str(f) for f in dsp.formants(ref, 11025))
            extra = f"{fr:19s} {fo:19s} {d:6.1f}"
        elif kind == "fricative" and name not in mp.VOICED_FRICATIVES:
            extra = f"{'':19s} {'':19s} {'':6s}       {centroid(x, OUT_RATE):5.0f} / {centroid(orig[s:e], rate):5.0f}"
        rows.append((name, level, sounding, extra))
    ref = sum(vowel_levels) / len(vowel_levels)
    for name, level, sounding, extra in rows:
        print(f"{name:8s} {level - ref:+7.1f}  {sounding:7.2f}   {extra}")
    spread = [r[1] - ref for r in rows]
    closure = speech_band(renderer.render("T"))[int(0.055 * OUT_RATE):int(0.085 * OUT_RATE)]
    silence, _ = band_level(closure, within_db=200)
    print(f"levels (200-5000 Hz, against the vowels): {min(spread):+.1f} to {max(spread):+.1f} dB; "
          f"the closure of T (one-bit silence) {silence - ref:+.1f} dB")
    print(f"vowel envelopes against espeak-ng: mean {sum(distances) / len(distances):.1f} dB, "
          f"worst {max(distances):.1f} dB")
    return {"envelope_mean_db": round(sum(distances) / len(distances), 2), "envelope_worst_db": round(max(distances), 2)}


def intelligibility(renderer, clean_slots, words):
    """STOI of the number words as rendered, against the same phonemes before quantising. Each word
    is cut where its last phoneme ends: the renderer's fade to rest after it is not in the reference."""
    gap = [0.0] * int(0.1 * OUT_RATE)
    clean, degraded = [], []
    for _, phonemes, _ in words:
        n = int((0.05 + len(names(phonemes)) * mp.SLOT / PLAYER_RATE) * OUT_RATE)
        clean += render_levels(levels_of(clean_slots, phonemes))[:n] + gap
        degraded += (renderer.render(phonemes) + [0.0] * n)[:n] + gap
    return dsp.stoi(clean, degraded, OUT_RATE)


def word_table(renderer, es, words, wavs, equalised=False):
    refs = [features(x, rate, equalised)
            for x, rate, _ in es.say_many([text for _, _, text in words], wpm=150, pitch=50, pitch_range=50)]
    rendered = []
    for word, phonemes, _ in words:
        x = renderer.render(phonemes)
        if wavs:
            os.makedirs(wavs, exist_ok=True)
            dsp.write_wav(os.path.join(wavs, f"{word}.wav"), x, OUT_RATE)
        rendered.append(features(x, OUT_RATE, equalised))
    numbers = min(NUMBERS, len(words))
    print("\nDTW distances" + (", each word equalised" if equalised else ""))
    print("word         DTW right  nearest other        margin  margin among numbers  rank among numbers, among all")
    right_num = right_all = 0
    margins, number_margins = [], []
    result = {}
    for i, (word, _, _) in enumerate(words):
        d = [dsp.dtw(rendered[i], r) for r in refs]
        others = sorted((d[j], words[j][0]) for j in range(len(words)) if j != i)
        rank_all = 1 + sum(1 for j in range(len(words)) if d[j] < d[i])
        right_all += rank_all == 1
        margins.append(others[0][0] / d[i])
        among = ""
        if i < numbers:
            nearest = min(d[j] for j in range(numbers) if j != i)
            number_margins.append(nearest / d[i])
            rank_num = 1 + sum(1 for j in range(numbers) if d[j] < d[i])
            right_num += rank_num == 1
            among = f"{number_margins[-1]:6.2f}                {rank_num:3d}"
        else:
            among = f"{'':6s}                {'-':>3s}"
        print(f"{word:12s} {d[i]:8.2f}  {others[0][1]:12s} {others[0][0]:6.2f}  {margins[-1]:6.2f}  {among} {rank_all:3d}")
        key = "dtw_eq" if equalised else "dtw"
        result[word] = {f"{key}_nearest": rank_all == 1, f"{key}_margin": round(margins[-1], 3)}
    print(f"right word nearest: numbers {right_num}/{numbers} (among the numbers), vocabulary {right_all}/{len(words)}; "
          f"margin (nearest other / right): numbers among numbers {sum(number_margins) / max(1, numbers):.2f} "
          f"(least {min(number_margins, default=0):.2f}), all among all {sum(margins) / len(margins):.2f}")
    return result


def hear_words(renderer, words, grammar, wavs=None):
    """The recogniser's word for every word in every condition: {(word, bitDelay, tempo): heard}.
    `grammar` is the list of words it may answer with."""
    with tempfile.TemporaryDirectory(prefix="hear") as work:
        return _hear_words(renderer, words, grammar, wavs, work)


def _hear_words(renderer, words, grammar, wavs, work):
    listener = recognise.Recogniser(grammar)
    files = {}
    for word, phonemes, _ in words:
        for delay in sorted({d for d, _ in CONDITIONS}):
            raw = os.path.join(work, f"{word}_{delay}.wav")
            dsp.write_wav(raw, renderer.render(phonemes, delay), OUT_RATE)
            for d, tempo in CONDITIONS:
                if d != delay:
                    continue
                path = os.path.join(wavs or work, f"{word}_{delay}_{tempo:g}.wav")
                if wavs:
                    os.makedirs(wavs, exist_ok=True)
                recognise.to_16k(raw, path, tempo)
                files[(word, delay, tempo)] = path
    return listener.hear(files)


def espeak_words(es, words, grammar):
    """The same listener on espeak-ng saying the words itself: what the recogniser can do at best."""
    with tempfile.TemporaryDirectory(prefix="hear") as work:
        return _espeak_words(es, words, grammar, work)


def _espeak_words(es, words, grammar, work):
    listener = recognise.Recogniser(grammar)
    files = {}
    spoken = es.say_many([text for _, _, text in words], wpm=150, pitch=50, pitch_range=50)
    for (word, _, _), (x, rate, _) in zip(words, spoken):
        raw = os.path.join(work, f"{word}.wav")
        dsp.write_wav(raw, x, rate)
        for tempo in sorted({t for _, t in CONDITIONS}):
            path = os.path.join(work, f"{word}_{tempo:g}.wav")
            recognise.to_16k(raw, path, tempo)
            files[(word, tempo)] = path
    return listener.hear(files)


def recogniser_table(renderer, es, words, wavs=None):
    """Per word: how often the recogniser hears it as itself over CONDITIONS, with a grammar of the
    number words (numbers only) and of the whole vocabulary, what it hears instead, and espeak-ng's
    own word for comparison. Returns {word: (numbers right, vocabulary right)}."""
    if not recognise.available():
        print("\nrecogniser: not run (needs pocketsphinx, pocketsphinx-en-us and sox)")
        return None
    vocabulary = [w for w, _, _ in words]
    numbers = vocabulary[:NUMBERS]
    among_numbers = hear_words(renderer, words[:NUMBERS], numbers)
    among_all = hear_words(renderer, words, vocabulary, wavs)
    reference = espeak_words(es, words, vocabulary)
    n = len(CONDITIONS)
    tempos = len({t for _, t in CONDITIONS})
    print(f"\nrecogniser (pocketsphinx, grammar of the words; {n} conditions: bitDelay 16/17 x tempo "
          f"1, 0.9, 1.1)")
    print(f"word         numbers  vocabulary  heard instead                         espeak-ng itself")
    result = {}
    confusion = {}
    for word, _, _ in words:
        w = word.lower()
        right_all = sum(among_all[(word, d, t)] == w for d, t in CONDITIONS)
        wrong = {}
        for d, t in CONDITIONS:
            h = among_all[(word, d, t)]
            if h != w:
                wrong[h or "(nothing)"] = wrong.get(h or "(nothing)", 0) + 1
        instead = ", ".join(f"{h} {c}" for h, c in sorted(wrong.items(), key=lambda kv: -kv[1]))
        ref = sum(reference[(word, t)] == w for t in sorted({t for _, t in CONDITIONS}))
        if word in numbers:
            right_num = sum(among_numbers[(word, d, t)] == w for d, t in CONDITIONS)
            for d, t in CONDITIONS:
                h = among_numbers[(word, d, t)] or "-"
                confusion[(word, h)] = confusion.get((word, h), 0) + 1
            num = f"{right_num}/{n}"
        else:
            right_num, num = None, ""
        result[word] = (right_num, right_all)
        print(f"{word:12s} {num:>7s}  {right_all:4d}/{n}    {instead:37s} {ref}/{tempos}")
    total_num = sum(r[0] for r in result.values() if r[0] is not None)
    total_all = sum(r[1] for r in result.values())
    every = sum(1 for r in result.values() if r[1] == n)
    print(f"numbers right: {total_num}/{NUMBERS * n} among the numbers, "
          f"{sum(result[w][1] for w in numbers)}/{NUMBERS * n} among the whole vocabulary; "
          f"vocabulary right: {total_all}/{len(words) * n}, words right in every condition: {every}/{len(words)}")
    # The confusion of the number words: a word heard as another in most conditions is a word an
    # operator mistakes, however close the DTW measure finds it to its reference.
    print("number heard as (rows: spoken, columns: heard; numbers grammar, all conditions)")
    cols = numbers + ["-"]
    print("         " + " ".join(f"{c[:5]:>5s}" for c in cols))
    for word in numbers:
        print(f"{word:8s} " + " ".join(f"{confusion.get((word, c), 0) or '.':>5}" for c in cols))
    worst = max(((confusion.get((a, b), 0), a, b) for a in numbers for b in numbers if a != b), default=(0, "", ""))
    if worst[0]:
        print(f"most confused: {worst[1]} heard as {worst[2]} in {worst[0]} of {n} conditions")
    return result


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--store", default=os.path.join(here, "..", "..", "data", "phonemes.bin"))
    ap.add_argument("--vexsay", help="render with this vexsay (it speaks the store built into it)")
    ap.add_argument("--naive", action="store_true", help="the store was made with make_phonemes.py --naive")
    ap.add_argument("--float", action="store_true", help="judge the slots before quantising (the design alone)")
    ap.add_argument("--wavs", help="write every rendered word there")
    ap.add_argument("--words", type=int, default=len(WORDS), help="check only the first N words")
    ap.add_argument("--only", choices=["recogniser", "dtw"], help="run only this check")
    ap.add_argument("--json", help="write the per-word figures there (for a before/after table)")
    args = ap.parse_args()

    es = FreshEspeak("en-us")
    clean = mp.shaped_slots(naive=args.naive) if args.only is None or args.float else None
    if args.vexsay:
        renderer = VexsayRenderer(args.vexsay)
    elif args.float:
        renderer = type("Float", (), {"render": staticmethod(lambda p, d=16: render_levels(levels_of(clean, p), d))})()
    else:
        renderer = ModelRenderer(open(args.store, "rb").read())
    figures = {"words": {w: {} for w, _, _ in WORDS[:args.words]}, "conditions": len(CONDITIONS)}
    if args.only is None:
        figures.update(phoneme_table(renderer, es))
        figures["stoi_numbers"] = round(intelligibility(renderer, clean, WORDS[:NUMBERS]), 3)
        print(f"\nSTOI of the number words against the unquantised phonemes: {figures['stoi_numbers']:.3f}")
    if args.only in (None, "dtw"):
        for equalised in (False, True):
            for w, v in word_table(renderer, es, WORDS[:args.words], args.wavs, equalised).items():
                figures["words"][w].update(v)
    heard = recogniser_table(renderer, es, WORDS[:args.words], args.wavs) if args.only in (None, "recogniser") else None
    for w, (numbers, vocabulary) in (heard or {}).items():
        figures["words"][w].update({"asr_numbers": numbers, "asr_vocabulary": vocabulary})
    if args.json:
        import json
        with open(args.json, "w") as f:
            json.dump(figures, f, indent=1)


if __name__ == "__main__":
    main()
