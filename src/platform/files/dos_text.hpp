#pragma once
// The DOS text rules of the data files, one home for every disk: how a file opened for reading is
// read, and where an appended line goes (over an end-of-file mark, or over a line a kill cut short).
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/cp437.hpp"

namespace vex {

// The most of a data file that is read: far more than any of the formats (a few short lines) can use,
// so a huge or endless file costs no memory.
constexpr size_t kMaxDataFileBytes = 64 * 1024;

constexpr char kEofMark = 26;
// An end-of-file mark this near the end of a file is written over by the next appended line.
constexpr size_t kEofMarkReach = 128;

// A text file opened for reading: its first kMaxDataFileBytes; reads follow the DOS text rules (CR LF,
// LF or CR end a line; byte 26 ends the file).
class TextReader {
public:
    // What a disk hands out for an open: its result, and the bytes read (cut to kMaxDataFileBytes).
    static TextReader fromBytes(int result, std::string bytes);

    int result = 0;  // of the open
    // Skips blanks, tabs and line ends, takes the characters up to the next blank or control
    // character as a signed 16-bit decimal. A text that is not one sets the read error, which is
    // sticky: this and every later number read as 0.
    int16_t readInt();
    void skipLine();
    Text readLine(size_t maxChars);  // up to maxChars of the line; the rest stays for skipLine
    bool eof() const;
    bool readError() const { return readError_; }
    const std::string& raw() const { return data_; }  // the file's bytes as read

private:
    std::string data_;
    size_t pos_ = 0;
    bool readError_ = false;
};

// A decimal integer with an optional sign in the signed 16-bit range (the DOS reading of a number
// in a data file); false for anything else.
bool parseInt16(std::string_view word, int16_t& out);

// Where in `tail` (the last min(fileSize, lineBytes) bytes of a file) an unfinished last line begins,
// or tail.size() when there is none to cut: the bytes after the last line end, when they are fewer
// than `lineBytes` (a write of such a line cut short leaves its first bytes). A longer unfinished
// line, or one holding an end-of-file mark (an editor's), was not left by a cut-short append: kept.
size_t tornLineStart(std::string_view tail, size_t fileSize, size_t lineBytes);

}  // namespace vex
