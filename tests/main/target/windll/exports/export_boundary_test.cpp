// The export boundary, through libZQLib-6.so and its public header only.
#include <dlfcn.h>
#include <elf.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfenv>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/file_bytes.h"
#include "zqlib.h"

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// The defined, global dynamic symbols of an ELF64 shared object.
std::set<std::string> DefinedDynamicSymbols(const char* path) {
  const std::vector<char> image = duztest::FileBytes(path);
  std::set<std::string> names;
  // An image shorter than the ELF header gives an empty set, which cannot equal the non-empty list
  // the test compares it with.
  if (image.size() < sizeof(Elf64_Ehdr)) return names;
  Elf64_Ehdr header;
  std::memcpy(&header, image.data(), sizeof(header));
  // Headers are copied out with memcpy because an offset into a byte buffer need not be aligned
  // for the struct. Entry i starts i * 64 bytes after e_shoff.
  const auto section = [&](std::size_t index) {
    Elf64_Shdr s;
    std::memcpy(&s, image.data() + header.e_shoff + index * sizeof(Elf64_Shdr), sizeof(s));
    return s;
  };
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    const Elf64_Shdr symbols = section(i);
    if (symbols.sh_type != SHT_DYNSYM) continue;
    // For a dynamic symbol table, sh_link is the section index of its string table, and each
    // st_name is an offset into that table.
    const Elf64_Shdr strings = section(symbols.sh_link);
    for (std::size_t at = 0; at + sizeof(Elf64_Sym) <= symbols.sh_size; at += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol;
      std::memcpy(&symbol, image.data() + symbols.sh_offset + at, sizeof(symbol));
      const int binding = ELF64_ST_BIND(symbol.st_info);
      // Undefined entries are imports, and local ones cannot be linked against. Weak definitions
      // count as exports because other objects can bind to them just like global ones.
      if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
      names.insert(image.data() + strings.sh_offset + symbol.st_name);
    }
  }
  return names;
}

// Reads one symbol name per line and skips blank lines. A list that cannot be opened also gives an
// empty set, so the caller must check for that before comparing.
std::set<std::string> BuiltExports() {
  std::ifstream list(ZQLIB_EXPORT_LIST);
  std::set<std::string> names;
  for (std::string line; std::getline(list, line);) {
    if (!line.empty()) names.insert(line);
  }
  return names;
}

TEST(ExportBoundary, ExactlyTheBuiltExportsAreVisible) {
  const std::set<std::string> expected = BuiltExports();
  ASSERT_FALSE(expected.empty());
  // Comparing whole sets fails in both directions: on a listed export that is missing and on an
  // extra symbol that leaked out.
  EXPECT_EQ(DefinedDynamicSymbols(ZQLIB_SO_PATH), expected);

  // RTLD_NOLOAD only returns a handle if the library is already in the process, so this inspects
  // the copy the test is linked to and never loads a second one. The handle still holds a
  // reference, which dlclose gives back.
  void* library = dlopen(ZQLIB_SO_PATH, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr);
  for (const std::string& name : expected) EXPECT_NE(dlsym(library, name.c_str()), nullptr) << name;
  for (const char* hidden : {"_ZN5zqlib9GetLoggerEv", "_ZN5zqlib11GetSampleDxEj", "ZqlibLoad"}) {
    EXPECT_EQ(dlsym(library, hidden), nullptr) << hidden;
  }
  dlclose(library);
}

// The callbacks are plain function pointers without a context argument, so they record into these
// shared lists. Each test clears the lists it reads before making the calls it checks.
std::vector<std::pair<int, std::string>> lines;
std::vector<std::string> order;
std::vector<std::string> handled;
void F1(int32_t level, const char* text) {
  lines.emplace_back(level, text);
  order.push_back("f1");
}
void F2(int32_t, const char*) { order.push_back("f2"); }
void Handler(const char* text) { handled.emplace_back(text); }

// Destroys the current context and returns what that printed to stdout, or an empty string if
// nothing was left to tear down.
std::string Teardown() {
  CaptureStdout();
  zqlib_context_destroy();
  return GetCapturedStdout();
}

TEST(ExportBoundary, InvalidFormatIsLoggedAndHandled) {
  zqlib_context_create();  // fresh components, fresh logger
  lines.clear();
  handled.clear();
  zqlib_registerLogger(F1);
  zqlib_registerExceptionHandler(Handler);
  // Format 9 is one past the last pixel format. The failure ends inside the export: the host gets
  // 0, the logger gets a level 1 line naming the export, and the handler gets the bare exception
  // text.
  EXPECT_EQ(zqlib_getScaleDownByPixel3(320, 9, 1920, 1080), 0);
  const std::string text = "Exception [main/lib/base/pixel_format:507] - Invalid range";
  EXPECT_EQ(lines, (std::vector<std::pair<int, std::string>>{
                       {1, "CException (zqlib_getScaleDownByPixel3): '" + text + "'!"}}));
  EXPECT_EQ(handled, std::vector<std::string>{text});

  // After the context is gone the old log functions are not reached, and the
  // exception handler still is.
  Teardown();
  lines.clear();
  handled.clear();
  // Format -1 tests the lower end of the range and gives the same text as 9.
  EXPECT_EQ(zqlib_getScaleDownByPixel3(320, -1, 1920, 1080), 0);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(handled, std::vector<std::string>{text});
  zqlib_registerExceptionHandler(nullptr);
  EXPECT_EQ(zqlib_getScaleDownByPixel3(320, 9, 1920, 1080), 0);
  // The one entry left is from the call with format -1; with the handler set to null, the last
  // failure added nothing.
  EXPECT_EQ(handled.size(), 1u);
}

TEST(ExportBoundary, LoggersAreCalledInRegistrationOrder) {
  zqlib_context_create();
  // Destroying the context drops log functions left by earlier tests, which would otherwise still
  // be called. The registrations below therefore start from an empty list, with no context alive.
  Teardown();  // a fresh logger without streams
  order.clear();
  zqlib_registerLogger(F1);
  zqlib_registerLogger(nullptr);  // ignored
  zqlib_registerLogger(F2);
  zqlib_getScaleDownByPixel3(320, 10, 1920, 1080);
  zqlib_getScaleDownByPixel3(320, 11, 1920, 1080);
  EXPECT_EQ(order, (std::vector<std::string>{"f1", "f2", "f1", "f2"}));
  // Drops F1 and F2 again, so failures in later tests do not reach them.
  zqlib_context_create();
  Teardown();
}

TEST(ExportBoundary, ContextTearsDownOncePerContext) {
  // Each create replaces the token without freeing it: the host may still
  // hold every one (AddressSanitizer would stop a read of a freed one).
  std::vector<const zqlib_context*> tokens;
  for (int i = 0; i < 3; ++i) tokens.push_back(zqlib_context_create());
  for (size_t i = 0; i < tokens.size(); ++i) {
    ASSERT_NE(tokens[i], nullptr);
    // The volatile read forces a real access to the token's first byte, so a freed block would be
    // noticed under AddressSanitizer.
    EXPECT_EQ(*reinterpret_cast<const volatile char*>(tokens[i]), 0);
    for (size_t j = 0; j < i; ++j) EXPECT_NE(tokens[j], tokens[i]);
  }
  const std::string first = Teardown();
  // Stops before the last token, which was the current one when the context was destroyed; only
  // the replaced ones must still be readable.
  for (size_t i = 0; i + 1 < tokens.size(); ++i)
    EXPECT_EQ(*reinterpret_cast<const volatile char*>(tokens[i]), 0);
  EXPECT_EQ(first.find("[ComponentRepository] Deleting "), 0u) << first;
  EXPECT_NE(first.find("[ComponentRepository] Done!\n"), std::string::npos);
  // Three creates need just one destroy: the second finds nothing to tear down and prints nothing.
  EXPECT_EQ(Teardown(), "");
  zqlib_context* context = zqlib_context_create();
  EXPECT_NE(context, nullptr);
  EXPECT_NE(zqlib_context_create(), nullptr);
}

TEST(ExportBoundary, GuardedExportsKeepTheHostsMasks) {
  fenv_t saved;
  fegetenv(&saved);
  // Flags are cleared before the traps are enabled, because an exception flag that is already
  // raised could trap once it is unmasked.
  feclearexcept(FE_ALL_EXCEPT);
  const int traps = FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW;
  feenableexcept(traps);
  const int32_t normal = zqlib_getScaleDownByPixel1(320, 1920, 1080);
  const int afterNormal = fegetexcept();
  // This call fails inside the library, so it checks that the error path also leaves the host's
  // trap mask as it was.
  const int32_t failed = zqlib_getScaleDownByPixel3(320, 9, 1920, 1080);
  const int afterFailure = fegetexcept();
  // The saved environment is restored before the first EXPECT, so the test framework does not run
  // with traps enabled.
  fesetenv(&saved);
  EXPECT_EQ(normal, 8);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(afterNormal, traps);
  EXPECT_EQ(afterFailure, traps);
}

// A non-null marker that is not a real frame and must not be dereferenced.
AVFrame* const kFrame0 = reinterpret_cast<AVFrame*>(0x10);
AVFrame* Alloc0(uint32_t, uint32_t, uint32_t) { return kFrame0; }
AVFrame* Alloc1(uint32_t, uint32_t, uint32_t) { return nullptr; }
void Free0(AVFrame*) {}
void Free1(AVFrame*) {}
int debugCalls = 0;
void Debug(const char*) { ++debugCalls; }

TEST(ExportBoundary, FrameManagerRegistration) {
  // The first registration of the process finds nothing.
  EXPECT_EQ(zqlib_registerAVFrameMgr(Alloc0, Free0, Debug, true), nullptr);
  // The result is the free function registered before the call. With true an existing manager
  // stays, which the next call proves by returning Free0 again and not Free1.
  EXPECT_EQ(zqlib_registerAVFrameMgr(Alloc1, Free1, Debug, true), Free0);        // kept
  EXPECT_EQ(zqlib_registerAVFrameMgr(Alloc1, Free1, Debug, false), Free0);       // replaced
  EXPECT_EQ(zqlib_registerAVFrameMgr(nullptr, nullptr, nullptr, false), Free1);  // cleared
  EXPECT_EQ(zqlib_registerAVFrameMgr(Alloc0, Free0, nullptr, true), nullptr);
  // Leaves no manager behind for later tests.
  zqlib_registerAVFrameMgr(nullptr, nullptr, nullptr, false);
  EXPECT_EQ(debugCalls, 0);
}

TEST(ExportBoundary, CoordinatesOnBothAxes) {
  struct Case {
    int32_t value, size, expected;
  };
  // The values fit adding half of 16384 and dividing with truncation toward zero: 5 * 1920 + 8192
  // = 17792 gives 1, while -100 * 1000 + 8192 = -91808 gives -5, not -6.
  const Case toPixel[] = {{16384, 1920, 1920}, {8192, 1920, 960}, {4, 1920, 0},
                          {5, 1920, 1},        {-5, 1920, 0},     {-100, 1000, -5}};
  // The same rounding with half the size: (16384 + 960) / 1920 gives 9, and (-16384 + 960) / 1920
  // gives -8. A size of 0 answers 0 instead of dividing.
  const Case toVirtual[] = {{1920, 1920, 16384}, {960, 1920, 8192}, {1, 1920, 9}, {-1, 1920, -8},
                            {1, 3, 5461},        {2, 3, 10923},     {5, 0, 0},    {0, 0, 0}};
  for (const Case& c : toPixel) {
    EXPECT_EQ(zqlib_getPixelXByVirtualX(c.value, c.size), c.expected) << c.value << " " << c.size;
    EXPECT_EQ(zqlib_getPixelYByVirtualY(c.value, c.size), c.expected) << c.value << " " << c.size;
  }
  for (const Case& c : toVirtual) {
    EXPECT_EQ(zqlib_getVirtualXByPixelX(c.value, c.size), c.expected) << c.value << " " << c.size;
    EXPECT_EQ(zqlib_getVirtualYByPixelY(c.value, c.size), c.expected) << c.value << " " << c.size;
  }
}

TEST(ExportBoundary, ScaleDownFactors) {
  struct Case {
    int32_t target, width, height, expected;
  };
  // The factor brings the longer edge nearest the target while dividing both edges. For 1920,
  // target 320 lies closer to 240 than to 480, so 8; target 360 is a tie and takes the smaller
  // picture. 1281 is odd, so 1; 722 halves only once, so 2. Zero or negative input gives 0.
  const Case cases[] = {
      {320, 1920, 1080, 8}, {400, 1920, 1080, 4},  {480, 1920, 1080, 4},  {360, 1920, 1080, 8},
      {320, 1280, 720, 4},  {1920, 1920, 1080, 1}, {2000, 1920, 1080, 1}, {100, 1281, 720, 1},
      {100, 1280, 722, 2},  {0, 1920, 1080, 0},    {320, 0, 1080, 0},     {320, 1920, -2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.target) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_EQ(zqlib_getScaleDownByPixel1(c.target, c.width, c.height), c.expected);
    // Portrait pictures choose by their height.
    EXPECT_EQ(zqlib_getScaleDownByPixel1(c.target, c.height, c.width), c.expected);
    // GRAY has 1x1 samples: the same choice.
    EXPECT_EQ(zqlib_getScaleDownByPixel3(c.target, 1, c.width, c.height), c.expected);
  }
  struct FormatCase {
    int32_t target, pixelFormat, width, height, expected;
  };
  // Edges and target are counted in samples here. For 120 x 68 with target 20, factor 8 would come
  // nearer (15 against 30), but 68 is not divisible by 8, so the answer is 4.
  const FormatCase formats[] = {
      {320, 4, 1920, 1080, 8},  // YUYV: 2 pixels across per sample
      {320, 4, 1921, 1080, 0},  // width does not divide into samples
      {320, 8, 1920, 1080, 0},  // 1080 is not a multiple of 16
      {320, 8, 1920, 1088, 4},  // 120 x 68 macroblocks, target 20
      {320, 7, 1080, 1920, 4},  // portrait, 2 x 2 samples: 960 x 540 against 160
  };
  for (const FormatCase& c : formats) {
    EXPECT_EQ(zqlib_getScaleDownByPixel3(c.target, c.pixelFormat, c.width, c.height), c.expected)
        << c.pixelFormat << " " << c.width << "x" << c.height;
  }
}

}  // namespace
