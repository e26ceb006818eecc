#pragma once
// A full memory barrier on every running thread of the process. It lets a
// path that one thread takes almost always do without locked instructions:
// that thread marks itself with a plain store and then reads a flag; the rare
// other side sets the flag, calls ProcessBarrier and then reads the mark.
// Either the hot side sees the flag or the other side sees the mark.
namespace duzudora {

// False where the system refuses the barrier; hot paths then take their
// ordinary, locked way.
bool ProcessBarrierAvailable();
void ProcessBarrier();

}  // namespace duzudora
