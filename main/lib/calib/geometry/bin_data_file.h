#pragma once
// The bytes of a CBinData (from its start offset on) to and from files, as
// they are: no header, length or checksum.
#include <cstdio>
#include <memory>
#include <string>

namespace zqlib {

struct CBinData;

// Writes the data to an open stream as one block; false for a null stream or
// data, and when the block is not written (so also for empty data).
bool WriteBinData(const std::shared_ptr<CBinData>& data, std::FILE* file);
// Creates or truncates the file and writes the data as one block; false when
// the file cannot be opened or the block is not written and closed.
bool SaveBinData(std::shared_ptr<CBinData> data, const std::string& fileName);
// Empties the buffer (offset 0), then appends the whole file; false, with the
// buffer left empty, when the file cannot be opened or reading it fails (and
// for a null CBinData).
bool LoadBinData(const std::shared_ptr<CBinData>& data, const std::string& fileName);

}  // namespace zqlib
