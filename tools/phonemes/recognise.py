"""A listener that is not the generator's own: the pocketsphinx recogniser (Debian pocketsphinx and
pocketsphinx-en-us), restricted by a grammar to a list of words, says which word it hears in each
WAV file. The generator's other checks compare with espeak-ng and so share its blind spots; this
one knows only how English speakers in general say the words.

    from recognise import Recogniser, available
    r = Recogniser(["one", "two", ...])
    r.hear({"key": "/path/file.wav", ...})  ->  {"key": "two", ...}   ("" when it hears no word)
"""

import array
import os
import random
import shutil
import subprocess
import tempfile
import wave
import weakref

MODEL = "/usr/share/pocketsphinx/model/en-us"
HMM = os.path.join(MODEL, "en-us")
DICTIONARY = os.path.join(MODEL, "cmudict-en-us.dict")
RATE = 16000
NOISE_DB = -50.0  # the room's hiss, against full scale; the speech peaks at -3 dB

# Words the dictionary lacks or says otherwise than the system means them: the channel letter "A"
# is the letter's name, not the article.
PRONUNCIATIONS = {
    "annunciator": ["AH N AH N S IY EY T ER"],
    "a": ["EY"],
}


def available():
    return shutil.which("pocketsphinx_batch") is not None and os.path.isdir(HMM) and shutil.which("sox") is not None


def _pronunciations(words):
    wanted = {w.lower() for w in words}
    found = {w: list(PRONUNCIATIONS[w]) for w in wanted if w in PRONUNCIATIONS}
    with open(DICTIONARY, encoding="utf-8", errors="replace") as f:
        for line in f:
            head, _, phones = line.strip().partition(" ")
            word = head.split("(")[0]
            if word in wanted and word not in PRONUNCIATIONS:
                found.setdefault(word, []).append(phones.strip())
    missing = wanted - found.keys()
    if missing:
        raise RuntimeError(f"no pronunciation for {sorted(missing)}")
    return found


def to_16k(src, dst, tempo=1.0):
    """Mono 16 kHz 16-bit at a fixed peak level, with a tempo change (the pitch kept), a third of a
    second of silence either side and a quiet hiss throughout, the same for every file. Without the
    hiss the silence is digital zero, which the recogniser's noise and level normalisation do not
    survive: it then hears "a" or "the" in most clear words, espeak-ng's own included."""
    effects = ["rate", "-v", str(RATE)]
    if tempo != 1.0:
        effects += ["tempo", "-s", f"{tempo:g}"]
    # -R: sox dithers when it cuts to 16 bits, from a seed of its own unless told to repeat itself.
    raw = subprocess.run(["sox", "-V1", "-R", src, "-c", "1", "-t", "raw", "-e", "signed", "-b", "16", "-",
                          *effects, "norm", "-3", "pad", "0.3", "0.3"], check=True, capture_output=True).stdout
    x = array.array("h")
    x.frombytes(raw)
    rng = random.Random(len(x))  # the same hiss for the same file
    sigma = 32768 * 10 ** (NOISE_DB / 20)
    y = array.array("h", (max(-32767, min(32767, int(round(v + rng.gauss(0, sigma))))) for v in x))
    with wave.open(dst, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(y.tobytes())


class Recogniser:
    def __init__(self, words):
        self.words = [w.lower() for w in words]
        self.tmp = tempfile.mkdtemp(prefix="recognise")
        weakref.finalize(self, shutil.rmtree, self.tmp, True)
        self.dict = os.path.join(self.tmp, "words.dict")
        with open(self.dict, "w") as f:
            for w, prons in sorted(_pronunciations(self.words).items()):
                for i, p in enumerate(prons):
                    f.write(f"{w if i == 0 else f'{w}({i + 1})'} {p}\n")
        self.grammar = os.path.join(self.tmp, "words.gram")
        with open(self.grammar, "w") as f:
            f.write("#JSGF V1.0;\ngrammar words;\npublic <word> = " + " | ".join(self.words) + ";\n")

    def hear(self, files):
        """files: {key: path of a WAV file at 16 kHz, 16-bit mono}. Returns {key: word heard}."""
        if not files:
            return {}
        keys = list(files)
        work = tempfile.mkdtemp(dir=self.tmp)
        ctl = os.path.join(work, "ctl")
        with open(ctl, "w") as f:
            for i, k in enumerate(keys):
                os.symlink(os.path.abspath(files[k]), os.path.join(work, f"u{i}.wav"))
                f.write(f"u{i}\n")
        hyp = os.path.join(work, "hyp")
        subprocess.run(["pocketsphinx_batch", "-hmm", HMM, "-dict", self.dict, "-jsgf", self.grammar,
                        "-ctl", ctl, "-cepdir", work, "-cepext", ".wav", "-adcin", "yes", "-adchdr", "44",
                        "-samprate", str(RATE), "-hyp", hyp, "-logfn", os.path.join(work, "log")],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        heard = {}
        with open(hyp) as f:
            for line in f:
                # "word word (u3 -1234)"
                text, _, tail = line.rstrip().rpartition(" (")
                utt = tail.split()[0]
                heard[keys[int(utt[1:])]] = text.strip().split("(")[0]
        shutil.rmtree(work, ignore_errors=True)
        return {k: heard.get(k, "") for k in keys}
