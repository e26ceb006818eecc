#pragma once
// The shell's execute operation and the program's own file name. Files and
// URLs open with xdg-open; a named program starts with the parameters as its
// one argument. Processes start with an argument vector, never through a
// shell command line.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace duzudora {

// Shell results: above 32 is success.
inline constexpr int32_t SE_ERR_FNF = 2;
inline constexpr int32_t SE_ERR_ACCESSDENIED = 5;
inline constexpr int32_t SE_ERR_OOM = 8;
inline constexpr int32_t SE_ERR_NOASSOC = 31;
inline constexpr int32_t SHELL_EXECUTE_SUCCESS = 42;

// Starts argv[0] (looked up in PATH) with argv in `directory` (empty: the
// current one) and does not wait for it. Returns 0 or an errno value.
using ProcessSpawner = std::function<int(const std::vector<std::string>& argv, const std::string& directory)>;

// Replaces the spawner (an empty one: posix_spawnp); returns the previous one.
ProcessSpawner SetProcessSpawner(ProcessSpawner spawner);

// operation: nullptr or "open" opens the file with its registered program
// (xdg-open); any other verb is not known here (SE_ERR_NOASSOC). With
// parameters, `file` names the program to start and `parameters` is passed
// to it as one argument.
int32_t ShellExecute(const char* operation, const std::string& file, const std::string& parameters,
                     const std::string& directory, int32_t showCmd);

// A variable of the process environment ("" when it is not set). Windows'
// own variables such as "ProgramFiles" are not set on Linux.
std::string GetEnvironmentVariable(const std::string& name);

// The full path of the running program (/proc/self/exe).
std::string GetModuleFileName();
// Its folder, with the trailing delimiter ("" when unknown).
std::string GetModuleFolder();

}  // namespace duzudora
