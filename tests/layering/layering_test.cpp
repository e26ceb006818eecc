/*
 * Checks the include rules on two kinds of input: the real source tree, which must yield no
 * messages, and small made-up cases with known answers. The made-up cases are either single
 * include lines given straight to Check or files written to a temporary folder and read back by
 * CheckTree and FolderCycles. All but the last test use the real LayerTable, so a change of the
 * table can change their results.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/layering/layering.h"

namespace duz_layering {
namespace {

namespace fs = std::filesystem;

// Puts one message on a line, so a failed expectation shows the whole list at once.
std::string Joined(const std::vector<std::string>& aLines) {
  std::string s;
  for (const std::string& l : aLines) s += l + "\n";
  return s;
}

// The whole tree: the test that guards every change.
TEST(LayeringTest, EveryIncludeOfTheTreeFollowsTheTable) {
  const TLayering layering(LayerTable());
  const std::vector<std::string> found = CheckTree(layering, DUZ_SOURCE_DIR);
  EXPECT_TRUE(found.empty()) << Joined(found);
}

// Inside one layer too, no folder stands on a folder that stands on it.
TEST(LayeringTest, NoFoldersOfTheTreeIncludeEachOther) {
  const std::vector<std::string> found = FolderCycles(TLayering(LayerTable()), DUZ_SOURCE_DIR);
  EXPECT_TRUE(found.empty()) << Joined(found);
}

// One include line and the expected verdict. File and Include are repository paths, apart from the
// public headers, which are given by their bare names.
struct TArrowCase {
  const char* File;
  const char* Include;
  bool Allowed;
};

// Nothing is read from disk, so the paths need not exist. An allowed case also proves that both
// ends belong to a layer, because an unclaimed path would produce a message of its own.
TEST(LayeringTest, TableAllowsTheDesignsArrowsOnly) {
  const TLayering layering(LayerTable());
  // With no file ever found beside the including one, Resolve falls through to its prefix rules.
  // Text starting with main/ or duzudora/ is taken as it stands, and zqlib.h becomes
  // main/target/windll/include/zqlib.h.
  const auto none = [](const std::string&) { return false; };
  const TArrowCase cases[] = {
      // Library folders on what they stand on.
      {"main/lib/base/cdata/mem_blob.h", "zqlib_buffer.h", true},
      {"main/lib/base/fpu_guard.cpp", "main/platform/controlfp.h", true},
      {"main/lib/base/x.cpp", "main/lib/calib/calibrator.h", false},
      {"main/lib/base/x.cpp", "main/lib/imgproc/motion.h", false},
      {"main/lib/base/x.cpp", "main/target/windll/image/zqimage.h", false},
      {"main/platform/guid.cpp", "main/lib/base/exception.h", false},
      {"main/lib/calib/calibrator.cpp", "main/lib/base/cdata/cdata.h", true},
      {"main/lib/calib/calibrator.cpp", "main/lib/imgproc/motion.h", false},
      {"main/lib/imgproc/motion.cpp", "main/target/windll/image/zqimage.h", true},
      {"main/lib/vca/detector.cpp", "main/lib/imgproc/motion.h", true},
      {"main/lib/imgproc/motion.cpp", "main/target/windll/codec/dct8x8.h", false},
      {"main/lib/alarm_mgr/x.cpp", "main/lib/imgproc/motion.h", true},
      {"main/lib/subdev/x.cpp", "main/platform/guid.h", true},
      {"main/lib/alarm_mgr/x.cpp", "main/lib/calib/calibrator.h", false},
      {"main/target/windll/codec/jpeg.cpp", "main/target/windll/image/zqimage.h", true},
      {"main/target/windll/image/zqimage.cpp", "main/target/windll/codec/dct8x8.h", false},
      {"main/target/windll/image/zqimage.cpp", "main/lib/imgproc/motion.h", false},
      {"main/target/windll/exports/x.cpp", "main/lib/alarm_mgr/event_server.h", true},
      {"main/target/windll/exports/x.cpp", "main/target/windll/codec/dct8x8.h", true},
      // Shared pieces sit in the folder of the lowest layer that uses them.
      {"main/lib/base/fairy/fairy_convert.h", "main/lib/base/geometry/polygon.h", true},
      {"main/lib/base/fairy/fairy_convert.h", "main/lib/calib/calibrator.h", false},
      {"main/lib/base/geometry/polygon.cpp", "main/lib/calib/geometry/perspective_model.h", false},
      {"main/lib/calib/geometry/triangulation.cpp", "main/lib/base/geometry/geometry.h", true},
      {"main/target/windll/image_convert/x.cpp", "main/target/windll/codec/mjpeg.h", false},
      {"main/target/windll/codec/mjpeg.cpp", "main/target/windll/image_convert/legacy_output_writers.h",
       true},
      {"main/lib/top/library_components.cpp", "main/lib/alarm_mgr/event_server.h", true},
      {"main/lib/top/dll_main.cpp", "main/lib/base/component_repository.h", true},
      {"main/lib/base/component_repository.cpp", "main/lib/top/dll_main.h", false},
      {"main/target/windll/exports/x.cpp", "main/lib/top/dll_main.h", true},
      // Library and program never cross, except the public headers.
      {"main/lib/base/x.cpp", "duzudora/core/zq_data.h", false},
      {"main/target/windll/exports/x.cpp", "duzudora/core/zq_data.h", false},
      {"duzudora/app/main_form.cpp", "main/lib/base/cdata/cdata.h", false},
      {"duzudora/video/decoder.cpp", "main/target/windll/image/zqimage.h", false},
      {"duzudora/video/decoder.cpp", "zqlib.h", true},
      {"duzudora/core/zq_data.cpp", "zqlib.h", false},
      // Program folders in their order.
      {"duzudora/platform/net/socket_stack.h", "duzudora/core/zq_sys_utils.h", false},
      {"duzudora/platform/net/socket_stack.h", "duzudora/platform/vcl/forms.h", false},
      {"duzudora/platform/vcl/forms.cpp", "duzudora/platform/rtl/tobject.h", true},
      {"duzudora/core/zq_data.cpp", "duzudora/platform/rtl/exception.h", true},
      {"duzudora/core/zq_data.cpp", "duzudora/platform/vcl/forms.h", false},
      {"duzudora/core/zq_data.cpp", "duzudora/app/main_form.h", false},
      {"duzudora/video/decoder.cpp", "duzudora/core/zq_data.h", true},
      {"duzudora/video/decoder.cpp", "duzudora/overlays/osd.h", false},
      {"duzudora/overlays/osd.cpp", "duzudora/video/decoder.h", true},
      {"duzudora/overlays/osd.cpp", "duzudora/paper/paper.h", true},
      {"duzudora/overlays/osd.cpp", "duzudora/app/main_form.h", false},
      {"duzudora/paper/paper.cpp", "duzudora/overlays/osd.h", false},
      {"duzudora/paper/paper.cpp", "duzudora/video/decoder.h", true},
      {"duzudora/paper/paper.cpp", "duzudora/app/main_form.h", false},
      {"duzudora/app/main_form.cpp", "duzudora/paper/paper.h", true},
      {"duzudora/app/main_form.cpp", "duzudora/platform/vcl/forms.h", true},
      {"duzudora/app/main_form.cpp", "zqlib.h", true},
  };
  for (const TArrowCase& c : cases) {
    // The single line gives at most one message. For main/lib/base/x.cpp including
    // main/lib/calib/calibrator.h the list holds one entry, so empty() is false and agrees with
    // Allowed.
    const std::vector<std::string> found =
        layering.Check(c.File, {std::string("#include \"") + c.Include + "\""}, none);
    EXPECT_EQ(found.empty(), c.Allowed) << c.File << " -> " << c.Include << "\n" << Joined(found);
  }
}

// Gives each test an empty folder to fill with a source tree of its own and removes it afterwards.
class LayeringTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's trees.
    root_ = fs::temp_directory_path() / ("layering_" + std::to_string(::getpid()));
    // Clears what an interrupted run with the same process id may have left; a missing folder is
    // no error.
    fs::remove_all(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  void Write(const std::string& aPath, const std::string& aText) {
    fs::create_directories((root_ / aPath).parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // text is on disk before the tree is read.
    std::ofstream(root_ / aPath) << aText;
  }
  fs::path root_;
};

// A small tree: the messages name file and line, includes beside the file
// resolve to their own folder, system and outside headers are not ours.
TEST_F(LayeringTreeTest, NamesFileAndLineOfEachCrossing) {
  // The include of calib stands on the third line, which the message has to name. The line with
  // vector has no quoted text, and names.inc is found beside a.h and so stays within the layer.
  Write("main/lib/base/a.h",
        "#pragma once\n#include <vector>\n#include \"main/lib/calib/b.h\"\n#include \"names.inc\"\n");
  Write("main/lib/base/names.inc", "");
  // Using base from calib is allowed. The gtest header is neither beside the file nor under a
  // known prefix, so it resolves to nothing and is skipped.
  Write("main/lib/calib/b.h", "#pragma once\n#include \"main/lib/base/a.h\"\n#include \"gtest/gtest.h\"\n");
  // Blanks before and after the hash must not hide an include. The zqlib.h target is judged by its
  // path alone, though this tree has no such file.
  Write("duzudora/core/c.cpp", "  #  include \"main/lib/base/a.h\"\n#include \"zqlib.h\"\n");
  // A file outside all layers gives one message without a line number, because Check returns
  // before it looks at the lines.
  Write("main/lib/stray.h", "\n");
  const std::vector<std::string> found = CheckTree(TLayering(LayerTable()), root_);
  const std::set<std::string> got(found.begin(), found.end());
  const std::set<std::string> want = {
      "duzudora/core/c.cpp:1: includes \"main/lib/base/a.h\": duzudora_core may not use zqlib_base",
      "duzudora/core/c.cpp:2: includes \"zqlib.h\": duzudora_core may not use zqlib_public",
      "main/lib/base/a.h:3: includes \"main/lib/calib/b.h\": zqlib_base may not use zqlib_calib",
      "main/lib/stray.h: belongs to no layer of the table",
  };
  EXPECT_EQ(got, want) << Joined(found);
}

// Two folders that include each other and a cycle through three are found;
// a folder including itself or a chain without a way back is not a cycle.
TEST_F(LayeringTreeTest, FindsFolderCyclesOfAnyLength) {
  // The edge from a to b is half of the first cycle. Including z.h from the same folder adds no
  // edge.
  Write("main/lib/base/a/x.h", "#include \"main/lib/base/b/y.h\"\n#include \"z.h\"\n");
  Write("main/lib/base/a/z.h", "");
  // The path main/lib/base/b/../a/z.h is normalised to main/lib/base/a/z.h. That file has to
  // exist, since text starting with ../ is resolved only by finding the file.
  Write("main/lib/base/b/y.h", "#include \"../a/z.h\"\n");
  Write("main/lib/base/c/p.h", "#include \"main/lib/base/d/q.h\"\n");
  // The second include leads from the three-folder cycle to a, but nothing leads back from a or b,
  // so the two cycles must stay apart. When d is visited, a is already off the stack and is passed
  // over.
  Write("main/lib/base/d/q.h", "#include \"main/lib/base/e/r.h\"\n#include \"main/lib/base/a/z.h\"\n");
  Write("main/lib/base/e/r.h", "#include \"main/lib/base/c/p.h\"\n");
  Write("main/lib/base/f/s.h", "#include \"main/lib/base/c/p.h\"\n");
  // The walk covers duzudora as well as main and would throw if that folder were missing.
  Write("duzudora/core/t.h", "");
  const std::vector<std::string> want = {
      "main/lib/base/a <-> main/lib/base/b",
      "main/lib/base/c <-> main/lib/base/d <-> main/lib/base/e",
  };
  EXPECT_EQ(FolderCycles(TLayering(LayerTable()), root_), want);
}

TEST(LayeringTest, UnknownLayerInTheTableIsRefused) {
  // The layer a names b, which the table does not hold, so the constructor must throw before any
  // query can be made.
  EXPECT_THROW(TLayering({{"a", {"a/"}, {"b"}}}), std::invalid_argument);
}

}  // namespace
}  // namespace duz_layering
