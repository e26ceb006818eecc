/*
 * Runs a periodic callback. A change of the enabled state or interval goes through Update, which
 * starts, restarts or stops a QTimer, and its timeouts call Tick.
 */
#include "duzudora/platform/vcl/ext_ctrls.h"

#include <QTimer>

namespace duzudora {

TTimer::TTimer(bool AManual) : FManual(AManual) {}

TTimer::~TTimer() { delete FTimer; }

void TTimer::SetEnabled(bool AEnabled) {
  if (FEnabled == AEnabled) return;
  FEnabled = AEnabled;
  Update();
}

void TTimer::SetInterval(uint32_t AInterval) {
  if (FInterval == AInterval) return;
  FInterval = AInterval;
  Update();
}

bool TTimer::Tick() {
  if (!FEnabled || !OnTimer) return false;
  OnTimer(this);
  return true;
}

void TTimer::Update() {
  if (FManual) return;
  // An interval of 0 stops the timer even while it is enabled.
  const bool run = FEnabled && FInterval > 0;
  if (!run) {
    if (FTimer != nullptr) FTimer->stop();
    return;
  }
  Application().EnsureWidgets();
  if (FTimer == nullptr) {
    FTimer = new QTimer;
    QObject::connect(FTimer, &QTimer::timeout, FTimer, [this] { Tick(); });
  }
  // QTimer takes an int, so longer intervals are capped at its maximum.
  FTimer->start(static_cast<int>(FInterval > 0x7FFFFFFFu ? 0x7FFFFFFFu : FInterval));
}

}  // namespace duzudora
