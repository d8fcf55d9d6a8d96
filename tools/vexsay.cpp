// vexsay: speaks a phoneme string ("Th-R-EE") through the speech player into a WAV file, so anyone
// can listen to a word as the program would say it.
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "state/annunciator.hpp"
#include "platform/audio.hpp"
#include "platform/platform.hpp"
#include "sound/speech.hpp"

namespace {

constexpr double kLeadMs = 50;  // quiet before and after the speech, so nothing is cut on playback

int usage() {
    std::fprintf(stderr,
                 "usage: vexsay PHONEMES OUT.wav\n"
                 "  speaks a phoneme string such as \"Th-R-EE\" or \"R-EE-S-EH-T\" into a 48 kHz WAV file\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || argv[2][0] == '\0') return usage();
    const std::string phonemes = argv[1];
    const std::string path = argv[2];
    if (phonemes.size() > 255) std::fprintf(stderr, "vexsay: only the first 255 characters are spoken\n");
    if (vex::phonemeSequence(phonemes).empty()) {
        std::fprintf(stderr, "vexsay: \"%s\" holds no phoneme of the table (U A B D G J P T K W Y R L M N S V F H Z\n"
                             "        AW AH UH AE OH EH OO IH EE WH SH TZ TH ZH, a space for a pause)\n",
                     phonemes.c_str());
        return usage();
    }

    // The calibration runs on a platform of its own, so its seconds of silent pauses stay out of the file.
    vex::HeadlessOptions options;
    auto calibration = vex::makeHeadlessPlatform(options);
    vex::Annunciator calibrated(*calibration.platform);
    vex::calibrateSpeech(calibrated);

    auto run = vex::makeHeadlessPlatform(options);
    std::string error;
    auto wav = vex::makeWavSink(path, error);
    if (!wav) {
        std::fprintf(stderr, "vexsay: %s\n", error.c_str());
        return 1;
    }
    run.platform->speaker->addSink(std::move(wav));
    vex::Annunciator a(*run.platform);
    a.speech = calibrated.speech;
    a.clock.spend(kLeadMs);
    const double start = a.clock.nowMs();
    vex::speak(a, phonemes);
    const double spokenMs = a.clock.nowMs() - start;
    a.clock.spend(kLeadMs);
    run.platform->shutdown();
    run.platform.reset();  // closes the file

    // A write that failed on the way (a full disk) leaves the file short: say so rather than succeed.
    struct stat st {};
    const double expectedBytes = 44 + 2.0 * vex::kAudioRate * (spokenMs + 2 * kLeadMs) / 1000.0;
    if (stat(path.c_str(), &st) != 0 || static_cast<double>(st.st_size) < expectedBytes - 4 * vex::kAudioRate / 1000.0) {
        std::fprintf(stderr, "vexsay: %s was not written completely\n", path.c_str());
        return 1;
    }
    std::printf("%s: %.0f ms of speech (bitStep %u, bitDelay %u)\n", path.c_str(), spokenMs,
                static_cast<unsigned>(a.speech.bitStep), static_cast<unsigned>(a.speech.bitDelay));
    return 0;
}
