#include "platform/files/dos_text.hpp"

#include <climits>

namespace vex {
namespace {

bool isBlankOrControl(unsigned char c) { return c <= 32; }

}  // namespace

TextReader TextReader::fromBytes(int result, std::string bytes) {
    TextReader r;
    r.result = result;
    if (bytes.size() > kMaxDataFileBytes) bytes.resize(kMaxDataFileBytes);
    r.data_ = std::move(bytes);
    return r;
}

bool TextReader::eof() const { return pos_ >= data_.size() || data_[pos_] == kEofMark; }

int16_t TextReader::readInt() {
    if (result != 0 || readError_) return 0;
    while (!eof() && isBlankOrControl(static_cast<unsigned char>(data_[pos_]))) ++pos_;
    if (eof()) return 0;
    size_t start = pos_;
    while (!eof() && !isBlankOrControl(static_cast<unsigned char>(data_[pos_]))) ++pos_;
    int16_t value = 0;
    if (!parseInt16(std::string_view(data_).substr(start, pos_ - start), value)) {
        readError_ = true;
        return 0;
    }
    return value;
}

bool parseInt16(std::string_view word, int16_t& out) {
    size_t i = 0;
    bool negative = false;
    if (!word.empty() && (word[0] == '+' || word[0] == '-')) {
        negative = word[0] == '-';
        i = 1;
    }
    if (i == word.size()) return false;
    long value = 0;
    for (; i < word.size(); ++i) {
        if (word[i] < '0' || word[i] > '9') return false;
        value = value * 10 + (word[i] - '0');
        if (value > 32768) return false;
    }
    if (negative) value = -value;
    if (value > INT16_MAX) return false;
    out = static_cast<int16_t>(value);
    return true;
}

void TextReader::skipLine() {
    while (!eof()) {
        char c = data_[pos_++];
        if (c == '\n') return;
        if (c == '\r') {
            if (pos_ < data_.size() && data_[pos_] == '\n') ++pos_;
            return;
        }
    }
}

Text TextReader::readLine(size_t maxChars) {
    Text out;
    if (result != 0) return out;
    while (!eof() && out.size() < maxChars) {
        char c = data_[pos_];
        if (c == '\r' || c == '\n') break;
        out += c;
        ++pos_;
    }
    return out;
}

size_t tornLineStart(std::string_view tail, size_t fileSize, size_t lineBytes) {
    if (tail.empty() || tail.back() == '\n') return tail.size();
    const auto lf = tail.rfind('\n');
    if (lf == std::string_view::npos && fileSize >= lineBytes) return tail.size();
    const size_t from = lf == std::string_view::npos ? 0 : lf + 1;
    if (tail.find(kEofMark, from) != std::string_view::npos) return tail.size();
    return from;
}

}  // namespace vex
