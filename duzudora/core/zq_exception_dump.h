#pragma once
// Exception dumps: a ZQData container describing one exception (time,
// program, thread, message and call stack) saved in the encrypted file form
// under the public half of the data key pair; only the private half reads
// it back. Dumps are written only when a dump folder is set.
#include <exception>
#include <string>

namespace duzudora {

// Empty at start: no dump is written. A host sets it at start-up, before
// other threads run.
extern std::string ExceptionDumpFolder;

// AFileName := GetExceptionDumpFileName, then the dump is written there.
// Nothing raises: failures are logged. A dump that could not be written
// leaves no file behind and an empty name.
void DumpException(std::string& AFileName, const std::exception& E);

// A new empty file "<folder>/yymmdd_hh-nn-ss.zqe" (local time), or with the
// suffix "(2)", "(3)" ... when that name is taken; the file is created
// exclusively, so concurrent dumps never share one. Empty when no dump can
// be written.
std::string GetExceptionDumpFileName();

// Writes the dump of E into AFileName; nothing without E or a name. The
// call-stack lines go only into the first dump this thread makes of one
// exception. True when the file was written.
bool WriteExceptionDump(const std::exception* E, const std::string& AFileName);

}  // namespace duzudora
