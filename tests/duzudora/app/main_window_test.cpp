// The main window as the user sees it, drawn offscreen.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeView>

#include <cstring>
#include <functional>

#include "duzudora/app/main_form.h"
#include "duzudora/platform/sadp/sadp_fake.h"
#include "tests/support/gated_discovery.h"

namespace duzudora {
namespace {

// Builds the real form on a fake SADP library and a gated discovery, feeds it device records, and
// reads the outcome from the Qt model, actions and labels. A record made here is zeroed first, so
// fields left unset are empty strings or 0. Reports reach the list through queued events, so a
// test pumps the loop with ProcessUntil before it looks at rows. The fixture puts the fake in
// place before the form exists and takes it away after the form is gone.
SADP_DEVICE_INFO RecordWithIp(const char* mac, const char* ip, int32_t state) {
  SADP_DEVICE_INFO info;
  std::memset(&info, 0, sizeof info);
  std::strcpy(info.szMAC, mac);
  std::strcpy(info.szSerialNO, mac);
  std::strcpy(info.szDevDesc, "QVR-4001");
  std::strcpy(info.szIPv4Address, ip);
  // The Activated column shows "Not Activated" for a record with 1 here.
  info.byActivated = 1;
  info.iResult = state;
  return info;
}

// Runs the event loop until the condition holds (false after a generous bound).
bool ProcessUntil(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  // The condition is tested before the clock, so one that already holds returns true without
  // running an event.
  while (!done()) {
    if (timer.elapsed() > 20000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

class MainWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Application().EnsureWidgets(); }
  void SetUp() override {
    previous_ = SetSADPLibrary(fake_);
    TMainFormServices services;
    // The factory returns the same gate on each call, which lets TearDown open the one the form is
    // using.
    services.CreateTorvikDiscovery = [gate = gate_] { return gate; };  // no pass runs
    form_ = std::make_unique<TMainForm>(services);
    form_->Show();
    view_ = form_->NetCameraList.Widget();
    model_ = view_->model();
  }
  // Opening the gate comes first because destroying the form waits for a running find pass, which
  // could still be held there.
  void TearDown() override {
    gate_->Open();
    form_.reset();
    SetSADPLibrary(previous_);
  }
  bool Rows(int n) {
    return ProcessUntil([&] { return model_->rowCount({}) == n; });
  }
  void SelectRows(std::initializer_list<int> rows) {
    view_->selectionModel()->clearSelection();
    for (int r : rows)
      view_->selectionModel()->select(model_->index(r, 0, {}),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // An empty list ends with nothing selected, and its begin() must not be dereferenced. NoUpdate
    // moves the current index without touching the selection just made.
    if (rows.size() > 0)
      view_->selectionModel()->setCurrentIndex(model_->index(*rows.begin(), 0, {}),
                                               QItemSelectionModel::NoUpdate);
  }
  std::vector<std::string> StatusTexts() {
    std::vector<std::string> texts;
    for (QLabel* label : form_->Window()->statusBar()->findChildren<QLabel*>())
      texts.push_back(label->text().toStdString());
    return texts;
  }

  std::shared_ptr<FakeSADPLibrary> fake_ = std::make_shared<FakeSADPLibrary>();
  std::shared_ptr<SADPLibrary> previous_;
  std::shared_ptr<duztest::TGatedDiscovery> gate_ = std::make_shared<duztest::TGatedDiscovery>();
  std::unique_ptr<TMainForm> form_;
  // Both pointers belong to the form's widgets and dangle once form_ is reset.
  QTreeView* view_ = nullptr;
  QAbstractItemModel* model_ = nullptr;
};

TEST_F(MainWindow, TitleColumnsToolBarMenuAndPanels) {
  EXPECT_EQ(form_->Window()->windowTitle().toStdString(), "Veltrano Device Duzudora");
  const std::vector<std::string> captions = {"Status",      "MAC Address", "Product Name", "IP",
                                             "Subnet Mask", "Gateway",     "DHCP",         "Port",
                                             "Activated",   "Name",        "Description"};
  ASSERT_EQ(model_->columnCount({}), 11);
  for (int c = 0; c < 11; ++c)
    EXPECT_EQ(model_->headerData(c, Qt::Horizontal).toString().toStdString(),
              captions[static_cast<size_t>(c)]);
  std::vector<std::string> buttons;
  // Separators become "|", so one comparison covers the captions, their order and the grouping.
  for (QAction* a : form_->ToolBar.Widget()->actions())
    buttons.push_back(a->isSeparator() ? "|" : a->text().toStdString());
  EXPECT_EQ(buttons,
            (std::vector<std::string>{"Network Settings", "|", "Activate Device", "|", "Device Webpage", "|",
                                      "Copy IP Address", "|", "Enable DHCP"}));
  QMenu* menu = form_->ItemPopupMenu.Widget();
  ASSERT_EQ(menu->actions().size(), 5);
  EXPECT_EQ(menu->defaultAction()->text(), "Device Webpage");
  EXPECT_EQ(StatusTexts(), (std::vector<std::string>{" Devices found: 0", " Online: 0", " Offline: 0"}));
  EXPECT_EQ(view_->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_TRUE(form_->Visible());
}

TEST_F(MainWindow, ReportedDevicesAppearAndTheToolBarFollowsTheSelection) {
  ASSERT_TRUE(fake_->Report(RecordWithIp("00-40-48-00-00-02", "192.168.1.2", SADP_ADD)));
  ASSERT_TRUE(fake_->Report(RecordWithIp("00-40-48-00-00-01", "192.168.1.1", SADP_ADD)));
  ASSERT_TRUE(Rows(2)) << "the event loop runs the queued additions";
  EXPECT_EQ(model_->index(0, 3, {}).data().toString(), "192.168.1.1") << "sorted by MAC address";
  EXPECT_EQ(model_->index(1, 8, {}).data().toString(), "Not Activated");

  SelectRows({0});
  EXPECT_TRUE(form_->NetworkSettingsAction.Widget()->isEnabled());
  EXPECT_TRUE(form_->ActivateDeviceAction.Widget()->isEnabled());
  // Two rows disable the web page and network settings actions, while copying addresses stays
  // enabled.
  SelectRows({0, 1});
  EXPECT_FALSE(form_->DeviceWebpageAction.Widget()->isEnabled());
  EXPECT_FALSE(form_->NetworkSettingsAction.Widget()->isEnabled());
  EXPECT_TRUE(form_->CopyIPAddressAction.Widget()->isEnabled());
  SelectRows({});
  EXPECT_FALSE(form_->EnableDHCPAction.Widget()->isEnabled());

  // SADP_DEC for a known MAC keeps the row and turns it Offline: the total stays 2 while Online
  // drops from 2 to 1.
  ASSERT_TRUE(fake_->Report(RecordWithIp("00-40-48-00-00-02", "192.168.1.2", SADP_DEC)));
  ASSERT_TRUE(ProcessUntil([&] { return model_->index(1, 0, {}).data().toString() == "Offline"; }));
  EXPECT_EQ(model_->index(1, 3, {}).data(Qt::ForegroundRole).value<QColor>(), ColorToQColor(clGrayText));
  // An online row supplies no colour of its own; the invalid value leaves the view's default text
  // colour.
  EXPECT_FALSE(model_->index(0, 3, {}).data(Qt::ForegroundRole).isValid());
  EXPECT_EQ(StatusTexts(), (std::vector<std::string>{" Devices found: 2", " Online: 1", " Offline: 1"}));
}

}  // namespace
}  // namespace duzudora
