/*
 * Exercises the DXVA2 entry points against the runtime in place at the start, which offers neither
 * service, and against a scripted fake swapped in through SetDXVA2Runtime. The fake logs calls and
 * counts live objects, so one test can check results, call order and lifetimes together. A
 * separate test covers the conversion between a 64-bit integer and a 16.16 fixed-point number.
 */
#include "duzudora/platform/dxva2/dxva2.h"

#include <gtest/gtest.h>

#include "duzudora/platform/dxva2/dxva2_fake.h"

namespace duzudora {
namespace {

TEST(DXVA2Test, LinuxOffersNeitherManagerNorProcessorService) {
  // Starts nonzero, so the zero expected below must have been written by the failing call.
  uint32_t token = 99;
  IDirect3DDeviceManager9Ptr manager;
  EXPECT_EQ(DXVA2CreateDirect3DDeviceManager9(&token, &manager), E_NOINTERFACE);
  EXPECT_EQ(manager, nullptr);
  EXPECT_EQ(token, 0u);
  IDirectXVideoProcessorServicePtr service;
  auto* anyDevice = reinterpret_cast<IDirect3DDevice9*>(&token);  // never touched
  EXPECT_EQ(DXVA2CreateVideoService(anyDevice, &service), E_NOINTERFACE);
  EXPECT_EQ(service, nullptr);
  EXPECT_EQ(DXVA2CreateVideoService(nullptr, &service), E_INVALIDARG);
  EXPECT_EQ(DXVA2CreateDirect3DDeviceManager9(nullptr, &manager), E_INVALIDARG);
}

TEST(DXVA2Test, FixedPointHalves) {
  EXPECT_EQ(DXVA2_Fixed32::FromLL(0x10000).Value, 1);
  EXPECT_EQ(DXVA2_Fixed32::FromLL(0x10000).Fraction, 0);
  // Minus one half is held as Value -1 plus Fraction 0x8000: -65536 + 32768 = -32768.
  EXPECT_EQ(DXVA2_Fixed32::FromLL(-0x8000).ll(), -0x8000);
  EXPECT_EQ(DXVA2_Fixed32::FromLL(0xFF0000).Value, 255);
}

TEST(DXVA2Test, ScriptedRuntimeCountsWhatItMade) {
  auto fake = std::make_shared<FakeDXVA2Runtime>(FakeDXVA2Runtime::Script{.ResetDeviceResult = E_FAIL});
  const auto previous = SetDXVA2Runtime(fake);
  {
    // The inner scope releases the manager before the live count is read again.
    uint32_t token = 0;
    IDirect3DDeviceManager9Ptr manager;
    ASSERT_EQ(DXVA2CreateDirect3DDeviceManager9(&token, &manager), S_OK);
    EXPECT_EQ(fake->LiveObjects(), 1);
    EXPECT_EQ(manager->ResetDevice(nullptr, token), E_FAIL);
    HANDLE handle = 0;
    EXPECT_EQ(manager->OpenDeviceHandle(&handle), S_OK);
    EXPECT_EQ(handle, 7);
  }
  EXPECT_EQ(fake->LiveObjects(), 0);
  EXPECT_EQ(fake->Calls(), (std::vector<std::string>{"CreateManager", "ResetDevice", "OpenDeviceHandle"}));
  // The runtime is shared state, so the earlier one goes back for later tests.
  SetDXVA2Runtime(previous);
}

}  // namespace
}  // namespace duzudora
