/*
 * Every lookup goes through locate, and slot is the one place that adds a file, only after the
 * lookup finds nothing, so two spellings of one name share a single entry. The operations that can
 * fail ask the fault plan first and return its code before they change the file. Appending also
 * repairs the end of the file, cutting at an end mark or a torn line before the new bytes go on.
 */
#include "support/memory_files.hpp"

#include "platform/files/io_codes.hpp"

namespace vex::test {

std::map<std::string, std::string>::const_iterator MemoryFiles::locate(const std::string& name) const {
    if (const auto it = files_.find(name); it != files_.end()) return it;
    const std::string wanted = asciiUpper(name);
    for (auto it = files_.begin(); it != files_.end(); ++it)
        if (asciiUpper(it->first) == wanted) return it;
    return files_.end();
}

// locate gives a const iterator, so the stored spelling is looked up again to reach the text for
// writing.
std::string* MemoryFiles::find(const std::string& name) {
    const auto it = locate(name);
    return it == files_.end() ? nullptr : &files_.at(it->first);
}

std::string* MemoryFiles::slot(const std::string& name) {
    std::string* file = find(name);
    return file ? file : &files_[name];
}

std::string MemoryFiles::read(const std::string& name) const {
    const auto it = locate(name);
    return it == files_.end() ? std::string() : it->second;
}

void MemoryFiles::remove(const std::string& name) {
    if (const auto it = locate(name); it != files_.end()) files_.erase(it);
}

TextReader MemoryFiles::openRead(const std::string& name) {
    if (int code = faults_.failureAt(FileStep::read, name)) return TextReader::fromBytes(code, {});
    // An empty file reads as ok with no bytes, while a missing one gives fileNotFound.
    const std::string* file = find(name);
    return file ? TextReader::fromBytes(io::ok, *file) : TextReader::fromBytes(io::fileNotFound, {});
}

int MemoryFiles::writeWhole(const std::string& name, const Text& bytes) {
    if (int code = faults_.failureAt(FileStep::write, name)) return code;
    *slot(name) = bytes;
    return io::ok;
}

int MemoryFiles::truncate(const std::string& name) {
    if (int code = faults_.failureAt(FileStep::write, name)) return code;
    slot(name)->clear();
    return io::ok;
}

int MemoryFiles::appendLine(const std::string& name, const Text& line, int& openResult) {
    if ((openResult = faults_.failureAt(FileStep::append, name)) != 0) return openResult;
    std::string* file = find(name);
    if (!file) return openResult = io::fileNotFound;
    // A fault here comes after a good open: the code is returned while openResult stays 0.
    if (int code = faults_.failureAt(FileStep::writeData, name)) return code;
    const std::string bytes = line + "\r\n";
    const size_t tailStart = file->size() > kEofMarkReach ? file->size() - kEofMarkReach : 0;
    if (const auto mark = file->find(kEofMark, tailStart); mark != std::string::npos) {
        file->resize(mark);
    } else {
        cutTornLine(name, bytes.size());
    }
    *file += bytes;
    return io::ok;
}

int MemoryFiles::cutTornLine(const std::string& name, size_t lineBytes) {
    std::string* file = find(name);
    if (!file) return io::ok;
    // With 100 bytes in the file and a line of 30, the last 30 are searched and the start found
    // there is counted from 70.
    const size_t tailStart = file->size() > lineBytes ? file->size() - lineBytes : 0;
    file->resize(tailStart + tornLineStart(std::string_view(*file).substr(tailStart), file->size(), lineBytes));
    return io::ok;
}

int MemoryFiles::moveToBackup(const std::string& name, const std::string& backup) {
    std::string* log = find(name);
    if (!log) {
        truncate(name);  // as the real disk: a missing log is made, and its failure loses nothing
        return io::ok;
    }
    if (log->empty()) return io::ok;
    // Both faults are asked before any byte moves, so a failed step leaves log and backup as they
    // were.
    if (int code = faults_.failureAt(FileStep::writeData, backup)) return code;
    if (int code = faults_.failureAt(FileStep::empty, name)) return code;
    *slot(backup) += *log;
    log->clear();
    return io::ok;
}

long long MemoryFiles::size(const std::string& name) {
    const std::string* file = find(name);
    return file ? static_cast<long long>(file->size()) : -1;
}

int MemoryFiles::writeCheck(const std::string& name) { return faults_.failureAt(FileStep::write, name); }

}  // namespace vex::test
