#pragma once
// The program's main window: every camera found by either discovery as one
// row of the device list, a status bar counting them, and five actions on
// the selected rows (activate, web page, copy IP, network settings, DHCP).
//
// Everything here runs on the GUI thread; the discoveries reach the window
// only through queued calls, which are bound to the window and do nothing
// once it is gone.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "duzudora/app/device_discovery.h"
#include "duzudora/app/hikvision_sdk_discovery.h"
#include "duzudora/app/torvik_sdk_intf.h"
#include "duzudora/app/virtual_tree_utils.h"
#include "duzudora/platform/rtl/tthread.h"
#include "duzudora/platform/vcl/com_ctrls.h"
#include "duzudora/platform/vcl/ext_ctrls.h"
#include "duzudora/platform/vcl/menus.h"
#include "duzudora/platform/vcl/virtual_trees.h"

class QLabel;

namespace duzudora {

// The node data of one row.
struct TDeviceVSTItem {
  // The find pass in which the device was last reported; -1 for SADP.
  int32_t FIterationCounter = 0;
  bool FOnline = false;
  std::shared_ptr<IZQDiscoveredDevice> FDevice;

  void SetDeviceOnline(const std::shared_ptr<IZQDiscoveredDevice>& ADevice, int32_t ACurrentIterationCounter);
  void SetDeviceOffline() { FOnline = false; }
  // An own-protocol device not reported for more than two passes.
  bool IsDeviceLost(int32_t AIterationCounter) const;
};
using PDeviceVSTItem = TDeviceVSTItem*;

class TMainForm;

using TZQTorvikSDKDeviceDiscoveryFactory = std::function<std::shared_ptr<IZQTorvikSDKDeviceDiscovery>()>;

// Runs the own discovery in passes back to back until terminated; after each
// pass the window marks the own-protocol devices that stopped answering as
// offline. A pass that has begun runs to its end.
class TVeltranoCameraFindThread final : public TThread {
 public:
  // Starts at once. AWindow: the window's token (empty once it is gone).
  TVeltranoCameraFindThread(std::weak_ptr<TMainForm*> AWindow,
                            TZQTorvikSDKDeviceDiscoveryFactory ACreateDiscovery);
  // Terminates and waits for the running pass (serving its synchronised
  // call when on the GUI thread).
  ~TVeltranoCameraFindThread() override;

  // The number of the current pass (0 before the first).
  int32_t IterationCounter() const { return FIterationCounter.load(); }

 protected:
  void Execute() override;

 private:
  // Runs on the pool worker that handled the reply.
  void OnDeviceFound(const std::shared_ptr<IZQTorvikSDKDeviceDiscoveredDevice>& ADevice, int32_t AUserData);

  std::weak_ptr<TMainForm*> FWindow;
  TZQTorvikSDKDeviceDiscoveryFactory FCreateDiscovery;
  std::atomic<int32_t> FIterationCounter{0};
};

// What the window creates for itself, replaceable for tests.
struct TMainFormServices {
  // The activation timer (empty: a Qt timer).
  std::function<std::unique_ptr<TTimer>()> CreateTimer;
  // The SADP discovery (empty: CreateZQHikvisionSDKDeviceDiscovery).
  std::function<std::shared_ptr<IZQHikvisionSDKDeviceDiscovery>()> CreateHikvisionDiscovery;
  // The own discovery, created on the find thread (empty:
  // CreateZQTorvikSDKDeviceDiscovery).
  TZQTorvikSDKDeviceDiscoveryFactory CreateTorvikDiscovery;
};

class TMainForm final : public TForm {
 public:
  explicit TMainForm(TMainFormServices AServices = {});
  ~TMainForm() override;

  void AddDevice(const std::shared_ptr<IZQDiscoveredTorvikDevice>& ADevice, int32_t AIterationCounter);
  void AddDevice(const std::shared_ptr<IZQDiscoveredHikvisionDevice>& ADevice);
  void RefreshDeviceOfflineStates(int32_t AIterationCounter);

  // The SADP discovery's state-change event (SADP library thread).
  void HikvisionDeviceStateChanged(const std::shared_ptr<IZQHikvisionSDKDiscoveredDevice>& ADevice,
                                   int32_t AState);

  // Components.
  QLabel* CompanyImage;
  TToolBar ToolBar;
  TAction NetworkSettingsAction;
  TAction ActivateDeviceAction;
  TAction DeviceWebpageAction;
  TAction CopyIPAddressAction;
  TAction EnableDHCPAction;
  TVirtualStringTree NetCameraList;
  TStatusBar StatusBar;
  TPopupMenu ItemPopupMenu;
  std::unique_ptr<TTimer> ActivationTimer;

  // Event handlers.
  void FormCreate(TObject* Sender);
  void FormShow(TObject* Sender);
  void FormDestroy(TObject* Sender);
  void FormResize(TObject* Sender);
  void NetCameraListChange(TBaseVirtualTree* Sender, PVirtualNode Node);
  void ItemPopupMenuPopup(TObject* Sender);
  void NetCameraListGetText(TBaseVirtualTree* Sender, PVirtualNode Node, int32_t Column,
                            TVSTTextType TextType, std::string& CellText);
  void NetCameraListPaintText(TBaseVirtualTree* Sender, TCanvas& TargetCanvas, PVirtualNode Node,
                              int32_t Column, TVSTTextType TextType);
  void NetCameraListFreeNode(TBaseVirtualTree* Sender, PVirtualNode Node);
  void ActivationTimerTimer(TObject* Sender);
  void ActivateDeviceActionExecute(TObject* Sender);
  void EnableDHCPActionExecute(TObject* Sender);
  void NetworkSettingsActionExecute(TObject* Sender);
  void DeviceWebpageActionExecute(TObject* Sender);
  void CopyIPAddressActionExecute(TObject* Sender);

  // State of the activation, for the status of the window.
  bool ActivationRunning() const { return ActivationTimer->Enabled(); }
  bool ActivationPasswordHeld() const { return !FActivationPassword.empty(); }
  // The find thread while the window is shown (nullptr before).
  const TVeltranoCameraFindThread* FindThread() const { return FVeltranoCameraFindThread.get(); }

 private:
  PVirtualNode FindNodeByMAC(const TMACAddress& AMAC);
  void AddOrUpdateDevice(const std::shared_ptr<IZQDiscoveredDevice>& ADevice, int32_t AIterationCounter);
  void MarkDeviceOffline(const std::shared_ptr<IZQDiscoveredHikvisionDevice>& ADevice);
  void ActivationStep();
  void EnableDHCP();
  bool EnableDeviceDHCP(const std::shared_ptr<IZQDiscoveredDevice>& ADevice, const std::string& APassword);
  void UpdateActionStates();
  void UpdateStatusBar();
  PDeviceVSTItem GetFocusedNodeData();
  std::string GetFocusedDeviceIP();
  void ShellOpen(const std::string& AFile, const std::string& AParameters);
  // Online state changes of a row, kept in step with the offline count.
  void SetRowOnline(PDeviceVSTItem AData, const std::shared_ptr<IZQDiscoveredDevice>& ADevice,
                    int32_t AIterationCounter);
  void SetRowOffline(PDeviceVSTItem AData);
  bool InActivation(PVirtualNode ANode) const;
  void EndActivation(bool AFailed);

  // Reaches the window from queued calls: empty once the window is gone.
  using TAliveToken = std::shared_ptr<TMainForm*>;
  static void QueueHikvisionStateChange(const std::weak_ptr<TMainForm*>& AWindow,
                                        const std::shared_ptr<IZQHikvisionSDKDiscoveredDevice>& ADevice,
                                        int32_t AState);

  TMainFormServices FServices;
  TAliveToken FAlive;
  std::unique_ptr<TVeltranoCameraFindThread> FVeltranoCameraFindThread;
  std::shared_ptr<IZQHikvisionSDKDeviceDiscovery> FHikvisionCameraDiscovery;
  std::string FActivationPassword;
  int32_t FActivationCounter = 0;
  TNodeArray FActivateNodes;
  // Kept beside the list so that large sites cost no walk per report: the
  // row of each MAC (MACs are unique among rows) and the rows not online.
  std::unordered_map<int64_t, PVirtualNode> FNodesByMAC;
  uint32_t FOfflineCount = 0;
  bool FListFull = false;  // kMaxDiscoveredDevices rows; logged once
};

// The text as a dotted IPv4 address in its canonical form; false when it
// is not one.
bool ParseDottedIPv4(const std::string& AText, std::string& AAddress);

}  // namespace duzudora
