// The main window's device list at the scale of large sites, on the
// offscreen platform: 10,000 device reports into the form, then a header
// click sort and a repaint, beside a plain QTreeView over a
// QStandardItemModel given the same rows and fitted once at the end. A
// third run queues 5,000 reports through the GUI thread's call queue and
// records the longest gap between the ticks of a 1 ms timer meanwhile.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "duzudora/app/main_form.h"
#include "duzudora/platform/rtl/main_thread_queue.h"
#include "duzudora/platform/rtl/tthread.h"
#include "duzudora/platform/vcl/forms.h"

namespace {

using namespace duzudora;

// Runs during static initialisation, before main and so before a benchmark creates widgets. The
// final 0 keeps a platform already chosen in the environment.
const bool kOffscreen = [] {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  return true;
}();

struct Row {
  std::string mac, ip, product, name;
};

// The rows depend on the index alone, so both sides get identical data on every run.
std::vector<Row> Rows(int n) {
  std::vector<Row> rows;
  for (int i = 0; i < n; ++i) {
    char mac[32];
    // Scatters the low three bytes so that rows do not arrive in address order. 7919 shares no
    // factor with 0xFFFFFF, so addresses stay distinct for the first 16,777,215 rows: i = 1 gives
    // 00-1A-2B-00-1E-EF, and i = 2119 wraps round to 00-1A-2B-00-0C-4A.
    const int64_t v = 0x001A2B000000LL + (static_cast<int64_t>(i) * 7919) % 0xFFFFFF;
    std::snprintf(mac, sizeof mac, "%02X-%02X-%02X-%02X-%02X-%02X", int(v >> 40) & 255, int(v >> 32) & 255,
                  int(v >> 24) & 255, int(v >> 16) & 255, int(v >> 8) & 255, int(v) & 255);
    // The IP address is the index written in base 256, so i = 9999 gives 10.0.39.15. Product names
    // repeat every 13 rows, which gives a sort on them many ties, while the camera names are
    // unique.
    rows.push_back({mac,
                    "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
                        std::to_string(i % 256),
                    "VC-" + std::to_string(100 + i % 13), "Camera " + std::to_string(i) + " of the site"});
  }
  return rows;
}

// Keeps its own copy of the row, as the vector it came from is gone once Devices() returns. The
// MAC address is parsed in the constructor, outside the timed loops.
class BenchDevice final : public IZQTorvikSDKDeviceDiscoveredDevice {
 public:
  explicit BenchDevice(const Row& r) : r_(r), mac_(StringToMACAddress(r.mac)) {}
  TMACAddress GetMAC() const override { return mac_; }
  bool GetDHCPEnabled() const override { return false; }
  std::string GetIP() const override { return r_.ip; }
  std::string GetIPMask() const override { return "255.255.0.0"; }
  std::string GetGateway() const override { return "10.0.0.254"; }
  int32_t GetTCPPort() const override { return 554; }
  std::string GetName() const override { return r_.name; }
  std::string GetDescription() const override { return "site"; }
  std::string GetProductName() const override { return r_.product; }

 private:
  Row r_;
  TMACAddress mac_;
};

std::vector<std::shared_ptr<IZQDiscoveredTorvikDevice>> Devices(int n) {
  std::vector<std::shared_ptr<IZQDiscoveredTorvikDevice>> devices;
  for (const Row& r : Rows(n))
    devices.push_back(std::make_shared<TZQDiscoveredTorvikDevice>(std::make_shared<BenchDevice>(r)));
  return devices;
}

// Widgets must be ready before the form is built. The list gets the same 1000 by 500 size as the
// Qt views, so that both repaint an equal area.
std::unique_ptr<TMainForm> Form() {
  Application().EnsureWidgets();
  TMainFormServices services;
  services.CreateTimer = [] { return std::make_unique<TTimer>(true); };
  auto form = std::make_unique<TMainForm>(services);
  form->NetCameraList.Widget()->resize(1000, 500);
  return form;
}

void Ours_AddRows(benchmark::State& state) {
  const auto devices = Devices(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Building and destroying the form stay outside the timing, which leaves the AddDevice calls.
    // Each pass needs a fresh form, or the devices would already be listed; the devices themselves
    // are shared and reused.
    state.PauseTiming();
    auto form = Form();
    state.ResumeTiming();
    for (const auto& d : devices) form->AddDevice(d, 1);
    state.PauseTiming();
    form.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Ours_AddRows)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Returns a model that the caller must delete; the model owns its items once they are appended.
// The order of the texts sets the columns: product is 2 and name is 9, the two that Qt_SortRepaint
// sorts by.
QStandardItemModel* PeerModel(const std::vector<Row>& rows) {
  auto* model = new QStandardItemModel(0, 11);
  for (const Row& r : rows) {
    QList<QStandardItem*> items;
    for (const std::string& t : {std::string("Online"), r.mac, r.product, r.ip, std::string("255.255.0.0"),
                                 std::string("10.0.0.254"), std::string(), std::string("554"), std::string(),
                                 r.name, std::string("site")})
      items.push_back(new QStandardItem(QString::fromStdString(t)));
    model->appendRow(items);
  }
  return model;
}

void Qt_AddRows(benchmark::State& state) {
  Application().EnsureWidgets();
  const auto rows = Rows(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    QTreeView view;
    view.resize(1000, 500);
    QStandardItemModel* model = PeerModel(rows);
    view.setModel(model);
    // Fits each column once, after all rows are in, so the cost is not paid per row.
    for (int c = 0; c < 11; ++c) view.resizeColumnToContents(c);
    state.PauseTiming();
    // Detaches the view before the model is deleted; both steps are left out of the timing.
    view.setModel(nullptr);
    delete model;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Qt_AddRows)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void Ours_SortRepaint(benchmark::State& state) {
  auto form = Form();
  for (const auto& d : Devices(static_cast<int>(state.range(0)))) form->AddDevice(d, 1);
  form->NetCameraList.Widget()->show();
  int column = 2;
  for (auto _ : state) {
    form->NetCameraList.HeaderClicked({column, TMouseButton::mbLeft});
    form->NetCameraList.Widget()->repaint();
    // Switches between two columns so that each pass asks for a different order and does not meet
    // rows already sorted the way it wants.
    column = column == 2 ? 9 : 2;
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Ours_SortRepaint)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void Qt_SortRepaint(benchmark::State& state) {
  Application().EnsureWidgets();
  QTreeView view;
  view.resize(1000, 500);
  std::unique_ptr<QStandardItemModel> model(PeerModel(Rows(static_cast<int>(state.range(0)))));
  view.setModel(model.get());
  view.show();
  int column = 2;
  for (auto _ : state) {
    view.sortByColumn(column, Qt::AscendingOrder);
    // repaint() paints at once, where update() would only schedule it and leave the painting
    // outside the loop.
    view.repaint();
    column = column == 2 ? 9 : 2;
  }
  // The model is declared after the view and so destroyed first; the view lets go of it
  // beforehand.
  view.setModel(nullptr);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Qt_SortRepaint)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reports arrive as queued calls, as the discoveries deliver them; the
// counter max_gap_ms is the longest the GUI thread kept the timer waiting.
void Ours_QueuedReportsLongestStall(benchmark::State& state) {
  const auto devices = Devices(static_cast<int>(state.range(0)));
  double worst = 0;
  for (auto _ : state) {
    auto form = Form();
    form->NetCameraList.Widget()->show();
    QElapsedTimer clock;
    qint64 last = 0, gap = 0;
    QTimer ticker;
    ticker.setInterval(1);
    // Each tick measures the time since the one before. With last at 0, the first tick is measured
    // from the start of the clock.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      const qint64 now = clock.elapsed();
      gap = std::max(gap, now - last);
      last = now;
    });
    size_t handled = 0;
    // The calls hold form and handled by reference, which is valid because the loop below does not
    // end until every call has run. Each holds its device by value.
    for (const auto& d : devices)
      TThread::Queue([&form, &handled, d] {
        form->AddDevice(d, 1);
        ++handled;
      });
    // Started only after all reports are queued, so the time spent queuing them does not count as
    // a gap.
    clock.start();
    ticker.start();
    while (handled < devices.size()) Application().ProcessMessages();
    ticker.stop();
    // Adds the stretch after the last tick, which no tick has measured. With ticks at 3 and 10 ms
    // and the last report handled at 60 ms, gap is 7 but the stall recorded is 50.
    worst = std::max(worst, static_cast<double>(std::max(gap, clock.elapsed() - last)));
  }
  state.counters["max_gap_ms"] = worst;
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Ours_QueuedReportsLongestStall)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
