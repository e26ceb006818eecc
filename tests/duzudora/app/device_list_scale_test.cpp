// The device list's kept widths, MAC index, counters and incremental sort
// against a reference that walks every row, measures every text and sorts
// the whole list at the same moments.
#include <gtest/gtest.h>

#include <QCollator>
#include <QFontMetrics>
#include <QLabel>
#include <QStatusBar>
#include <QTreeView>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "duzudora/app/main_form.h"
#include "duzudora/platform/rtl/application_state.h"
#include "duzudora/platform/rtl/main_thread_queue.h"
#include "duzudora/platform/sadp/sadp_fake.h"
#include "tests/support/gated_discovery.h"

namespace duzudora {
namespace {

struct OwnFields {
  std::string mac, ip, product, name;
};

// Only the MAC, address, product and name vary; the other answers are constant, so a changed row
// comes from the scripted fields.
class ScriptedOwnDevice final : public IZQTorvikSDKDeviceDiscoveredDevice {
 public:
  explicit ScriptedOwnDevice(OwnFields f) : f_(std::move(f)), mac_(StringToMACAddress(f_.mac)) {}
  TMACAddress GetMAC() const override { return mac_; }
  bool GetDHCPEnabled() const override { return false; }
  std::string GetIP() const override { return f_.ip; }
  std::string GetIPMask() const override { return "255.255.0.0"; }
  std::string GetGateway() const override { return "10.0.0.254"; }
  int32_t GetTCPPort() const override { return 554; }
  std::string GetName() const override { return f_.name; }
  std::string GetDescription() const override { return "site"; }
  std::string GetProductName() const override { return f_.product; }

 private:
  // Must stay declared before mac_: members are initialised in declaration order, and mac_ is
  // parsed from f_.mac after the argument has been moved into f_.
  OwnFields f_;
  TMACAddress mac_;
};

SADP_DEVICE_INFO HikRecordWithIp(const std::string& mac, const std::string& ip, int32_t state) {
  SADP_DEVICE_INFO info;
  // The zero fill also supplies the terminators: the strncpy calls below copy at most one byte
  // less than the field holds.
  std::memset(&info, 0, sizeof info);
  std::strncpy(info.szMAC, mac.c_str(), sizeof info.szMAC - 1);
  std::strcpy(info.szSerialNO, ("SN-" + mac).substr(0, 40).c_str());
  std::strcpy(info.szDevDesc, "QVR-2001");
  std::strncpy(info.szIPv4Address, ip.c_str(), sizeof info.szIPv4Address - 1);
  std::strcpy(info.szIPv4SubnetMask, "255.255.255.0");
  std::strcpy(info.szIPv4Gateway, "192.168.1.1");
  info.dwPort = 8000;
  info.wHttpPort = 80;
  info.byActivated = 1;
  // Tells an appearing device (SADP_ADD) from a leaving one (SADP_DEC); the rest of the record has
  // the same form for both.
  info.iResult = state;
  return info;
}

enum class Kind { Own, Hik, HikOffline, Refresh, Click, Select };

struct Step {
  Kind kind;
  OwnFields own{};                  // Own; Hik and HikOffline use mac and ip
  int32_t value = 0;                // Own: pass number; Refresh: pass; Click: column
  std::vector<std::string> macs{};  // Select
};

Step Own(std::string mac, std::string ip, std::string product, std::string name, int32_t pass) {
  return {Kind::Own, {std::move(mac), std::move(ip), std::move(product), std::move(name)}, pass};
}
Step Hik(std::string mac, std::string ip) { return {Kind::Hik, {std::move(mac), std::move(ip), "", ""}}; }
Step HikOffline(std::string mac) { return {Kind::HikOffline, {std::move(mac), "10.9.9.9", "", ""}}; }
Step Refresh(int32_t pass) { return {Kind::Refresh, {}, pass}; }
Step Click(int32_t column) { return {Kind::Click, {}, column}; }
Step Select(std::vector<std::string> macs) { return {Kind::Select, {}, 0, std::move(macs)}; }

// Keeps a simple model beside the real form: order_ for the expected rows and selected_ for the
// expected selection. Run applies a step to both, and CheckAfterStep compares them. Column widths
// are checked separately, inside the list's own update event.
class DeviceListScale : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Application().EnsureWidgets(); }

  void SetUp() override {
    previousSadp_ = SetSADPLibrary(fake_);
    TMainFormServices services;
    services.CreateTimer = [] { return std::make_unique<TTimer>(true); };
    services.CreateTorvikDiscovery = [gate = gate_] { return gate; };
    form_ = std::make_unique<TMainForm>(services);
    form_->FormShow(nullptr);
    List().Widget()->resize(700, 300);
    // Every fit of the columns is checked against a walk over every row.
    const auto fit = List().OnUpdating;
    // The form's handler is kept by value and called first, because CheckFit examines the widths
    // that it has just set.
    List().OnUpdating = [this, fit](TBaseVirtualTree* tree, TVTUpdateState state) {
      fit(tree, state);
      CheckFit();
    };
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
  }
  void TearDown() override {
    gate_->Open();
    form_.reset();
    // Runs what is still queued for the main thread after the form is gone, so that it does not
    // spill into the next test.
    CheckSynchronize(0);
    SetSADPLibrary(previousSadp_);
    SetApplicationTerminated(false);
  }

  TVirtualStringTree& List() { return form_->NetCameraList; }

  int32_t WalkWidth(int32_t column) {
    // Built on each call, so the reference follows a font change at once, while the list has to
    // notice that its kept widths are out of date.
    const QFontMetrics metrics(List().Widget()->font());
    int32_t widest = 0;
    for (PVirtualNode n : GetAllNodes(&List())) {
      // A text 100 pixels wide with a TextMargin of 4 and a Margin of 4 needs 100 + 8 + 4 = 112.
      // An empty list gives 0.
      const int32_t w = metrics.horizontalAdvance(QString::fromStdString(List().Text(n, column))) +
                        2 * List().TextMargin + List().Margin;
      widest = std::max(widest, w);
    }
    return widest;
  }

  void CheckFit() {
    // Counted so that the scripted test can prove these checks really ran; a handler that was
    // never called would otherwise pass unnoticed.
    ++fits_;
    TVTHeader& header = List().Header();
    int32_t others = 0;
    for (int32_t c = 1; c < header.ColumnCount(); ++c) {
      const int32_t walk = WalkWidth(c);
      ASSERT_EQ(List().GetMaxColumnWidth(c), walk) << "column " << c;
      TVirtualTreeColumn& column = header.Column(c);
      // The upper limit is raised to at least MinWidth, since std::clamp is undefined when its
      // bounds are reversed. With a minimum of 50 and a maximum of 0, the column gets 50.
      ASSERT_EQ(column.Width(),
                std::clamp(walk, column.MinWidth(), std::max(column.MinWidth(), column.MaxWidth())));
      others += column.Width();
    }
    TVirtualTreeColumn& status = header.Column(0);
    // Column 0 gets what the others leave, so their widths must be summed first. With a client
    // width of 700, others of 560 and a text needing 180, it gets 140. A remainder below MinWidth,
    // even a negative one, ends at MinWidth.
    const int32_t fitted = std::min(WalkWidth(0), List().ClientWidth() - others);
    ASSERT_EQ(status.Width(),
              std::clamp(fitted, status.MinWidth(), std::max(status.MinWidth(), status.MaxWidth())));
  }

  // The whole list sorted as the tree's auto sort does it.
  void ReferenceSort() {
    const int32_t column = List().Header().SortColumn();
    const bool ascending = List().Header().SortDirection() == TSortDirection::sdAscending;
    // Stable and applied to the previous order, so rows with equal texts keep the places they had
    // before this sort. Rebuilding order_ from scratch would lose that.
    std::stable_sort(order_.begin(), order_.end(), [&](PVirtualNode a, PVirtualNode b) {
      const QString ta = QString::fromStdString(List().Text(a, column));
      const QString tb = QString::fromStdString(List().Text(b, column));
      // Descending order swaps the arguments instead of negating the result, so equal texts still
      // compare as equal and are not reversed.
      return (ascending ? collator_.compare(ta, tb) : collator_.compare(tb, ta)) < 0;
    });
  }

  // Column 1 holds the MAC text. The walk goes on after a hit so that a second row for the same
  // MAC is reported; an unknown MAC gives null.
  PVirtualNode NodeOf(const std::string& mac) {
    PVirtualNode found = nullptr;
    for (PVirtualNode n : GetAllNodes(&List())) {
      if (List().Text(n, 1) != mac) continue;
      EXPECT_EQ(found, nullptr) << "one row per MAC: " << mac;
      found = n;
    }
    return found;
  }

  void Run(const Step& s) {
    switch (s.kind) {
      case Kind::Own: {
        // Has to be asked before the report, because afterwards the row exists in either case.
        const bool isNew = NodeOf(s.own.mac) == nullptr;
        const size_t before = List().RootNodeCount();
        form_->AddDevice(
            std::make_shared<TZQDiscoveredTorvikDevice>(std::make_shared<ScriptedOwnDevice>(s.own)), s.value);
        if (isNew) {
          ASSERT_EQ(List().RootNodeCount(), before + 1);
          // A new row joins at the end before the sort, which places it behind older rows with the
          // same text.
          order_.push_back(NodeOf(s.own.mac));
        }
        // Needed for known devices as well: a changed product or address can move the row.
        ReferenceSort();
        break;
      }
      case Kind::Hik: {
        const bool isNew = NodeOf(s.own.mac) == nullptr;
        ASSERT_TRUE(fake_->Report(HikRecordWithIp(s.own.mac, s.own.ip, SADP_ADD)));
        // The report reaches the form through the main thread's queue, so the row is not expected
        // before this call has run it.
        CheckSynchronize(0);
        if (isNew) order_.push_back(NodeOf(s.own.mac));
        ReferenceSort();
        break;
      }
      case Kind::HikOffline:
        // No reference sort follows here or after Refresh: a device going offline must leave the
        // rows where they are.
        ASSERT_TRUE(fake_->Report(HikRecordWithIp(s.own.mac, s.own.ip, SADP_DEC)));
        CheckSynchronize(0);
        break;
      case Kind::Refresh:
        form_->RefreshDeviceOfflineStates(s.value);
        break;
      case Kind::Click:
        List().HeaderClicked({s.value, TMouseButton::mbLeft});
        // The click sets the sort column and direction that ReferenceSort reads from the header,
        // so it has to come first.
        ReferenceSort();
        break;
      case Kind::Select:
        List().ClearSelection();
        selected_.clear();
        for (const std::string& mac : s.macs) {
          List().SetSelected(NodeOf(mac), true);
          // The selection is remembered by node, not by position, so it must follow a row through
          // later sorts.
          selected_.insert(NodeOf(mac));
        }
        break;
    }
  }

  void CheckAfterStep(size_t step) {
    SCOPED_TRACE("step " + std::to_string(step));
    EXPECT_EQ(GetAllNodes(&List()), order_) << "row order";
    const TNodeArray selected = GetSelectedNodes(&List());
    // Compared as sets because the order in which selected nodes are returned does not matter.
    EXPECT_EQ(std::set<PVirtualNode>(selected.begin(), selected.end()), selected_) << "selection";
    uint32_t offline = 0;
    // Counted from the shown text; a row with any other status counts as online, which the second
    // panel expects as total minus offline.
    for (PVirtualNode n : GetAllNodes(&List())) offline += List().Text(n, 0) == "Offline" ? 1 : 0;
    const uint32_t total = List().RootNodeCount();
    EXPECT_EQ(form_->StatusBar.PanelText(0), " Devices found: " + std::to_string(total));
    EXPECT_EQ(form_->StatusBar.PanelText(1), " Online: " + std::to_string(total - offline));
    EXPECT_EQ(form_->StatusBar.PanelText(2), " Offline: " + std::to_string(offline));
  }

  std::shared_ptr<FakeSADPLibrary> fake_ = std::make_shared<FakeSADPLibrary>();
  std::shared_ptr<SADPLibrary> previousSadp_;
  std::shared_ptr<duztest::TGatedDiscovery> gate_ = std::make_shared<duztest::TGatedDiscovery>();
  std::unique_ptr<TMainForm> form_;
  std::vector<PVirtualNode> order_;
  std::set<PVirtualNode> selected_;
  QCollator collator_;
  int fits_ = 0;
};

TEST_F(DeviceListScale, ScriptedReportsMatchTheFullWalks) {
  // Makes one row the widest in the name column. When it later becomes "Dock", the kept maximum
  // must fall back to the widest remaining name, which a maximum that can only grow would miss.
  const std::string longName = "A camera with a rather long name over the loading bay";
  const std::vector<Step> script = {
      Own("00-11-22-00-00-05", "10.0.0.5", "VC-100", "Gate", 1),
      Own("00-11-22-00-00-02", "10.0.0.20", "VC-100", longName, 1),
      Own("00-11-22-00-00-09", "10.0.0.9", "VC-2000 Panorama", "Yard", 1),
      Hik("00-40-48-AA-BB-01", "192.168.1.64"),
      Own("00-11-22-00-00-05", "10.0.0.5", "VC-100", "Gate", 1),  // repeated, nothing changes
      Select({"00-11-22-00-00-05", "00-40-48-AA-BB-01"}),
      Own("00-11-22-00-00-02", "10.0.0.2", "VC-100", "Dock", 2),  // the widest name narrows
      Own("00-11-22-00-00-01", "10.0.0.1", "VC-100", "Lobby", 2),
      HikOffline("00-40-48-AA-BB-01"),
      Refresh(2),
      Refresh(4),  // pass-1 devices go offline
      Click(2),    // by product name: equal texts keep their order
      Own("00-11-22-00-00-07", "10.0.0.7", "VC-100", "Roof", 4),
      Own("00-11-22-00-00-09", "10.0.0.9", "VC-050", "Yard", 4),  // moves within the sort
      Click(2),                                                   // descending
      Hik("00-40-48-AA-BB-01", "192.168.1.65"),                   // back online, new record
      Own("00-11-22-00-00-07", "10.0.0.7", "VC-000", "Roof", 5),  // moves towards the end
      Click(9),
      Own("00-11-22-00-00-03", "10.0.0.3", "VC-100", "", 5),
      Click(1),
      Refresh(9),
  };
  for (size_t i = 0; i < script.size(); ++i) {
    Run(script[i]);
    // After a fatal failure the model and the list may differ, so later steps would only repeat
    // the same error.
    if (HasFatalFailure()) return;
    CheckAfterStep(i);
  }
  EXPECT_GT(fits_, 20);
  EXPECT_EQ(List().RootNodeCount(), 7u);  // one row per MAC
}

TEST_F(DeviceListScale, ManyRowsAndAFontChangeStayInStep) {
  for (int i = 0; i < 300; ++i) {
    char mac[32];
    // 37 is odd, so the fifth byte scatters new rows through the MAC order: i = 1 gives 25-01, i =
    // 7 gives 03-07. Both bytes repeat after 256, so i = 256 to 299 update the first 44 rows
    // instead of adding new ones.
    std::snprintf(mac, sizeof mac, "00-11-22-00-%02X-%02X", (i * 37) % 256, i % 256);
    Run(Own(mac, "10.1." + std::to_string(i % 256) + "." + std::to_string(i), "VC-" + std::to_string(i % 7),
            std::string(static_cast<size_t>(i % 23), 'w'), 1));
    if (HasFatalFailure()) return;
  }
  CheckAfterStep(0);
  QFont font = List().Widget()->font();
  // Widths measured before this point are now too small, although no row has changed.
  font.setPointSize(font.pointSize() + 3);
  List().Widget()->setFont(font);
  Run(Click(3));
  // This MAC is already listed from i = 0, so the report updates a row and the fit it causes must
  // measure the other rows again too.
  Run(Own("00-11-22-00-00-00", "10.1.0.0", "VC-0", "", 3));  // a fit in the new font
  CheckAfterStep(1);
}

TEST_F(DeviceListScale, StatusPanelsHoldSixDigitCounts) {
  const std::vector<std::string> texts = {" Devices found: 999999", " Online: 999999", " Offline: 999999"};
  // The loop pairs label i with panel i, so it relies on the labels being found in panel order.
  const QList<QLabel*> panels = form_->StatusBar.Widget()->findChildren<QLabel*>();
  ASSERT_EQ(panels.size(), 3);
  for (int i = 0; i < 3; ++i) {
    form_->StatusBar.SetPanelText(i, texts[size_t(i)]);
    EXPECT_GE(panels[i]->width(), 120);
    // sizeHint is read after the text is set, so it is the width that this six-digit count needs
    // in the current font.
    EXPECT_GE(panels[i]->width(), panels[i]->sizeHint().width()) << texts[size_t(i)];
  }
}

}  // namespace
}  // namespace duzudora
