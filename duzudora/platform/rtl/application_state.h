#pragma once
// The application object's terminating flag: set once the program has begun
// to shut down (the window closed or Terminate was called). Read from any
// thread; code that would park or call into the GUI thread checks it first.

namespace duzudora {

bool ApplicationTerminated();
void SetApplicationTerminated(bool value);

}  // namespace duzudora
