#pragma once
// A monitor board ready for one test: board drawn, legends set, settings chosen, EVENT.DAT empty,
// keys pushed straight into the keyboard buffer, and readers for what a step showed, sounded, said
// and recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "state/annunciator.hpp"
#include "state/run_switches.hpp"
#include "state/status_board.hpp"
#include "sound/speech.hpp"
#include "support/harness.hpp"

namespace vex::test {

enum class Sequence { F, A, S };

inline const char* name(Sequence s) { return s == Sequence::F ? "F" : s == Sequence::A ? "A" : "S"; }

// Tones of one sound operation, as played on a fresh system.
inline std::vector<int> tonesOf(const std::function<void(Sound&)>& play) {
    Harness h;
    h.typist().setEndWhenDone(false);
    play(h.a->sound);
    std::vector<int> hz;
    for (const auto& e : tonesOnly(h.events())) hz.push_back(e.hz);
    return hz;
}

// True when `needle` occurs in `hay` as a contiguous run starting at or after `from`; `at` gets its start.
inline bool containsRun(const std::vector<int>& hay, const std::vector<int>& needle, size_t from = 0,
                        size_t* at = nullptr) {
    if (needle.empty() || hay.size() < needle.size()) return false;
    for (size_t i = from; i + needle.size() <= hay.size(); ++i) {
        if (std::equal(needle.begin(), needle.end(), hay.begin() + static_cast<long>(i))) {
            if (at) *at = i;
            return true;
        }
    }
    return false;
}

// Calls back on every speaker event, so a test can look at the screen while a sound plays.
class SoundSpy final : public SoundSink {
public:
    explicit SoundSpy(std::function<void(const SpeakerEvent&)> f) : f_(std::move(f)) {}
    void onEvent(const SpeakerEvent& e) override { f_(e); }

private:
    std::function<void(const SpeakerEvent&)> f_;
};

// Spoken words on the speaker's timeline: runs of speech samples that follow one another without a
// pause, each with its start, its end and its number of phonemes.
struct SpokenWord {
    double start, end;
    size_t phonemes;
};
inline std::vector<SpokenWord> spokenWords(const std::vector<SpeakerEvent>& events, size_t from = 0) {
    std::vector<SpokenWord> out;
    for (size_t i = from; i < events.size(); ++i) {
        const SpeakerEvent& e = events[i];
        if (e.kind != SpeakerEvent::Kind::samples) continue;
        if (!out.empty() && std::abs(out.back().end - e.ms) < 1e-6) {
            out.back().end = e.ms + e.durationMs();
            ++out.back().phonemes;
        } else {
            out.push_back({e.ms, e.ms + e.durationMs(), 1});
        }
    }
    return out;
}

struct Rig {
    Harness h;
    Annunciator& a;
    size_t eventMark = 0, fileMark = 0, printerMark = 0;

    // Recording to printer and file, voice on, alarm style 1 (drill), reset style 2 (con-low).
    using KeyboardMaker = std::function<std::unique_ptr<Keyboard>(Platform&)>;
    explicit Rig(Sequence seq = Sequence::F, int printer = 1, int file = 1, const KeyboardMaker& keyboard = {},
                 Disk disk = Disk::real)
        : h("", 0, disk), a(keyboard ? h.useKeyboard(keyboard(h.pf)) : *h.a) {
        if (!keyboard) h.typist().setEndWhenDone(false);
        a.sound.speech.bitStep = 1;  // every phoneme's samples distinct, so spoken words can be read back
        a.sound.speech.bitDelay = 1;
        drawBoard(a);
        a.settings = Settings{.alarmSoundStyle = 1, .resetSoundStyle = 2, .printerRecording = static_cast<int16_t>(printer),
                              .fileRecording = static_cast<int16_t>(file), .voiceOn = 1,
                              .autoAcknowledge = static_cast<int16_t>(seq == Sequence::S),
                              .autoReset = static_cast<int16_t>(seq != Sequence::F)};
        deriveRunSwitches(a);
        const char* legends[9] = {"", "Front Door", "Back Door", "Voice Option", "Garage", "Smoke Detector",
                                  "Water Leak", "Freezer", "Event Recorder"};
        for (int i = 1; i <= 8; ++i) a.point(i).legend = legends[i];
        h.writeFile("EVENT.DAT", "");
        // The grey information field of the information line, as start-up draws it.
        h.screen().writeAt(20, 23, Text(29, ' '), 0x70);
        mark();
    }

    // Records the note field (63,23) at every tone of `hz`.
    std::vector<std::string>* watchNote(int hz) {
        auto* seen = new std::vector<std::string>;
        spied.emplace_back(seen);
        h.pf.speaker->addSink(std::make_unique<SoundSpy>([this, hz, seen](const SpeakerEvent& e) {
            if (e.kind == SpeakerEvent::Kind::tone && e.hz == hz) seen->push_back(note());
        }));
        return seen;
    }
    std::vector<std::unique_ptr<std::vector<std::string>>> spied;

    void key(uint8_t c, uint8_t scan = 0) { h.pf.keyboard->push(Keystroke{c, scan}); }
    void keys(const std::string& s) {
        for (char c : s) key(static_cast<uint8_t>(c));
    }

    void mark() {
        eventMark = h.events().size();
        fileMark = fileLines().size();
        printerMark = h.printer().lines.size();
    }

    // EVENT.DAT split at CR LF; a trailing part without its line end comes back as a line of its own.
    std::vector<std::string> fileLines() {
        std::string all = h.readFile("EVENT.DAT");
        std::vector<std::string> out;
        size_t pos = 0;
        while (pos < all.size()) {
            size_t end = all.find("\r\n", pos);
            if (end == std::string::npos) {
                out.push_back(all.substr(pos));
                break;
            }
            out.push_back(all.substr(pos, end - pos));
            pos = end + 2;
        }
        return out;
    }

    // The event kinds recorded since the mark, as "ALARM", "ACK", "RETURN" with the legend, e.g.
    // "Voice Option:ALARM".
    static std::string kindOf(const std::string& status) {
        if (status.find("FAULT") != std::string::npos) return "FAULT";
        if (status.find("RESTORE") != std::string::npos) return "RESTORE";
        if (status.find("ALARM") != std::string::npos) return "ALARM";
        if (status.find("ACK") != std::string::npos) return "ACK";
        if (status.find("RETURN") != std::string::npos) return "RETURN";
        return "?" + status;
    }
    static std::string trimRight(std::string s) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    std::vector<std::string> newFileRecords() {
        std::vector<std::string> out;
        auto lines = fileLines();
        for (size_t i = fileMark; i < lines.size(); ++i)
            out.push_back(trimRight(lines[i].substr(0, 21)) + ":" + kindOf(lines[i].substr(21, 16)));
        return out;
    }
    std::vector<std::string> newPrinterRecords() {
        std::vector<std::string> out;
        const auto& lines = h.printer().lines;
        for (size_t i = printerMark; i < lines.size(); ++i)
            out.push_back(trimRight(lines[i].substr(0, 21)) + ":" + kindOf(lines[i].substr(21, 22)));
        return out;
    }

    std::vector<int> newTones() {
        std::vector<int> hz;
        const auto& ev = h.events();
        for (size_t i = eventMark; i < ev.size(); ++i)
            if (ev[i].kind == SpeakerEvent::Kind::tone) hz.push_back(ev[i].hz);
        return hz;
    }
    int newToneCount(int hz) {
        auto t = newTones();
        return static_cast<int>(std::count(t.begin(), t.end(), hz));
    }
    // Alarm style 1 (drill) starts each of its 20 rounds at 5700 Hz; reset style 2 (con-low) plays 37 Hz once.
    int alarmSounds() { return newToneCount(5700) / 20; }
    int resetSounds() { return newToneCount(37); }

    // Whether the 35 recordings differ, so that a run of samples names its phoneme. When they do not
    // (placeholder recordings), words are compared by their number of phonemes only.
    static bool slotsDistinct() {
        static const bool distinct = [] {
            std::vector<std::string> seen;
            for (int pos = 1; pos <= kPhonemeCount; ++pos) {
                if (pos == kPausePosition) continue;
                std::string slot(reinterpret_cast<const char*>(sampleStore()) + kSlotBytes * (pos - 1), kSlotBytes);
                if (std::find(seen.begin(), seen.end(), slot) != seen.end()) return false;
                seen.push_back(slot);
            }
            return true;
        }();
        return distinct;
    }

    // The phonemes spoken since the mark, read back from the samples against the sample store and
    // named as phonemeSequence names them ("#" each when the recordings cannot tell them apart).
    std::vector<std::string> newPhonemes() {
        static const char* const table[kPhonemeCount] = {
            "U", "A", " ", "B", "D", "G", "J", "P", "T", "K", "W", "Y", "R", "L", "M", "N", "S", "V",
            "F", "H", "Z", "AW", "AH", "UH", "AE", "OH", "EH", "OO", "IH", "EE", "WH", "SH", "TZ", "TH", "ZH",
        };
        std::vector<std::string> out;
        const auto& ev = h.events();
        for (size_t i = eventMark; i < ev.size(); ++i) {
            if (ev[i].kind != SpeakerEvent::Kind::samples) continue;
            std::string found = slotsDistinct() ? "?" : "#";
            for (int pos = 1; slotsDistinct() && pos <= kPhonemeCount; ++pos) {
                if (pos == kPausePosition) continue;  // the pause is silence, never spoken by a word here
                if (phonemePosition(table[pos - 1]) != pos) continue;
                auto bits = slotSamples(sampleStore() + kSlotBytes * static_cast<size_t>(pos - 1), kSlotBytes,
                                        a.sound.speech.bitStep);
                if (bits == *ev[i].bits) {
                    found = table[pos - 1];
                    break;
                }
            }
            out.push_back(found);
        }
        return out;
    }
    static std::vector<std::string> phonemesOf(const char* word) {
        std::vector<std::string> out;
        for (auto n : phonemeSequence(word)) out.emplace_back(slotsDistinct() ? std::string(n) : "#");
        return out;
    }

    // The cells of point i: status (4), code (2) and legend field (18), with the first cell's attribute.
    std::string status(int i) const { return h.text(a.point(i).position.statusColumn, a.point(i).position.row, 4); }
    std::string code(int i) const { return h.text(a.point(i).position.codeColumn, a.point(i).position.row, 2); }
    std::string legend(int i) {
        return h.text(a.point(i).position.legendColumn(), a.point(i).position.row, 18);
    }
    uint8_t statusAttr(int i) const { return h.attr(a.point(i).position.statusColumn, a.point(i).position.row); }
    uint8_t codeAttr(int i) const { return h.attr(a.point(i).position.codeColumn, a.point(i).position.row); }
    uint8_t legendAttr(int i) {
        return h.attr(a.point(i).position.legendColumn(), a.point(i).position.row);
    }
    std::string infoField() const { return h.text(20, 23, 29); }
    std::string note() const { return h.text(63, 23, 16); }
};

}  // namespace vex::test
