#!/usr/bin/env python3
"""The per-word table of two `evaluate.py --json` runs side by side, in Markdown (for docs/speech.md).

    python3 tools/phonemes/word_table.py BEFORE.json AFTER.json
"""

import json
import sys


def cell(v, n=None):
    if v is None:
        return ""
    if isinstance(v, bool):
        return "yes" if v else "no"
    if n is not None:
        return f"{v}/{n}"
    return f"{v:.2f}" if isinstance(v, float) else str(v)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip())
    before, after = (json.load(open(p)) for p in sys.argv[1:])
    n = after.get("conditions", 6)
    print("| word | recogniser, numbers grammar | recogniser, whole vocabulary | DTW margin | DTW margin, equalised |")
    print("|---|---|---|---|---|")
    for word, a in after["words"].items():
        b = before["words"].get(word, {})
        def pair(key, count=None):
            return f"{cell(b.get(key), count)} → {cell(a.get(key), count)}" if key in a or key in b else ""
        nums = pair("asr_numbers", n) if a.get("asr_numbers") is not None else ""
        print(f"| {word} | {nums} | {pair('asr_vocabulary', n)} | {pair('dtw_margin')} | {pair('dtw_eq_margin')} |")

    def total(d, key):
        vals = [w.get(key) for w in d["words"].values() if w.get(key) is not None]
        return sum(int(v) for v in vals), len(vals)
    rows = [("recogniser, numbers grammar (of %d)" % (8 * n), "asr_numbers"),
            ("recogniser, whole vocabulary (of %d)" % (len(after["words"]) * n), "asr_vocabulary"),
            ("DTW: the right word nearest (of %d)" % len(after["words"]), "dtw_nearest"),
            ("DTW, equalised: the right word nearest (of %d)" % len(after["words"]), "dtw_eq_nearest")]
    print()
    for label, key in rows:
        print(f"- {label}: {total(before, key)[0]} → {total(after, key)[0]}")
    if "stoi_numbers" in after or "stoi_numbers" in before:
        print(f"- STOI of the number words: {before.get('stoi_numbers')} → {after.get('stoi_numbers')}")
    if "envelope_mean_db" in after:
        print(f"- vowel envelopes against espeak-ng's, dB (mean / worst): {before.get('envelope_mean_db')} / "
              f"{before.get('envelope_worst_db')} → {after['envelope_mean_db']} / {after['envelope_worst_db']}")
    for label, d in (("before", before), ("after", after)):
        every = sum(1 for w in d["words"].values() if w.get("asr_vocabulary") == n)
        print(f"- words heard right in every condition ({label}): {every}/{len(d['words'])}")


if __name__ == "__main__":
    main()
