#pragma once
// A per-thread gate on the lines of the debug log: while a gate is set, each
// line the thread logs asks it first.
namespace duzudora {

// Asked for each line the thread logs while the gate is set; false leaves the
// line out. Lines the gate itself logs pass without asking.
class IZQLogLineGate {
 public:
  virtual ~IZQLogLineGate() = default;
  virtual bool AdmitLine() = 0;
};

// Sets the calling thread's gate (null: none) for the scope; the previous one
// comes back at its end.
class TZQThreadLogLineGate {
 public:
  explicit TZQThreadLogLineGate(IZQLogLineGate* aGate);
  ~TZQThreadLogLineGate();
  TZQThreadLogLineGate(const TZQThreadLogLineGate&) = delete;
  TZQThreadLogLineGate& operator=(const TZQThreadLogLineGate&) = delete;

 private:
  IZQLogLineGate* previous_;
};

}  // namespace duzudora
