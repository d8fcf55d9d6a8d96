// vexsay: speaks a phoneme string ("Th-R-EE") through the speech player into a WAV file, so anyone
// can listen to a word as the program would say it. The rate is the program's own: the calibration
// runs on the real clock as at start-up (VEX_CLOCK=virtual for a repeatable one), or --bit-delay
// forces one of the two loop counts the real calibration ends at. --voice clear speaks the words of
// the vocabulary as VEX_VOICE=clear does (other strings stay one-bit); --legend speaks a legend as
// VEX_SPEAK_LEGEND=on does after a point's number.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "sound/sound.hpp"
#include "platform/sound/audio.hpp"
#include "platform/platform.hpp"
#include "sound/clear_voice.hpp"
#include "sound/speech.hpp"

namespace {

constexpr double kLeadMs = 50;  // quiet before and after the speech, so nothing is cut on playback
// A virtual calibration without VEX_START starts at a fixed time, so its file is the same every run.
constexpr const char* kVirtualStart = "2024-03-05T09:05";

// Asked for (--help): standard output and success; as the answer to wrong arguments: standard error and 2.
int usage(bool asked = false) {
    std::fprintf(asked ? stdout : stderr,
                 "usage: vexsay [--voice onebit|clear] [--bit-delay 16|17] PHONEMES OUT.wav\n"
                 "       vexsay --voice clear --legend LEGEND OUT.wav\n"
                 "  speaks a phoneme string such as \"Th-R-EE\" or \"R-EE-S-EH-T\" into a 48 kHz WAV file,\n"
                 "  at the rate the speech calibration sets on the real clock (VEX_CLOCK=virtual: on the\n"
                 "  virtual clock); --bit-delay plays at bitStep 1 with that loop count instead.\n"
                 "  --voice clear: a word of the vocabulary in the clear voice (VEX_VOICE=clear);\n"
                 "  --legend: a point's legend (its first 18 characters) as the clear voice reads it\n");
    return asked ? 0 : 2;
}

// A setting's value for a message, with bytes that would act on the terminal shown as escapes.
std::string printable(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    int forcedDelay = 0;
    int first = 1;
    bool clear = false, legend = false;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) return usage(true);
    if (argc > 2 && std::strcmp(argv[1], "--voice") == 0) {
        std::string v = argv[2];
        if (v != "onebit" && v != "clear") {
            std::fprintf(stderr, "vexsay: --voice takes onebit or clear\n");
            return usage();
        }
        clear = v == "clear";
        argv += 2;
        argc -= 2;
    }
    if (argc > 1 && std::strcmp(argv[1], "--legend") == 0) {
        if (!clear) {
            std::fprintf(stderr, "vexsay: --legend needs --voice clear\n");
            return usage();
        }
        legend = true;
        first = 2;
    } else if (argc > 1 && std::strcmp(argv[1], "--bit-delay") == 0) {
        if (argc < 3) return usage();
        std::string v = argv[2];
        if (v != "16" && v != "17") {
            std::fprintf(stderr, "vexsay: --bit-delay takes 16 or 17, the counts the calibration ends at\n");
            return usage();
        }
        forcedDelay = std::atoi(v.c_str());
        first = 3;
    }
    if (argc - first != 2 || argv[first + 1][0] == '\0') return usage();
    const std::string phonemes = argv[first];
    const std::string path = argv[first + 1];

    bool virtualClock = false;
    if (const char* v = std::getenv("VEX_CLOCK")) {
        std::string s = v;
        if (s == "virtual") virtualClock = true;
        else if (s != "real") {
            std::fprintf(stderr, "vexsay: VEX_CLOCK: unknown value '%s' (use real or virtual)\n", printable(s).c_str());
            return 2;
        }
    }
    int64_t start = 0;
    const char* startText = std::getenv("VEX_START");
    if (startText && !vex::parseStartTime(startText, start)) {
        std::fprintf(stderr, "vexsay: VEX_START: '%s' is not a date and time YYYY-MM-DDTHH:MM[:SS]\n",
                     printable(startText).c_str());
        return 2;
    }
    if (!startText) {
        if (virtualClock) vex::parseStartTime(kVirtualStart, start);
        else start = vex::systemLocalEpoch();
    }

    // The clear voice's engine, as the program starts it; without its data the one-bit voice speaks.
    vex::SpeechEngine* engine = nullptr;
    if (clear) {
        if (auto started = vex::SpeechEngine::start()) {
            engine = *started;
        } else {
            std::fprintf(stderr, "vexsay: no clear voice, the one-bit voice speaks: %s\n", started.error().c_str());
            if (legend) return 1;
        }
    }
    if (legend && vex::legendSpeechText(phonemes).empty()) {
        std::fprintf(stderr, "vexsay: the legend holds nothing to read\n");
        return usage();
    }
    if (phonemes.size() > 255) std::fprintf(stderr, "vexsay: only the first 255 characters are spoken\n");
    // The player skips names it does not know; the tool says which, so a typing slip is not taken for
    // a bad recording.
    auto skipped = legend ? std::vector<std::string>{} : vex::skippedPhonemes(phonemes);
    if (!skipped.empty()) {
        std::string list;
        for (const auto& n : skipped) list += (list.empty() ? "" : " ") + printable(n);
        std::fprintf(stderr, "vexsay: skipped %zu name%s not in the table: %s\n", skipped.size(),
                     skipped.size() == 1 ? "" : "s", list.c_str());
    }
    if (!legend && vex::phonemeSequence(phonemes).empty()) {
        std::fprintf(stderr, "vexsay: \"%s\" holds no phoneme of the table (U A B D G J P T K W Y R L M N S V F H Z\n"
                             "        AW AH UH AE OH EH OO IH EE WH SH TZ TH ZH, a space for a pause)\n",
                     printable(phonemes).c_str());
        return usage();
    }

    vex::SpeechTiming timing;
    const char* how = "forced";
    if (forcedDelay) {
        timing.bitStep = 1;
        timing.bitDelay = static_cast<uint16_t>(forcedDelay);
    } else {
        // Calibrated on a platform of its own, so its seconds of silent pauses stay out of the file.
        vex::PlatformOptions options;
        options.terminal = false;
        options.sound = {"none"};
        options.lpt1 = "/dev/null";
        options.virtualClock = virtualClock;
        options.startEpoch = start;
        auto made = vex::makePlatform(options);
        if (!made) {
            std::fprintf(stderr, "vexsay: %s\n", made.error().c_str());
            return 1;
        }
        const std::unique_ptr<vex::Platform>& calibration = *made;
        vex::Sound calibrated(*calibration->speaker, *calibration->keyboard, *calibration->clock);
        vex::calibrateSpeech(calibrated);
        timing = calibrated.speech;
        how = virtualClock ? "calibrated on the virtual clock" : "calibrated on the real clock";
    }

    // The words themselves are rendered on a virtual clock: the samples and their timing are the
    // same as on the real one, without waiting for them.
    vex::HeadlessOptions render;
    auto run = vex::makeHeadlessPlatform(render);
    auto wav = vex::makeWavSink(path);
    if (!wav) {
        std::fprintf(stderr, "vexsay: %s\n", wav.error().c_str());
        return 1;
    }
    run.platform->speaker->addSink(*std::move(wav));
    vex::Platform& pf = *run.platform;
    vex::Sound sound(*pf.speaker, *pf.keyboard, *pf.clock);
    sound.speech = timing;
    vex::startClearVoice(sound, engine, legend);
    if (clear && engine && !legend && vex::clearWordText(phonemes).empty())
        std::fprintf(stderr, "vexsay: \"%s\" is no word of the vocabulary: the one-bit voice speaks it\n",
                     printable(phonemes).c_str());
    pf.clock->spend(kLeadMs);
    const double begin = pf.clock->nowMs();
    if (legend) {
        const vex::Text said = phonemes.substr(0, vex::kLegendLength);
        vex::prepareLegendSpeech(sound, {said});
        vex::speakLegend(sound, said);
    } else {
        vex::speak(sound, phonemes);
    }
    const double spokenMs = pf.clock->nowMs() - begin;
    pf.clock->spend(kLeadMs);
    run.platform->shutdown();
    run.platform.reset();  // closes the file

    // A write that failed on the way (a full disk) leaves the file short: say so rather than succeed.
    struct stat st {};
    const double expectedBytes = 44 + 2.0 * vex::kAudioRate * (spokenMs + 2 * kLeadMs) / 1000.0;
    if (stat(path.c_str(), &st) != 0 || static_cast<double>(st.st_size) < expectedBytes - 4 * vex::kAudioRate / 1000.0) {
        std::fprintf(stderr, "vexsay: %s was not written completely\n", path.c_str());
        return 1;
    }
    std::fprintf(stderr, "vexsay: bitStep %u, bitDelay %u (%s)\n", static_cast<unsigned>(timing.bitStep),
                 static_cast<unsigned>(timing.bitDelay), how);
    std::printf("%s: %.0f ms of speech\n", path.c_str(), spokenMs);
    return 0;
}
