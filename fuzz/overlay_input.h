#pragma once
// The start of an overlay fuzz run: the overlay units, the input bytes as a
// ZQData tree, and the one 64 x 48 software device every run draws on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "duzudora/core/zq_data.h"
#include "duzudora/overlays/zq_overlay_registration.h"
#include "tests/support/overlay_device.h"

namespace duzfuzz {

// Null for input above 1 MiB or bytes the container refuses.
inline duzudora::IZQDataPtr LoadOverlayInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return nullptr;
  duzudora::InitializeOverlayUnits();
  duzudora::IZQDataPtr input = duzudora::CreateZQData();
  try {
    input->LoadFromBytes(std::span<const uint8_t>(data, size));
  } catch (const duzudora::EZQDataException&) {
    return nullptr;
  }
  return input;
}

// Aborts when the device cannot be made.
inline duzudora::test::TOverlayTestDevice& OverlayDevice() {
  static duzudora::test::TOverlayTestDevice device(64, 48);
  if (!device.Valid()) std::abort();
  return device;
}

}  // namespace duzfuzz
