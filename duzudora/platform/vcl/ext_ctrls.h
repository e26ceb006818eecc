#pragma once
// The timer: OnTimer every Interval milliseconds while Enabled, on the GUI
// thread. A manual timer never runs by itself: Tick fires it, so tests drive
// timed behaviour step by step.
#include <cstdint>

#include "duzudora/platform/vcl/forms.h"

class QTimer;

namespace duzudora {

class TTimer : public TObject {
 public:
  explicit TTimer(bool AManual = false);
  ~TTimer() override;

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool AEnabled);
  uint32_t Interval() const { return FInterval; }
  void SetInterval(uint32_t AInterval);
  bool Manual() const { return FManual; }

  // Runs OnTimer once when enabled; true when it ran.
  bool Tick();
  TVclNotifyEvent OnTimer;

 private:
  void Update();

  bool FManual;
  bool FEnabled = true;
  uint32_t FInterval = 1000;
  QTimer* FTimer = nullptr;
};

}  // namespace duzudora
