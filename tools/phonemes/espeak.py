"""espeak-ng through its C library (ctypes): speech samples with the start time of every phoneme."""

import ctypes

_EVENT_PHONEME = 7
_AUDIO_SYNCHRONOUS = 2
_INIT_PHONEME_EVENTS = 0x0001
_INIT_DONT_EXIT = 0x8000
_PHONEMES = 0x100  # [[...]] in the text is phoneme input
_SSML = 0x10
_RATE, _VOLUME, _PITCH, _RANGE = 1, 2, 3, 4


class _Id(ctypes.Union):
    _fields_ = [("number", ctypes.c_int), ("name", ctypes.c_char_p), ("string", ctypes.c_char * 8)]


class _Event(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("unique_identifier", ctypes.c_uint), ("text_position", ctypes.c_int),
                ("length", ctypes.c_int), ("audio_position", ctypes.c_int), ("sample", ctypes.c_int),
                ("user_data", ctypes.c_void_p), ("id", _Id)]


_CALLBACK = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(ctypes.c_short), ctypes.c_int, ctypes.POINTER(_Event))


def version():
    """The espeak-ng library's version ("1.51"), or None when it is not installed."""
    try:
        lib = ctypes.CDLL("libespeak-ng.so.1")
    except OSError:
        return None
    lib.espeak_Info.restype = ctypes.c_char_p
    return lib.espeak_Info(None).decode()


class Espeak:
    def __init__(self, voice="en-us"):
        self.lib = ctypes.CDLL("libespeak-ng.so.1")
        self.rate = self.lib.espeak_Initialize(_AUDIO_SYNCHRONOUS, 0, None, _INIT_PHONEME_EVENTS | _INIT_DONT_EXIT)
        if self.rate <= 0:
            raise RuntimeError("espeak-ng did not start")
        self._samples, self._events = [], []
        self._cb = _CALLBACK(self._collect)
        self.lib.espeak_SetSynthCallback(self._cb)
        if self.lib.espeak_SetVoiceByName(voice.encode()) != 0:
            raise RuntimeError(f"espeak-ng has no voice {voice}")

    def _collect(self, wav, count, events):
        if wav and count > 0:
            self._samples.extend(wav[:count])
        i = 0
        while events[i].type != 0:
            e = events[i]
            if e.type == _EVENT_PHONEME:
                self._events.append((e.audio_position / 1000.0, e.id.string.decode(errors="replace")))
            i += 1
        return 0

    def say(self, text, wpm=120, pitch=40, pitch_range=0, ssml=False):
        """Speaks `text` ([[...]] for phonemes). Returns (samples in -1..1, rate, [(start s, phoneme)])."""
        self._samples, self._events = [], []
        self.lib.espeak_SetParameter(_RATE, wpm, 0)
        self.lib.espeak_SetParameter(_PITCH, pitch, 0)
        self.lib.espeak_SetParameter(_RANGE, pitch_range, 0)
        self.lib.espeak_SetParameter(_VOLUME, 100, 0)
        raw = text.encode() + b"\0"
        flags = _PHONEMES | (_SSML if ssml else 0)
        self.lib.espeak_Synth(raw, len(raw), 0, 1, 0, flags, None, None)
        self.lib.espeak_Synchronize()
        events = [(t, p) for t, p in self._events if p not in ("_", "_:", "_!", "||", "|")]
        return [v / 32768.0 for v in self._samples], self.rate, events


def _say_fresh(job):
    voice, text, kwargs = job
    return Espeak(voice).say(text, **kwargs)


class FreshEspeak:
    """Every utterance from a fresh espeak-ng in a process of its own, so what it says does not
    depend on what was said before (its noise generator and filters run on between utterances)."""

    def __init__(self, voice="en-us"):
        self.voice = voice

    def say_many(self, texts, **kwargs):
        import multiprocessing
        import os
        jobs = [(self.voice, t, kwargs) for t in texts]
        with multiprocessing.get_context("spawn").Pool(min(8, os.cpu_count() or 1), maxtasksperchild=1) as pool:
            return pool.map(_say_fresh, jobs, chunksize=1)

    def say(self, text, **kwargs):
        return self.say_many([text], **kwargs)[0]
