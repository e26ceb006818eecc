/*
 * Two discoveries feed one device list: a find thread working in numbered passes, and SADP
 * state-change events arriving on a library thread. Both wrap their reports and queue them to the
 * GUI thread, where AddOrUpdateDevice finds or creates the row by MAC address and brings the
 * status bar up to date. Rows go offline through a SADP_DEC event, or through
 * RefreshDeviceOfflineStates after a pass. FNodesByMAC and FOfflineCount mirror the tree, so every
 * creation, state change and release of a row has to go through the methods that adjust them. The
 * actions then work on the selected or focused rows, and activation repeats on a timer.
 */
#include "duzudora/app/main_form.h"

#include <arpa/inet.h>

#include <QFontMetrics>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <new>

#include "duzudora/app/dialog_parts.h"
#include "duzudora/app/hikvision_common.h"
#include "duzudora/app/hikvision_network_settings_dlg.h"
#include "duzudora/app/hikvision_new_password_input_dlg.h"
#include "duzudora/app/password_input_dlg.h"
#include "duzudora/app/torvik_sdk_discovery.h"
#include "duzudora/app/zq_dialogs.h"
#include "duzudora/core/zq_debug_log.h"
#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/platform/rtl/application_state.h"
#include "duzudora/platform/rtl/tthread.h"
#include "duzudora/platform/shell/shell_execute.h"
#include "duzudora/platform/vcl/clipbrd.h"

namespace duzudora {

namespace {

const char* const SOnline = "Online";
const char* const SOffline = "Offline";
const char* const SDHCPYes = "Yes";
const char* const SActivatedYes = "Yes";
const char* const SNotActivated = "Not Activated";
const char* const SActivating = "Activating";
const char* const SActivationFailed = "Activation failed.";
const char* const SEnablingDHCP = "Enabling DHCP";
const char* const SEnablingDHCPFailed = "Enabling DHCP failed.";

// The first step runs at once and the others follow the timer, so five steps at 2000 ms put the
// last one about 8 seconds after the start.
constexpr int32_t kMaxActivationSteps = 5;
constexpr uint32_t kActivationInterval = 2000;
constexpr int32_t kSW_SHOWNORMAL = 1;

// Overwrites a password before its memory goes back to the heap.
void WipePassword(std::string& APassword) {
  // The fill has to come before clear(), which only sets the length to zero and leaves the old
  // characters in the buffer.
  std::fill(APassword.begin(), APassword.end(), '\0');
  APassword.clear();
}

}  // namespace

// ---- TDeviceVSTItem ---------------------------------------------------------------------

void TDeviceVSTItem::SetDeviceOnline(const std::shared_ptr<IZQDiscoveredDevice>& ADevice,
                                     int32_t ACurrentIterationCounter) {
  // The whole device object is replaced, so the row shows the values of the latest report and not
  // a mix of old and new ones.
  FDevice = ADevice;
  FIterationCounter = ACurrentIterationCounter;
  FOnline = true;
}

// A device last seen in pass 3 is kept at pass 5 (3 < 3 is false) and lost at pass 6 (3 < 4). The
// manufacturer test matters because SADP rows carry -1 and would otherwise count as lost from pass
// 2 on. The subtraction is done in 64 bits so that it cannot overflow for a very low counter.
bool TDeviceVSTItem::IsDeviceLost(int32_t AIterationCounter) const {
  return FDevice != nullptr && FDevice->GetManufacturer() == TZQDiscoveredDeviceManufacturer::dmVeltrano &&
         static_cast<int64_t>(FIterationCounter) < static_cast<int64_t>(AIterationCounter) - 2;
}

bool ParseDottedIPv4(const std::string& AText, std::string& AAddress) {
  in_addr address{};
  // inet_pton reads a C string and stops at the first NUL, so text with an embedded NUL could pass
  // on its leading part alone; it is refused beforehand. AAddress is left untouched on failure.
  if (AText.find('\0') != std::string::npos || ::inet_pton(AF_INET, AText.c_str(), &address) != 1)
    return false;
  char text[INET_ADDRSTRLEN];
  if (::inet_ntop(AF_INET, &address, text, sizeof text) == nullptr) return false;
  AAddress = text;
  return true;
}

// ---- TVeltranoCameraFindThread ----------------------------------------------------------

TVeltranoCameraFindThread::TVeltranoCameraFindThread(std::weak_ptr<TMainForm*> AWindow,
                                                     TZQTorvikSDKDeviceDiscoveryFactory ACreateDiscovery)
    : TThread(true), FWindow(std::move(AWindow)), FCreateDiscovery(std::move(ACreateDiscovery)) {
  // The base is constructed suspended because Execute reads FWindow and FCreateDiscovery, which
  // are initialised after it.
  Start();  // once the object is whole
}

// The wait has to happen here and not in the base destructor: by then the members that Execute
// uses would already be destroyed. Execute checks the flag between passes, so the wait can last as
// long as one pass.
TVeltranoCameraFindThread::~TVeltranoCameraFindThread() {
  Terminate();
  WaitFor();
}

void TVeltranoCameraFindThread::Execute() {
  SetCurrentThreadName("TVeltranoCameraFindThread");
  try {
    // Created on this thread and held by a local, so the discovery lives exactly as long as the
    // loop that uses it.
    const std::shared_ptr<IZQTorvikSDKDeviceDiscovery> discovery =
        FCreateDiscovery ? FCreateDiscovery() : CreateZQTorvikSDKDeviceDiscovery();
    FIterationCounter = 0;
    while (!Terminated()) {
      // The number goes up before the search starts, so replies arriving during this pass are
      // stamped with it. The first pass is 1.
      const int32_t pass = ++FIterationCounter;
      const TZQTorvikSDKDeviceDiscoveryFindResult result =
          discovery->FindDevices([this](const std::shared_ptr<IZQTorvikSDKDeviceDiscoveredDevice>& ADevice,
                                        int32_t AUserData) { OnDeviceFound(ADevice, AUserData); },
                                 0);
      LogDebugMessage("FindDevices() result: " + GetEnumNameOrEmpty(result));
      const std::weak_ptr<TMainForm*> window = FWindow;
      // The lambda takes copies of the token and the number and does not touch the thread object.
      // If the window is gone, lock() yields nothing and the refresh is skipped.
      Synchronize([window, pass] {
        if (const auto w = window.lock()) (*w)->RefreshDeviceOfflineStates(pass);
      });
    }
  } catch (...) {
    // The handler stands outside the loop, so an exception ends the searching and does not just
    // skip one pass. Nothing escapes from the thread function.
    LogCurrentExceptionText();
  }
}

void TVeltranoCameraFindThread::OnDeviceFound(
    const std::shared_ptr<IZQTorvikSDKDeviceDiscoveredDevice>& ADevice, int32_t) {
  if (!ADevice) return;
  // Read now and carried along: when the queued call runs, the counter may already belong to a
  // later pass and the device would look fresher than it is.
  const int32_t pass = FIterationCounter.load();
  auto device = std::make_shared<TZQDiscoveredTorvikDevice>(ADevice);
  // A local copy keeps `this` out of the lambda, because the queued call can run after the thread
  // object has been destroyed.
  const std::weak_ptr<TMainForm*> window = FWindow;
  TThread::Queue([window, device, pass] {
    if (const auto w = window.lock()) (*w)->AddDevice(device, pass);
  });
}

// ---- TMainForm --------------------------------------------------------------------------

TMainForm::TMainForm(TMainFormServices AServices)
    : TForm(nullptr, false),
      CompanyImage(CreateCompanyImage(Window())),
      ToolBar(Window()),
      NetworkSettingsAction(Window(), "Network Settings"),
      ActivateDeviceAction(Window(), "Activate Device"),
      DeviceWebpageAction(Window(), "Device Webpage"),
      CopyIPAddressAction(Window(), "Copy IP Address"),
      EnableDHCPAction(Window(), "Enable DHCP"),
      NetCameraList(Client()),
      StatusBar(Window()),
      ItemPopupMenu(Window()),
      FServices(std::move(AServices)),
      FAlive(std::make_shared<TMainForm*>(this)) {
  SetCaption("Veltrano Device Duzudora");
  SetClientSize(1025, 539);
  SetPosition(TPosition::poScreenCenter);
  Window()->setMenuWidget(CompanyImage);

  ToolBar.AddButton(&NetworkSettingsAction);
  ToolBar.AddSeparator();
  ToolBar.AddButton(&ActivateDeviceAction);
  ToolBar.AddSeparator();
  ToolBar.AddButton(&DeviceWebpageAction);
  ToolBar.AddSeparator();
  ToolBar.AddButton(&CopyIPAddressAction);
  ToolBar.AddSeparator();
  ToolBar.AddButton(&EnableDHCPAction);

  // The order of the AddColumn calls fixes the column indexes that NetCameraListGetText switches
  // on, from 0 for Status to 10 for Description. A column inserted in the middle shifts the cases
  // there and the sort column below.
  TVTHeader& header = NetCameraList.Header();
  header.SetOptions({THeaderOption::hoColumnResize, THeaderOption::hoDblClickResize, THeaderOption::hoDrag,
                     THeaderOption::hoShowSortGlyphs, THeaderOption::hoVisible});
  header.Height = 17;
  header.AddColumn("Status", 70, 70);
  header.AddColumn("MAC Address", 100, 100);
  header.AddColumn("Product Name", 100, 100);
  header.AddColumn("IP", 50, 100);
  header.AddColumn("Subnet Mask", 100, 100);
  header.AddColumn("Gateway", 10, 100);
  header.AddColumn("DHCP", 40, 40);
  header.AddColumn("Port", 60, 60);
  header.AddColumn("Activated", 60, 80);
  header.AddColumn("Name", 100, 150);
  header.AddColumn("Description", 100, 150);
  header.AutoSizeIndex = 0;
  NetCameraList.AutoOptions = {TVTAutoOption::toAutoDropExpand, TVTAutoOption::toAutoScrollOnExpand,
                               TVTAutoOption::toAutoSort, TVTAutoOption::toAutoTristateTracking,
                               TVTAutoOption::toAutoDeleteMovedNodes};
  // Column 1 is the MAC address, which is unique among the rows.
  header.SetSortColumn(1);
  NetCameraList.SetSelectionOptions({TVTSelectionOption::toFullRowSelect, TVTSelectionOption::toMultiSelect,
                                     TVTSelectionOption::toRightClickSelect});
  NetCameraList.SetPopupMenu(&ItemPopupMenu);
  NetCameraList.OnChange = [this](TBaseVirtualTree* Sender, PVirtualNode Node) {
    NetCameraListChange(Sender, Node);
  };
  NetCameraList.OnFreeNode = [this](TBaseVirtualTree* Sender, PVirtualNode Node) {
    NetCameraListFreeNode(Sender, Node);
  };
  NetCameraList.OnGetText = [this](TBaseVirtualTree* Sender, PVirtualNode Node, int32_t Column,
                                   TVSTTextType TextType, std::string& CellText) {
    NetCameraListGetText(Sender, Node, Column, TextType, CellText);
  };
  NetCameraList.OnPaintText = [this](TBaseVirtualTree* Sender, TCanvas& TargetCanvas, PVirtualNode Node,
                                     int32_t Column, TVSTTextType TextType) {
    NetCameraListPaintText(Sender, TargetCanvas, Node, Column, TextType);
  };
  auto* layout = new QVBoxLayout(Client());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(NetCameraList.Widget());

  // Wide enough for six-digit counts in the bar's font, and never below 120.
  const QFontMetrics metrics(StatusBar.Widget()->font());
  for (const char* text : {" Devices found: ", " Online: ", " Offline: "}) {
    const int width = metrics.horizontalAdvance(QString::fromLatin1(text) + QStringLiteral("999999")) + 16;
    // The panels are addressed by index in UpdateStatusBar, which writes the same prefixes; the
    // order and texts here must match it.
    StatusBar.AddPanel(std::max(120, width), std::string(text) + "0");
  }

  ItemPopupMenu.AddItem(&DeviceWebpageAction, true);
  ItemPopupMenu.AddItem(&CopyIPAddressAction);
  ItemPopupMenu.AddItem(&NetworkSettingsAction);
  ItemPopupMenu.AddItem(&ActivateDeviceAction);
  ItemPopupMenu.AddItem(&EnableDHCPAction);
  ItemPopupMenu.OnPopup = [this](TObject* Sender) { ItemPopupMenuPopup(Sender); };

  // The timer's enabled state also serves as the "activation is running" flag, read by
  // ActivationRunning, UpdateActionStates and ActivateDeviceActionExecute. It therefore starts
  // disabled.
  ActivationTimer = FServices.CreateTimer ? FServices.CreateTimer() : std::make_unique<TTimer>();
  ActivationTimer->SetEnabled(false);
  ActivationTimer->SetInterval(kActivationInterval);
  ActivationTimer->OnTimer = [this](TObject* Sender) { ActivationTimerTimer(Sender); };

  ActivateDeviceAction.OnExecute = [this](TObject* Sender) { ActivateDeviceActionExecute(Sender); };
  DeviceWebpageAction.OnExecute = [this](TObject* Sender) { DeviceWebpageActionExecute(Sender); };
  CopyIPAddressAction.OnExecute = [this](TObject* Sender) { CopyIPAddressActionExecute(Sender); };
  NetworkSettingsAction.OnExecute = [this](TObject* Sender) { NetworkSettingsActionExecute(Sender); };
  EnableDHCPAction.OnExecute = [this](TObject* Sender) { EnableDHCPActionExecute(Sender); };

  OnShow = [this](TObject* Sender) { FormShow(Sender); };
  OnResize = [this](TObject* Sender) { FormResize(Sender); };
  // Called last, because clearing the list may raise events whose handlers need the timer and the
  // actions to exist.
  FormCreate(this);
}

TMainForm::~TMainForm() {
  // These handlers are detached first so that nothing calls back into a half-dismantled window.
  // OnFreeNode is left attached on purpose: the final Clear needs it to destroy the records.
  OnShow = nullptr;
  OnResize = nullptr;
  NetCameraList.OnResize = nullptr;
  NetCameraList.OnUpdating = nullptr;
  NetCameraList.OnChange = nullptr;
  // The window stays reachable while it waits for the find thread: the last
  // offline refresh may still run against it.
  FormDestroy(this);
  // From here on, calls still waiting in the queue find an empty token and do nothing.
  FAlive.reset();
  // This cannot be left to the list's own destructor: NetCameraListFreeNode uses FNodesByMAC and
  // FOfflineCount, which are declared after the list and so are destroyed before it.
  NetCameraList.Clear();  // releases every row's record
}

void TMainForm::FormCreate(TObject*) {
  NetCameraList.Clear();
  // The tree reserves this many raw bytes per node, and AddOrUpdateDevice constructs the record in
  // them. The size has to be set before the first row is added.
  SetupVirtualStringTree(&NetCameraList, static_cast<int32_t>(sizeof(TDeviceVSTItem)),
                         VST_SETUP_AUTOFIT_EVENTS);
}

void TMainForm::FormShow(TObject*) {
  DebugOptions.SendOutputDebugString = true;
  NetCameraList.Clear();
  // A thread left from an earlier show is kept and its pass numbers go on, whereas the SADP
  // discovery below is created anew on each show.
  if (!FVeltranoCameraFindThread)
    FVeltranoCameraFindThread =
        std::make_unique<TVeltranoCameraFindThread>(FAlive, FServices.CreateTorvikDiscovery);
  FHikvisionCameraDiscovery = FServices.CreateHikvisionDiscovery ? FServices.CreateHikvisionDiscovery()
                                                                 : CreateZQHikvisionSDKDeviceDiscovery();
  // The event holds the window only through its token: SADP may still report
  // while the window is being destroyed.
  const std::weak_ptr<TMainForm*> window = FAlive;
  FHikvisionCameraDiscovery->StartFindDevices(
      [window](const std::shared_ptr<IZQHikvisionSDKDiscoveredDevice>& ADevice, int32_t AState) {
        QueueHikvisionStateChange(window, ADevice, AState);
      });
  FActivationCounter = 0;
}

void TMainForm::FormDestroy(TObject*) {
  // Moved out of the member first, so FindThread() already returns nullptr while the destructor
  // waits and serves the synchronised call.
  std::unique_ptr<TVeltranoCameraFindThread> thread = std::move(FVeltranoCameraFindThread);
  thread.reset();  // waits for the running pass
  if (FHikvisionCameraDiscovery) {
    if (FHikvisionCameraDiscovery->GetActive()) FHikvisionCameraDiscovery->StopFindDevices();
    FHikvisionCameraDiscovery.reset();
  }
  WipePassword(FActivationPassword);
}

void TMainForm::FormResize(TObject*) { ToolBar.SetWidth(Width()); }

// ---- discoveries --------------------------------------------------------------------------

void TMainForm::HikvisionDeviceStateChanged(const std::shared_ptr<IZQHikvisionSDKDiscoveredDevice>& ADevice,
                                            int32_t AState) {
  QueueHikvisionStateChange(FAlive, ADevice, AState);
}

void TMainForm::QueueHikvisionStateChange(const std::weak_ptr<TMainForm*>& AWindow,
                                          const std::shared_ptr<IZQHikvisionSDKDiscoveredDevice>& ADevice,
                                          int32_t AState) {
  // Runs on the thread that reports the event, so it only filters, wraps and queues. It is static
  // and takes the token, which lets the discovery's callback work without holding a window
  // pointer.
  if (ApplicationTerminated() || !ADevice) return;
  if (!IsSupportedHikvisionModel(ADevice->GetDevDesc().c_str())) return;
  auto device = std::make_shared<TZQDiscoveredHikvisionDevice>(ADevice);
  // Add, update and restart all mean that the device is present, so they share one path. SADP_DEC
  // takes the row offline, and any other state is ignored.
  if (AState == SADP_ADD || AState == SADP_UPDATE || AState == SADP_RESTART) {
    TThread::Queue([AWindow, device] {
      // Checked again because the application may have begun to terminate between queueing and
      // running.
      if (ApplicationTerminated()) return;
      if (const auto window = AWindow.lock()) (*window)->AddDevice(device);
    });
  } else if (AState == SADP_DEC) {
    TThread::Queue([AWindow, device] {
      if (ApplicationTerminated()) return;
      if (const auto window = AWindow.lock()) (*window)->MarkDeviceOffline(device);
    });
  }
}

void TMainForm::AddDevice(const std::shared_ptr<IZQDiscoveredTorvikDevice>& ADevice,
                          int32_t AIterationCounter) {
  AddOrUpdateDevice(ADevice, AIterationCounter);
}

void TMainForm::AddDevice(const std::shared_ptr<IZQDiscoveredHikvisionDevice>& ADevice) {
  // SADP has no passes, so -1 stands in for the pass number.
  AddOrUpdateDevice(ADevice, -1);
}

PVirtualNode TMainForm::FindNodeByMAC(const TMACAddress& AMAC) {
  // The key is the MAC packed into a 64-bit integer. Lookup, insertion and removal must use the
  // same conversion, or rows would be duplicated or left behind in the map.
  const auto it = FNodesByMAC.find(MACAddressToInt64(AMAC));
  return it != FNodesByMAC.end() ? it->second : nullptr;
}

void TMainForm::SetRowOnline(PDeviceVSTItem AData, const std::shared_ptr<IZQDiscoveredDevice>& ADevice,
                             int32_t AIterationCounter) {
  // The old state has to be tested before SetDeviceOnline sets the flag. A repeated report of an
  // online device leaves the count alone.
  if (!AData->FOnline) --FOfflineCount;
  AData->SetDeviceOnline(ADevice, AIterationCounter);
}

void TMainForm::SetRowOffline(PDeviceVSTItem AData) {
  // Only the change from online to offline counts, so a second offline report for the same row
  // does not raise the number again.
  if (AData->FOnline) ++FOfflineCount;
  AData->SetDeviceOffline();
}

void TMainForm::AddOrUpdateDevice(const std::shared_ptr<IZQDiscoveredDevice>& ADevice,
                                  int32_t AIterationCounter) {
  if (!ADevice) return;
  // Rows are matched by MAC alone, so a device reported by both discoveries has one row, showing
  // whichever report came last.
  PVirtualNode node = FindNodeByMAC(ADevice->GetMAC());
  // A full list still updates its rows but takes no new one.
  if (node == nullptr && FNodesByMAC.size() >= static_cast<size_t>(kMaxDiscoveredDevices)) {
    // The flag limits this message to one entry, since a full list would otherwise log on every
    // report of an unlisted device.
    if (!FListFull) {
      FListFull = true;
      LogCallerMessageFmt("Device list full at %d devices; new devices are not listed",
                          {kMaxDiscoveredDevices});
    }
    return;
  }
  // The record is in place before the update ends, so the list's own sort
  // sees it.
  NetCameraList.BeginUpdate();
  try {
    if (node == nullptr) {
      node = AddNode(&NetCameraList, nullptr, TVTNodeAttachMode::amAddChildLast);
      // Placement new turns the node's raw bytes into a real record. NetCameraListFreeNode holds
      // the matching destructor call.
      new (NetCameraList.GetNodeData(node)) TDeviceVSTItem();
      // SetRowOnline takes this back a moment later: with 1 row offline the count goes 1, 2, 1
      // while the total grows by one. Without it the count would fall below the true number.
      ++FOfflineCount;  // a new record is not online yet
      FNodesByMAC[MACAddressToInt64(ADevice->GetMAC())] = node;
    }
    SetRowOnline(NetCameraList.GetNodeData<TDeviceVSTItem>(node), ADevice, AIterationCounter);
    // The row's texts may have changed: the list measures and places it
    // again when the update ends.
    NetCameraList.InvalidateNode(node);
  } catch (...) {
    // EndUpdate has to match BeginUpdate on the failure path too, or the list would stay in its
    // update state.
    NetCameraList.EndUpdate();
    throw;
  }
  NetCameraList.EndUpdate();
  NetCameraList.RepaintNode(node);
  UpdateStatusBar();
}

// The row and its last known values stay in the list, and only the state changes. A device that
// was never listed gets no row from an offline report.
void TMainForm::MarkDeviceOffline(const std::shared_ptr<IZQDiscoveredHikvisionDevice>& ADevice) {
  if (!ADevice) return;
  PVirtualNode node = FindNodeByMAC(ADevice->GetMAC());
  if (node == nullptr) return;
  SetRowOffline(NetCameraList.GetNodeData<TDeviceVSTItem>(node));
  NetCameraList.RepaintNode(node);
  UpdateStatusBar();
}

void TMainForm::RefreshDeviceOfflineStates(int32_t AIterationCounter) {
  for (PVirtualNode node : GetAllNodes(&NetCameraList)) {
    const PDeviceVSTItem data = NetCameraList.GetNodeData<TDeviceVSTItem>(node);
    // A lost row goes on matching in every later pass, but SetRowOffline counts it only once. A
    // new report gives it a current pass number and brings it back online.
    if (data != nullptr && data->IsDeviceLost(AIterationCounter)) {
      SetRowOffline(data);
      NetCameraList.RepaintNode(node);
    }
  }
  UpdateStatusBar();
}

void TMainForm::UpdateStatusBar() {
  // Online is derived, not counted: 12 rows with 3 offline give 9. The subtraction is unsigned, so
  // it relies on the offline count never exceeding the number of rows.
  const uint32_t offline = FOfflineCount;
  const uint32_t total = NetCameraList.RootNodeCount();
  StatusBar.BeginUpdate();
  StatusBar.SetPanelText(0, " Devices found: " + std::to_string(total));
  StatusBar.SetPanelText(1, " Online: " + std::to_string(total - offline));
  StatusBar.SetPanelText(2, " Offline: " + std::to_string(offline));
  StatusBar.EndUpdate();
}

// ---- the list -------------------------------------------------------------------------------

bool TMainForm::InActivation(PVirtualNode ANode) const {
  // Compares node pointers without following them, so the search itself never reads a node.
  return std::find(FActivateNodes.begin(), FActivateNodes.end(), ANode) != FActivateNodes.end();
}

void TMainForm::NetCameraListGetText(TBaseVirtualTree*, PVirtualNode Node, int32_t Column, TVSTTextType,
                                     std::string& CellText) {
  const PDeviceVSTItem data = NetCameraList.GetNodeData<TDeviceVSTItem>(Node);
  // A row without a device leaves CellText as the tree passed it in.
  if (data == nullptr || !data->FDevice) return;
  const IZQDiscoveredDevice& device = *data->FDevice;
  switch (Column) {
    case 0:
      CellText = data->FOnline ? SOnline : SOffline;
      break;
    case 1:
      CellText = MACAddressToString(device.GetMAC());
      break;
    case 2:
      CellText = device.GetProductName();
      break;
    case 3:
      CellText = device.GetIP();
      break;
    case 4:
      CellText = device.GetIPMask();
      break;
    case 5:
      CellText = device.GetGateway();
      break;
    case 6:
      CellText = device.GetDHCPEnabled() ? SDHCPYes : "";
      break;
    case 7:
      CellText = std::to_string(device.GetTCPPort());
      break;
    case 8:
      switch (device.GetActivated()) {
        case TZQDeviceActivationState::daNotSupported:
          CellText.clear();
          break;
        case TZQDeviceActivationState::daActivated:
          CellText = SActivatedYes;
          break;
        case TZQDeviceActivationState::daNotActivated:
          // "Activating" depends on membership of the running batch, not on the device, so rows
          // must be repainted when the batch begins and ends.
          CellText = InActivation(Node) ? SActivating : SNotActivated;
          break;
      }
      break;
    case 9:
      CellText = device.GetName();
      break;
    case 10:
      CellText = device.GetDescription();
      break;
    default:
      break;
  }
}

void TMainForm::NetCameraListPaintText(TBaseVirtualTree*, TCanvas& TargetCanvas, PVirtualNode Node, int32_t,
                                       TVSTTextType) {
  const PDeviceVSTItem data = NetCameraList.GetNodeData<TDeviceVSTItem>(Node);
  if (data != nullptr && !data->FOnline) TargetCanvas.Font.Color = clGrayText;
}

void TMainForm::NetCameraListFreeNode(TBaseVirtualTree*, PVirtualNode Node) {
  PDeviceVSTItem data = NetCameraList.GetNodeData<TDeviceVSTItem>(Node);
  if (data == nullptr) return;
  // Undoes what AddOrUpdateDevice and the state changes did for this row: an offline row leaves
  // the offline count, and an online one was not in it.
  if (!data->FOnline) --FOfflineCount;
  if (data->FDevice) {
    const auto it = FNodesByMAC.find(MACAddressToInt64(data->FDevice->GetMAC()));
    // The entry is erased only if it still points to this node, so freeing one row cannot remove
    // another row's mapping.
    if (it != FNodesByMAC.end() && it->second == Node) FNodesByMAC.erase(it);
  }
  // The tree knows the record only as bytes, so the destructor is called by hand to release the
  // device reference. It comes last because the lines above still read the record.
  data->~TDeviceVSTItem();
}

void TMainForm::NetCameraListChange(TBaseVirtualTree*, PVirtualNode) { UpdateActionStates(); }
void TMainForm::ItemPopupMenuPopup(TObject*) { UpdateActionStates(); }

void TMainForm::UpdateActionStates() {
  const TNodeArray selected = GetSelectedNodes(&NetCameraList);
  const bool multi = selected.size() > 1;
  // One suitable row is enough to enable DHCP or activation. With two Hikvision rows of which one
  // has DHCP off, Enable DHCP is on while web page and network settings are off.
  bool anyHik = false, anyDHCPOff = false, anyActivatable = false;
  for (PVirtualNode node : selected) {
    const PDeviceVSTItem data = NetCameraList.GetNodeData<TDeviceVSTItem>(node);
    if (data == nullptr || !data->FDevice ||
        data->FDevice->GetManufacturer() != TZQDiscoveredDeviceManufacturer::dmHikvision)
      continue;
    anyHik = true;
    if (!data->FDevice->GetDHCPEnabled()) anyDHCPOff = true;
    if (data->FDevice->GetActivated() == TZQDeviceActivationState::daNotActivated && !InActivation(node))
      anyActivatable = true;
  }
  EnableDHCPAction.SetEnabled(anyDHCPOff);
  ActivateDeviceAction.SetEnabled(anyActivatable && !ActivationTimer->Enabled());
  // Also enabled when nothing is selected; the action itself returns quietly if no row has the
  // focus.
  DeviceWebpageAction.SetEnabled(!multi);
  NetworkSettingsAction.SetEnabled(!multi && anyHik);
}

PDeviceVSTItem TMainForm::GetFocusedNodeData() {
  PVirtualNode node = NetCameraList.FocusedNode();
  if (node == nullptr) return nullptr;
  const PDeviceVSTItem data = NetCameraList.GetNodeData<TDeviceVSTItem>(node);
  // A non-null result guarantees a device as well, so callers use FDevice without another check.
  return data != nullptr && data->FDevice ? data : nullptr;
}

std::string TMainForm::GetFocusedDeviceIP() {
  const PDeviceVSTItem data = GetFocusedNodeData();
  return data != nullptr ? data->FDevice->GetIP() : std::string();
}

// ---- activation -------------------------------------------------------------------------------

void TMainForm::ActivateDeviceActionExecute(TObject*) {
  if (ActivationTimer->Enabled()) return;
  std::string password;
  // An empty password brings the dialog up again, and cancelling leaves before any activation
  // state has been touched.
  do {
    if (!TZQHikvisionNewPasswordInputDialog::Execute(password)) return;
  } while (password.empty());
  // The previous buffer is wiped before the assignment, which may reallocate and release it with
  // its old contents.
  WipePassword(FActivationPassword);
  FActivationPassword = password;
  WipePassword(password);
  // The batch is fixed here, so changing the selection later does not alter which devices are
  // activated.
  FActivateNodes = GetSelectedNodes(&NetCameraList);
  FActivationCounter = 0;
  // Enabled before the first step, because that step may already end the activation when nothing
  // is selected. Enabling it afterwards would leave the timer running with no batch.
  ActivationTimer->SetEnabled(true);
  ActivateDeviceAction.SetEnabled(false);
  for (PVirtualNode node : FActivateNodes) NetCameraList.RepaintNode(node);
  ActivationStep();
}

void TMainForm::ActivationTimerTimer(TObject*) { ActivationStep(); }

void TMainForm::ActivationStep() {
  bool failed = false;
  // The loop walks a copy, so a change to FActivateNodes during a call cannot invalidate the
  // iteration.
  const TNodeArray nodes = FActivateNodes;
  try {
    for (PVirtualNode node : nodes) {
      const PDeviceVSTItem data = NetCameraList.GetNodeData<TDeviceVSTItem>(node);
      if (data == nullptr) continue;
      const auto hikvision = std::dynamic_pointer_cast<IZQDiscoveredHikvisionDevice>(data->FDevice);
      if (!hikvision) continue;
      const auto record = hikvision->GetDevice();
      // Devices that already report as activated are passed over, so later steps send the request
      // only to those still waiting.
      if (!record || record->GetActivated() || !FHikvisionCameraDiscovery) continue;
      if (!FHikvisionCameraDiscovery->ActivateDevice(record, FActivationPassword)) {
        const uint32_t error = FHikvisionCameraDiscovery->GetLastError();
        // An error code of 0 or "already activated" does not count as a failure.
        if (error != 0 && error != SADP_DEVICE_ALREADY_ACTIVATED) failed = true;
      }
    }
  } catch (...) {
    LogCurrentException();
  }
  ++FActivationCounter;
  // `failed` starts afresh in each step, so only the last step's outcome reaches the user: a
  // device refused in steps 1 to 4 and accepted in step 5 gives no message. An empty batch ends
  // after the first step.
  if (FActivationCounter >= kMaxActivationSteps || FActivateNodes.empty()) EndActivation(failed);
}

void TMainForm::EndActivation(bool AFailed) {
  // Stopped first because UpdateActionStates keeps the activation action disabled while the timer
  // is enabled.
  ActivationTimer->SetEnabled(false);
  UpdateActionStates();
  // The batch is taken out of the member before repainting, so InActivation is false by then and
  // the rows no longer read "Activating".
  const TNodeArray nodes = std::move(FActivateNodes);
  FActivateNodes.clear();
  // The password is not needed any more: it is not kept in memory.
  WipePassword(FActivationPassword);
  for (PVirtualNode node : nodes) NetCameraList.RepaintNode(node);
  if (AFailed) ShowErrorMessage(SActivationFailed);
}

// ---- DHCP ---------------------------------------------------------------------------------------

void TMainForm::EnableDHCPActionExecute(TObject*) { EnableDHCP(); }

void TMainForm::EnableDHCP() {
  std::string password;
  do {
    if (!TZQPasswordInputDialog::Execute(SEnablingDHCP, password)) return;
  } while (password.empty());
  bool ok = true;
  {
    // The inner block ends the busy cursor's life before the error message is shown.
    TBusyCursor busy;
    try {
      for (PVirtualNode node : GetSelectedNodes(&NetCameraList)) {
        const PDeviceVSTItem data = NetCameraList.GetNodeData<TDeviceVSTItem>(node);
        if (data == nullptr || !data->FDevice ||
            data->FDevice->GetManufacturer() != TZQDiscoveredDeviceManufacturer::dmHikvision)
          continue;
        // One failure does not stop the loop: the remaining devices are still tried, and a single
        // message covers them together.
        if (!EnableDeviceDHCP(data->FDevice, password)) ok = false;
      }
    } catch (...) {
      LogCurrentException();
    }
  }
  // Reached after an exception as well, since the handler above does not rethrow.
  WipePassword(password);
  if (!ok) ShowErrorMessage(SEnablingDHCPFailed);
}

bool TMainForm::EnableDeviceDHCP(const std::shared_ptr<IZQDiscoveredDevice>& ADevice,
                                 const std::string& APassword) {
  // A device that already has DHCP on counts as done and nothing is sent, so a mixed selection
  // raises no error because of it.
  if (ADevice->GetDHCPEnabled()) return true;
  const auto hikvision = std::dynamic_pointer_cast<IZQDiscoveredHikvisionDevice>(ADevice);
  if (!hikvision || !hikvision->GetDevice()) return false;
  // The request starts from the device's own reported settings, so that switching DHCP on does not
  // mean filling in the other network values from nothing.
  TSADPNetParams params = SADPNetParamsFromDeviceInfo(hikvision->GetDevice()->GetDeviceInfo());
  params.IPv6MaskLen = 0;
  params.DHCPEnabled = true;
  const SADP_DEV_NET_PARAM record = FillSADPNetParam(params);
  std::string mac = MACAddressToAnsiString(ADevice->GetMAC());
  // The parameter is unsigned char because tolower is undefined for negative values, which a plain
  // char can hold.
  std::transform(mac.begin(), mac.end(), mac.begin(), [](unsigned char c) { return std::tolower(c); });
  return SADP_ModifyDeviceNetParam(mac.c_str(), APassword.c_str(), &record);
}

// ---- the other actions ---------------------------------------------------------------------------

void TMainForm::NetworkSettingsActionExecute(TObject*) {
  const PDeviceVSTItem data = GetFocusedNodeData();
  // The action is enabled by the selection but works on the focused row, and the two can differ,
  // so the manufacturer is checked again here.
  if (data == nullptr || data->FDevice->GetManufacturer() != TZQDiscoveredDeviceManufacturer::dmHikvision)
    return;
  TZQHikvisionNetworkSettingsDialog::Execute(data->FDevice);
}

void TMainForm::DeviceWebpageActionExecute(TObject*) {
  const PDeviceVSTItem data = GetFocusedNodeData();
  if (data == nullptr) return;
  const std::string ip = GetFocusedDeviceIP();
  if (ip.empty()) return;
  // The address comes from the network: only a well-formed IPv4 address
  // becomes part of the URL, written from its parsed value.
  std::string address;
  if (!ParseDottedIPv4(ip, address)) {
    LogDebugMessageFmt("Device web page not opened: \"%s\" is not an IPv4 address", {ip});
    return;
  }
  const std::string url = "http://" + address;
  if (data->FDevice->GetManufacturer() == TZQDiscoveredDeviceManufacturer::dmHikvision) {
    // On 64-bit Windows ProgramW6432 names the native program folder even for a 32-bit process.
    // ProgramFiles is the fallback, and with neither set the URL is opened directly.
    std::string dir = GetEnvironmentVariable("ProgramW6432");
    if (dir.empty()) dir = GetEnvironmentVariable("ProgramFiles");
    if (dir.empty())
      ShellOpen(url, "");
    else
      ShellOpen(dir + "\\Internet Explorer\\iexplore.exe", url);
  } else {
    ShellOpen(url, "");
  }
}

void TMainForm::ShellOpen(const std::string& AFile, const std::string& AParameters) {
  ShellExecute("open", AFile, AParameters, std::string(), kSW_SHOWNORMAL);
}

void TMainForm::CopyIPAddressActionExecute(TObject*) {
  std::string text;
  // A flag is used instead of testing for empty text, so a first device with an empty IP still
  // gets its own line: "" and "B" give a line break followed by B.
  bool first = true;
  for (PVirtualNode node : GetSelectedNodes(&NetCameraList)) {
    const PDeviceVSTItem data = NetCameraList.GetNodeData<TDeviceVSTItem>(node);
    if (data == nullptr || !data->FDevice) continue;
    if (!first) text += "\r\n";
    text += data->FDevice->GetIP();
    first = false;
  }
  // Runs even when nothing is selected, in which case the text handed over is empty.
  Clipboard().SetAsText(text);
}

}  // namespace duzudora
