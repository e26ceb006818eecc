// End to end: the real window and its find thread over the machine's socket
// stack, inside a network namespace of the test's own, with the simulated
// camera answering on its loopback.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTreeView>

#include <memory>
#include <string>
#include <vector>

#include "duzudora/app/main_form.h"
#include "duzudora/app/torvik_sdk_discovery.h"
#include "duzudora/platform/sadp/sadp_fake.h"
#include "tests/support/netns.h"
#include "tests/support/sim_camera.h"

namespace duzudora {
namespace {

TEST(MainWindowOnTheNetwork, SimulatedCameraAppearsWithItsCellsAndTheWindowCloses) {
  DUZ_REQUIRE_PRIVATE_NETWORK();
  Application().EnsureWidgets();
  const TZQTorvikDiscoveryTimings previousTimings = SetTorvikDiscoveryTimings({0, 0, 300, 300});
  const auto previousSadp = SetSADPLibrary(std::make_shared<FakeSADPLibrary>());
  duztest::TSimCamera camera;
  std::string why;
  if (!camera.Start(&why)) {
    SetSADPLibrary(previousSadp);
    SetTorvikDiscoveryTimings(previousTimings);
    GTEST_SKIP() << "the simulated camera cannot listen in this namespace: " << why;
  }

  auto form = std::make_unique<TMainForm>();
  form->Show();
  QAbstractItemModel* model = form->NetCameraList.Widget()->model();
  QElapsedTimer timer;
  timer.start();
  while (model->rowCount({}) == 0 && timer.elapsed() < 30000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_EQ(model->rowCount({}), 1);
  std::vector<std::string> cells;
  for (int c = 0; c < 11; ++c) cells.push_back(model->index(0, c, {}).data().toString().toStdString());
  EXPECT_EQ(cells,
            (std::vector<std::string>{"Online", "00-1A-2B-3C-4D-5E", "VX-SIM", "10.20.30.40", "255.255.255.0",
                                      "10.20.30.1", "", "8080", "", "Sim Camera", "Simulated"}));
  EXPECT_GE(camera.RequestsSeen(), 1);

  form.reset();  // returns once the running pass has ended
  camera.Stop();
  SetSADPLibrary(previousSadp);
  SetTorvikDiscoveryTimings(previousTimings);
}

}  // namespace
}  // namespace duzudora
