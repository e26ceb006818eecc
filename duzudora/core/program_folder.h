#pragma once
// The folder of the program file and the shell's execute operation.
#include <cstdint>
#include <string>

namespace duzudora {

// The folder of the program file, ending with the path delimiter.
const std::string& ProgramFolder();

// Opens FileName with the program registered for it (Operation nullptr: the
// default verb) and returns the shell's result: above 32 is success. Raises
// nothing and shows nothing.
int32_t ExecuteFile(const std::string& aFileName, const char* aOperation, const std::string& aParameters,
                    const std::string& aDirectory, int32_t aShowCmd);

}  // namespace duzudora
