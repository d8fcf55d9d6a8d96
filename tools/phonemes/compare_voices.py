#!/usr/bin/env python3
"""The one-bit voice and the clear voice (VEX_VOICE=clear) side by side in one run, both rendered by
the real vexsay, both heard by the same pocketsphinx recogniser, with espeak-ng's own output of the
plain English words as the reference row:

  - numbers grammar: the eight number words, six conditions each (bitDelay 16/17 x tempo 0.9/1/1.1;
    bitDelay changes nothing in the clear voice, so its six are three tempos twice);
  - sixteen words: the words the monitoring loop speaks most (the numbers, reset, voice, on, off,
    line, error, disk, printer) with a grammar of those sixteen, at bitDelay 16 and three tempos;
  - whole vocabulary: every word with a grammar of the whole vocabulary, six conditions;
  - legends (clear voice and espeak-ng only; the one-bit voice has no words for them): the eight
    default legends and ten typical ones as vexsay --legend reads them, three tempos, a grammar of
    the eighteen legends, word error rate.

    python3 tools/phonemes/compare_voices.py --vexsay build/vexsay [--json FILE]
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dsp  # noqa: E402
import evaluate as ev  # noqa: E402
import recognise  # noqa: E402
from espeak import FreshEspeak  # noqa: E402

SIXTEEN = ["one", "two", "three", "four", "five", "six", "seven", "eight",
           "reset", "voice", "on", "off", "line", "error", "disk", "printer"]
TEMPOS = sorted({t for _, t in ev.CONDITIONS})

# Each legend as typed, and the words a listener should hear.
LEGENDS = [
    ("The V.E.X. by", "the v e x by"), ("V.E.X. Developers", "v e x developers"),
    ("Choice of Audio", "choice of audio"), ("3 Visual Lights", "three visual lights"),
    ("Choice of Sequence", "choice of sequence"), ("Voice Option", "voice option"),
    ("8 Input Monitoring", "eight input monitoring"), ("Event Recorder", "event recorder"),
    ("Boiler Room Temp", "boiler room temp"), ("Sump Pump High", "sump pump high"),
    ("Front Door Open", "front door open"), ("Back Door", "back door"), ("Freezer Alarm", "freezer alarm"),
    ("Fire Panel", "fire panel"), ("Water Leak Cellar", "water leak cellar"),
    ("Low Oil Pressure", "low oil pressure"), ("Garage Motion", "garage motion"),
    ("Power Failure", "power failure"),
]


class ClearRenderer(ev.VexsayRenderer):
    def render(self, phonemes, bit_delay=16):
        path = os.path.join(self.tmp, "w.wav")
        subprocess.run([self.tool, "--voice", "clear", "--bit-delay", str(bit_delay), phonemes, path], check=True,
                       capture_output=True)
        x, rate = dsp.read_wav(path)
        return x

    def legend(self, text):
        path = os.path.join(self.tmp, "l.wav")
        subprocess.run([self.tool, "--voice", "clear", "--legend", text, path], check=True, capture_output=True)
        x, rate = dsp.read_wav(path)
        return x


def hear(listener, sounds, tempos, work):
    """sounds: {key: (samples, rate)}; heard at each tempo: {(key, tempo): text}."""
    files = {}
    for i, (key, (x, rate)) in enumerate(sounds.items()):
        raw = os.path.join(work, f"s{i}.wav")
        dsp.write_wav(raw, x, rate)
        for t in tempos:
            path = os.path.join(work, f"s{i}_{t:g}.wav")
            recognise.to_16k(raw, path, t)
            files[(key, t)] = path
    return listener.hear(files)


def word_scores(renderer, words, grammar, conditions, work):
    listener = recognise.Recogniser(grammar)
    sounds = {}
    for w in words:
        for d in sorted({d for d, _ in conditions}):
            sounds[(w, d)] = (renderer.render(PHONEMES[w], d), ev.OUT_RATE)
    heard = hear(listener, sounds, TEMPOS, work)
    return {w: [heard[((w, d), t)] for d, t in conditions] for w in words}


def espeak_scores(es, words, grammar, work):
    listener = recognise.Recogniser(grammar)
    spoken = es.say_many([TEXT[w] for w in words], wpm=150, pitch=50, pitch_range=50)
    heard = hear(listener, {w: (x, rate) for w, (x, rate, _) in zip(words, spoken)}, TEMPOS, work)
    return {w: [heard[(w, t)] for t in TEMPOS] for w in words}


def edit_distance(a, b):
    d = list(range(len(b) + 1))
    for i, x in enumerate(a, 1):
        prev, d[0] = d[0], i
        for j, y in enumerate(b, 1):
            prev, d[j] = d[j], min(d[j] + 1, d[j - 1] + 1, prev + (x != y))
    return d[len(b)]


class LegendRecogniser(recognise.Recogniser):
    def __init__(self, phrases):
        super().__init__(sorted({w for p in phrases for w in p.split()}))
        with open(self.grammar, "w") as f:
            f.write("#JSGF V1.0;\ngrammar legends;\npublic <legend> = " + " | ".join(f"( {p} )" for p in phrases) + ";\n")


def legend_scores(sounds, work):
    listener = LegendRecogniser([words for _, words in LEGENDS])
    heard = hear(listener, sounds, TEMPOS, work)
    errors = total = right = 0
    rows = {}
    for typed, words in LEGENDS:
        said = [heard[(typed, t)] for t in TEMPOS]
        e = sum(edit_distance(words.split(), h.split()) for h in said)
        errors += e
        total += len(words.split()) * len(TEMPOS)
        right += sum(h == words for h in said)
        rows[typed] = said
    return rows, errors, total, right


PHONEMES = {w: p for w, p, _ in ev.WORDS}
TEXT = {w: t for w, _, t in ev.WORDS}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--vexsay", required=True)
    ap.add_argument("--json")
    args = ap.parse_args()
    if not recognise.available():
        sys.exit("compare_voices: needs pocketsphinx, pocketsphinx-en-us and sox")
    onebit, clear = ev.VexsayRenderer(args.vexsay), ClearRenderer(args.vexsay)
    es = FreshEspeak("en-us")
    vocabulary = [w for w, _, _ in ev.WORDS]
    numbers = vocabulary[:ev.NUMBERS]
    sixteen_conditions = [(16, t) for t in TEMPOS]
    figures = {}
    with tempfile.TemporaryDirectory(prefix="voices") as work:
        grammars = [("numbers", numbers, numbers, ev.CONDITIONS), ("sixteen", SIXTEEN, SIXTEEN, sixteen_conditions),
                    ("vocabulary", vocabulary, vocabulary, ev.CONDITIONS)]
        for name, words, grammar, conditions in grammars:
            row = {"onebit": word_scores(onebit, words, grammar, conditions, work),
                   "clear": word_scores(clear, words, grammar, conditions, work),
                   "espeak-ng": espeak_scores(es, words, grammar, work)}
            figures[name] = row
            print(f"\n{name} grammar ({len(words)} words)")
            print(f"{'word':12s} {'one-bit':>8s} {'clear':>8s} {'espeak-ng':>10s}  heard instead (one-bit | clear | espeak-ng)")
            totals = {}
            for w in words:
                cells, instead = [], []
                for voice in ("onebit", "clear", "espeak-ng"):
                    heard = row[voice][w]
                    ok = sum(h == w.lower() for h in heard)
                    totals[voice] = totals.get(voice, 0) + ok
                    cells.append(f"{ok}/{len(heard)}")
                    instead.append(",".join(sorted({h or '-' for h in heard if h != w.lower()})))
                print(f"{w:12s} {cells[0]:>8s} {cells[1]:>8s} {cells[2]:>10s}  {' | '.join(instead)}")
            counts = {v: sum(len(row[v][w]) for w in words) for v in row}
            print("total: " + ", ".join(f"{v} {totals[v]}/{counts[v]}" for v in ("onebit", "clear", "espeak-ng")))
            if name == "vocabulary":
                for v in ("onebit", "clear"):
                    n = len(conditions)
                    five = sum(1 for w in words if sum(h == w.lower() for h in row[v][w]) >= n - 1)
                    print(f"{v}: words heard as themselves in at least {n - 1} of {n} conditions: {five}/{len(words)}")
        clear_legends = {typed: (clear.legend(typed), ev.OUT_RATE) for typed, _ in LEGENDS}
        spoken = es.say_many([typed for typed, _ in LEGENDS], wpm=150, pitch=50, pitch_range=50)
        espeak_legends = {typed: (x, rate) for (typed, _), (x, rate, _) in zip(LEGENDS, spoken)}
        print(f"\nlegends ({len(LEGENDS)}, grammar of the legends, tempo {', '.join(f'{t:g}' for t in TEMPOS)})")
        figures["legends"] = {}
        for voice, sounds in (("clear", clear_legends), ("espeak-ng", espeak_legends)):
            rows, errors, total, right = legend_scores(sounds, work)
            figures["legends"][voice] = {"heard": rows, "word_errors": errors, "words": total, "right": right}
            print(f"{voice}: word error rate {errors}/{total} = {errors / total:.3f}; legends heard whole {right}/"
                  f"{len(LEGENDS) * len(TEMPOS)}")
            for typed, said in rows.items():
                wrong = [h for h in said if h != dict(LEGENDS)[typed]]
                if wrong:
                    print(f"  {typed!r}: heard {wrong}")
    if args.json:
        with open(args.json, "w") as f:
            json.dump(figures, f, indent=1)


if __name__ == "__main__":
    main()
