#pragma once
// The numbered debug log files: names, opening, rotation counters and the cleaning of log folders.
#include <array>
#include <cstdint>
#include <string>

namespace duzudora {

// ---- the log file --------------------------------------------------------

inline constexpr int32_t kDebugLogFileMaxSize = 50000000;

// "Debug.log" gives Debug0.log .. Debug9.log; a name without an extension
// gets the digits appended.
std::array<std::string, 10> MakeDebugLogFileNames(const std::string& aFileName);
void SetDebugLogFileNames(const std::array<std::string, 10>& aNames);
// Closes an open file and creates the current numbered one with its header.
void OpenDebugLogFile();
// Closes the file and moves on to the next number and index.
void CloseDebugLogFile();
bool IsDebugLogFileOpen();
int32_t DebugLogFileIndex();
int32_t DebugLogFileNumber();
void SetDebugLogFileIndex(int32_t aIndex);
void SetDebugLogFileNumber(int32_t aNumber);
int32_t DebugLogFileSize();
void SetDebugLogFileSize(int32_t aSize);

// Deletes the "*.zq*" files of every subfolder of aPath (and of aPath
// itself) and removes the emptied subfolders. Never raises.
void DeleteLogFolders(const std::string& aPath);
void DeleteFolderFiles(const std::string& aPath);

}  // namespace duzudora
