/*
 * Checks the byte form of containers in both directions. Small builders put together streams item
 * by item, and the tests load them, save them again and compare bytes, error texts and item
 * counts. The recurring pattern is to take a fresh container, or the other reader or writer, as
 * the reference and demand the same answer, also for cut streams and for loads over older content.
 * Later tests bound the nesting depth and the heap used for crafted input, and follow packed
 * containers, which keep their bytes until an item is asked for. Each test builds its own
 * containers; the heap counters are thread-local and are reset before a measurement.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "duzudora/core/zq_classes.h"
#include "duzudora/core/zq_data.h"
#include "duzudora/core/zq_data_pool.h"
#include "tests/support/byte_builders.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocation hooks; GCC ships no header for them.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
// The free hook is handed a pointer without a size, so OnFree asks the runtime for it here.
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* p);
#endif

namespace duzudora {
namespace {

using duztest::Bytes;
using duztest::Cat;
using duztest::I32;

using enum TZQDataType;

// One item: letter, name, length and value bytes.
Bytes Item(char letter, const std::string& name, const Bytes& value) {
  // The name length travels in one byte. The cast would wrap for longer names (256 becomes 0), so
  // this builder is for names of up to 255 bytes.
  Bytes b = {static_cast<uint8_t>(letter), static_cast<uint8_t>(name.size())};
  b.insert(b.end(), name.begin(), name.end());
  return Cat({b, I32(static_cast<int32_t>(value.size())), value});
}
// Takes the declared length apart from the value, so that the two can disagree: Item('S', "", 50,
// {'a'}) announces 50 bytes and supplies one.
Bytes Item(char letter, const std::string& name, int32_t declared, const Bytes& value) {
  Bytes b = {static_cast<uint8_t>(letter), static_cast<uint8_t>(name.size())};
  b.insert(b.end(), name.begin(), name.end());
  return Cat({b, I32(declared), value});
}
// A zero where the next item's letter would stand ends a list. Alone it is the complete stream of
// an empty container.
const Bytes kEnd = {0};

// Integer "a" = 1 takes 1 letter + 1 name length + 1 name + 4 length + 4 value = 11 bytes. The
// unnamed string "xy" takes 1 + 1 + 0 + 4 + 2 = 8. With the terminator that makes the 20 bytes the
// tests expect.
const Bytes kExample = {0x49, 0x01, 0x61, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
                        0x00, 0x53, 0x00, 0x02, 0x00, 0x00, 0x00, 0x78, 0x79, 0x00};

// Covers the values with an inner structure: a list that holds another, empty list, raw data whose
// leading 0 is an empty embedded list before the bytes 1, 2, 3, and a text of two UTF-16 units,
// low byte first.
const Bytes kNested = Cat({Item('@', "cfg", Cat({Item('I', "n", I32(7)), Item('@', "", kEnd), kEnd})),
                           Item('X', "blk", {0, 1, 2, 3}), Item('W', "t", {'h', 0, 'i', 0}), kEnd});

// A refusal leaves as an exception and the container is lost with it. Tests that look at the
// container afterwards use LoadError instead.
IZQDataPtr Load(const Bytes& bytes) {
  IZQDataPtr data = CreateZQData();
  data->LoadFromBytes(bytes);
  return data;
}

// Works on the caller's container, so its state after a refusal can still be checked. Success
// gives "loaded", which matches no error text and so fails a comparison legibly. Exceptions of
// other types pass through.
std::string LoadError(IZQDataPtr& data, const Bytes& bytes) {
  try {
    data->LoadFromBytes(bytes);
  } catch (const EZQDataException& e) {
    return e.what();
  }
  return "loaded";
}

TEST(ZQDataStream, TheExampleIsWrittenReadAndMeasured) {
  IZQDataPtr data = CreateZQData();
  data->WriteInteger("a", 1);
  data->AddString("xy");
  EXPECT_EQ(data->SaveToBytes(), kExample);
  EXPECT_EQ(data->GetStreamSize(), 20);

  IZQDataPtr loaded = Load(kExample);
  EXPECT_EQ(loaded->ReadInteger("a", 0), 1);
  EXPECT_EQ(loaded->ReadString(1), "xy");
  EXPECT_EQ(loaded->GetStreamSize(), 20);

  // The byte after the terminator belongs to whoever reads next. Both readers must stop at 20 and
  // not run on to 21.
  TZQByteStream stream(Cat({kExample, {0xEE}}));
  EXPECT_EQ(TZQData::TestLoadFromStreamAndGetSize(stream), 20);
  EXPECT_EQ(stream.Position(), 20);
  // Measuring has moved the position to the end of the list, so the stream is rewound before the
  // same bytes are loaded.
  stream.SetPosition(0);
  loaded->LoadFromStream(stream);
  EXPECT_EQ(stream.Position(), 20) << "the reader stops after the terminator";
  EXPECT_EQ(data->SaveToString(), std::string(kExample.begin(), kExample.end()));
  EXPECT_EQ(Load(Bytes(kExample.begin(), kExample.end()))->SaveToZQMem()->GetSize(), 20);
}

TEST(ZQDataStream, ASingleZeroIsEmptyAndNothingIsInvalid) {
  EXPECT_EQ(Load(kEnd)->GetCount(), 0);
  IZQDataPtr data = CreateZQData();
  // No bytes at all is not an empty list: the terminator is missing, so this is refused where the
  // single zero above loads.
  EXPECT_EQ(LoadError(data, {}), "TZQData.LoadFromStream: Invalid stream format");
  EXPECT_THROW(data->LoadFromBuffer(nullptr, 0), EZQDataException);
  EXPECT_THROW(data->LoadFromZQMem(nullptr), EZQDataException);
}

TEST(ZQDataStream, MalformedItemsAreRefusedAndLeaveTheContainerEmpty) {
  struct Case {
    const char* name;
    Bytes stream;
  };
  // Each stream has one thing wrong and is otherwise well formed. In the "sub" case the inner list
  // ends at its first zero, which leaves one of the two declared bytes over. In the raw data case
  // the embedded list needs 11 + 1 = 12 bytes, but the item declares 1.
  const std::vector<Case> cases = {
      {"integer of 2 bytes", Cat({Item('I', "i", {1, 0}), kEnd})},
      {"boolean of 2 bytes", Cat({Item('B', "", {1, 0}), kEnd})},
      {"GUID of 15 bytes", Cat({Item('G', "", Bytes(15, 0)), kEnd})},
      {"odd text length", Cat({Item('W', "", {'a', 0, 'b'}), kEnd})},
      {"Int16 array of 3 element bytes", Cat({Item('*', "", {'2', 1, 0, 2}), kEnd})},
      {"array without element letter", Cat({Item('*', "", {}), kEnd})},
      {"nested list one byte short of its length", Cat({Item('@', "sub", 2, {0, 0}), kEnd})},
      {"raw data shorter than its embedded list",
       Cat({Item('X', "", 1, Cat({Item('I', "n", I32(1)), kEnd})), kEnd})},
      {"negative length", Cat({Item('S', "", -1, {}), kEnd})},
      {"length past the end", Cat({Item('S', "", 50, {'a'}), kEnd})},
      {"name past the end", Bytes{'S', 9, 'a'}},
      {"missing terminator", Item('I', "a", I32(1))},
  };
  for (const Case& c : cases) {
    IZQDataPtr data = CreateZQData();
    // The earlier item makes the count check below meaningful: a count of 0 then shows that the
    // failed load emptied the container, not that it had been empty from the start.
    data->WriteInteger("old", 1);
    EXPECT_EQ(LoadError(data, c.stream), "TZQData.LoadFromStream: Invalid stream format") << c.name;
    EXPECT_EQ(data->GetCount(), 0) << c.name;
  }
}

TEST(ZQDataStream, ForeignAndOddValuesAreWrittenBackUnchanged) {
  // In order: a boolean byte other than 0 and 255, an unknown item letter, an array with an
  // unknown element letter, two items of one name, an unnamed empty container, and an array
  // without elements next to one with a single element.
  const std::vector<Bytes> streams = {
      Cat({Item('B', "", {5}), kEnd}),
      Cat({Item('Z', "zz", {1, 2, 3}), kEnd}),
      Cat({Item('*', "q", {'Q', 1, 2, 3, 4, 5, 6, 7, 8}), kEnd}),
      Cat({Item('I', "dup", I32(1)), Item('I', "dup", I32(2)), kEnd}),
      Cat({Item('@', "", kEnd), kEnd}),
      Cat({Item('*', "", {'1'}), Item('*', "", {'2', 1, 0}), kEnd}),
  };
  for (const Bytes& s : streams) EXPECT_EQ(Load(s)->SaveToBytes(), s);

  IZQDataPtr data = Load(streams[0]);
  // The byte 5 reads as true, yet the loop above has shown that it is saved as 5 and not turned
  // into the 255 that AddBoolean stores.
  EXPECT_TRUE(data->ReadBoolean(0));
  data = Load(streams[1]);
  EXPECT_EQ(data->GetDataType(0), dtUnknown);
  // The item letter is a known one, but the unknown element letter makes the whole item unknown to
  // the caller.
  EXPECT_EQ(Load(streams[2])->GetDataType(0), dtUnknown);
  data = Load(streams[3]);
  // Duplicates from a stream stay separate items. Reading by position reaches both, where a
  // look-up by name can give just one index.
  EXPECT_EQ(data->ReadIntegers(), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(Load(streams[4])->ReadZQData(0)->GetCount(), 0);
}

TEST(ZQDataStream, RawDataCarriesAnEmptyEmbeddedList) {
  IZQDataPtr data = CreateZQData();
  // The writer puts a zero, the empty embedded list, before the three bytes, so the value is 4
  // bytes long.
  data->AddRawData("abc", 3);
  EXPECT_EQ(data->SaveToBytes(), Cat({Item('X', "", {0, 'a', 'b', 'c'}), kEnd}));
  // The value is a 12-byte list followed by one byte of data. The reader has to walk the list to
  // find where the data starts.
  IZQDataPtr loaded = Load(Cat({Item('X', "", Cat({Item('I', "n", I32(1)), kEnd, {'z'}})), kEnd}));
  EXPECT_EQ(loaded->ReadRawData(0), (Bytes{'z'})) << "an embedded list is skipped";
}

TEST(ZQDataStream, ExactNamesFromAStreamWinOverCaseInsensitiveOnes) {
  IZQDataPtr data = Load(Cat({Item('I', "abc", I32(1)), Item('I', "ABC", I32(2)), kEnd}));
  // "abc" at index 0 also matches when case is ignored, so a look-up that took the first loose
  // match would answer 1 here.
  EXPECT_EQ(data->ReadInteger("ABC", 0), 2);
  EXPECT_EQ(data->ReadInteger("abc", 0), 1);
  // Neither name matches exactly, so the case-insensitive search decides and the earlier item
  // wins.
  EXPECT_EQ(data->ReadInteger("Abc", 0), 1);
}

// Empty values have no memory behind them; every writer still writes them.
TEST(ZQDataStream, EmptyValuesRoundTripThroughEveryWriter) {
  // Empty raw data still has a value of one byte, the terminator of its embedded list, while the
  // empty string and text have a declared length of 0.
  const Bytes golden = Cat({Item('X', "blk", {0}), Item('S', "s", {}), Item('W', "t", {}), kEnd});
  IZQDataPtr data = Load(golden);
  EXPECT_EQ(data->SaveToBytes(), golden);
  const std::string text = data->SaveToString();
  EXPECT_EQ(Bytes(text.begin(), text.end()), golden);
  TZQByteStream stream;
  data->SaveToStream(stream);
  EXPECT_EQ(stream.Bytes(), golden);
}

TEST(ZQDataStream, EveryTruncationFailsCleanly) {
  for (const Bytes& golden : {kExample, kNested}) {
    // Stops before the full length: kExample gives the cuts of 0 to 19 bytes. The whole stream is
    // loaded after the loop, as proof that the cutting alone causes the refusals.
    for (size_t n = 0; n < golden.size(); ++n) {
      IZQDataPtr data = CreateZQData();
      data->WriteInteger("old", 1);
      const Bytes cut(golden.begin(), golden.begin() + static_cast<std::ptrdiff_t>(n));
      EXPECT_EQ(LoadError(data, cut), "TZQData.LoadFromStream: Invalid stream format") << n;
      EXPECT_EQ(data->GetCount(), 0) << n;
      // The measuring reader is a separate way through the bytes and must refuse the same cuts as
      // the loading one.
      TZQByteStream stream(cut);
      EXPECT_THROW(TZQData::TestLoadFromStreamAndGetSize(stream), EZQDataException) << n;
    }
    EXPECT_EQ(Load(golden)->SaveToBytes(), golden);
  }
}

// Buffers are read in place, other streams field by field: both readers give
// the same items, or the same refusal, for whole and cut streams alike.
TEST(ZQDataStream, TheInPlaceAndTheStreamReadersAgree) {
  IZQDataPtr tree = CreateZQData();
  const int16_t i16[] = {-300, 7};
  const TVarRec args[] = {TVarRec::Integer(5)};
  tree->WriteText("w", u"\u00e9t\u00e9");
  tree->WriteInt16Array("a16", i16);
  tree->WriteVarArray("va", args);
  tree->WriteRawData("x", "raw", 3);
  tree->WriteZQData("sub")->AddZQData()->WriteString("deep", "er");
  // Item 0 is the text "w". It turns into an item with the foreign letter Z, so both readers also
  // meet a type they do not know.
  tree->GetValue(0)->SetUnknown('Z', "foreign");
  std::vector<Bytes> wholes = {kExample, kNested, tree->SaveToBytes(),
                               Cat({Item('X', "", Cat({Item('I', "n", I32(1)), kEnd, {'z'}})), kEnd}),
                               Cat({Item('*', "q", {'Q', 1, 2}), Item('I', "dup", I32(1)), kEnd})};
  // Holds each prefix of each whole stream, from no bytes up to and including the full length;
  // kExample alone gives 21 streams.
  std::vector<Bytes> streams;
  for (const Bytes& whole : wholes)
    for (size_t n = 0; n <= whole.size(); ++n) streams.emplace_back(whole.begin(), whole.begin() + n);
  // Folds a load into one comparable string: the saved bytes on success, otherwise the error text
  // and the number of items left. Two readers thus agree only if they also refuse with the same
  // message and leave the same count.
  const auto outcome = [](const std::function<void(IZQDataPtr&)>& load) {
    IZQDataPtr data = CreateZQData();
    try {
      load(data);
    } catch (const EZQDataException& e) {
      return std::string("refused: ") + e.what() + " count " + std::to_string(data->GetCount());
    }
    const Bytes saved = data->SaveToBytes();
    return std::string(saved.begin(), saved.end());
  };
  for (const Bytes& bytes : streams) {
    TZQByteStream stream(bytes);
    EXPECT_EQ(outcome([&](IZQDataPtr& d) { d->LoadFromBytes(bytes); }),
              outcome([&](IZQDataPtr& d) { d->LoadFromStream(stream); }))
        << bytes.size() << " bytes";
  }
}

// Byte strings are written through a staging buffer, streams field by field;
// nested lengths are patched wherever their bytes are by then.
TEST(ZQDataStream, SavingToBytesOrStringOrStreamGivesTheSameBytes) {
  const std::vector<std::function<void(IZQDataPtr&)>> trees = {
      [](IZQDataPtr& d) {
        IZQDataPtr sub = d->WriteZQData("sub");
        // Each unnamed integer takes 6 + 4 = 10 bytes, so the nested list comes to 30001 bytes
        // with its terminator. The item written after it shows that output goes on at the right
        // place once the nested length is known.
        for (int i = 0; i < 3000; ++i) sub->AddInteger(i);
        d->WriteInteger("after", 1);
      },
      [](IZQDataPtr& d) {
        d->WriteString("mid", std::string(2000, 'm'));
        d->WriteZQData("sub")->WriteString("big", std::string(5000, 'b'));
        // The temporary string ends with this statement while saving comes later, so the test
        // relies on the container having its own copy of the 70000 bytes.
        d->WriteRawData("raw", std::string(70000, 'r').data(), 70000);
      },
      [](IZQDataPtr& d) {
        for (int i = 0; i < 300; ++i)
          d->AddZQData()->WriteString("s", std::string(static_cast<size_t>(i), 'x'));
        // One packed container among unpacked siblings: its kept bytes have to fit into the output
        // of the tree around it.
        d->ReadZQData(5)->Pack();
      },
  };
  for (size_t t = 0; t < trees.size(); ++t) {
    IZQDataPtr data = CreateZQData();
    trees[t](data);
    TZQByteStream stream;
    data->SaveToStream(stream);
    const std::string text = data->SaveToString();
    EXPECT_EQ(data->SaveToBytes(), stream.Bytes()) << t;
    EXPECT_EQ(Bytes(text.begin(), text.end()), stream.Bytes()) << t;
    // GetStreamSize works the length out separately from the writers, so it is held against the
    // bytes really written.
    EXPECT_EQ(static_cast<int32_t>(stream.Bytes().size()), data->GetStreamSize()) << t;
    EXPECT_EQ(Load(stream.Bytes())->SaveToBytes(), stream.Bytes()) << t;
  }
}

TEST(ZQDataStream, ATreeOfEveryTypeRoundTrips) {
  IZQDataPtr data = CreateZQData();
  const int8_t i8[] = {-1, 2};
  const int16_t i16[] = {-300, 7};
  const int32_t five = 5;
  const std::string text = "ab";
  const TVarRec args[] = {TVarRec::Integer(five), TVarRec::AnsiString(text)};
  data->WriteBoolean("b", true);
  data->WriteInt8("i8", -8);
  data->WriteInt16("i16", -16);
  data->WriteInteger("i", -32);
  data->WriteInt64("q", -64);
  data->WriteDouble("f", 2.5);
  data->WriteDateTime("d", 45000.25);
  data->WriteUTCTime("t", 13000000000000);
  // The length is given because the first byte is a zero; built from the literal alone, the string
  // would be empty.
  data->WriteString("s", std::string("\0\xff", 2));
  data->WriteText("w", u"\u00e9t\u00e9");
  data->WriteGUID("g", TGUID{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}});
  data->WriteInt8Array("a8", i8);
  data->WriteInt16Array("a16", i16);
  data->WriteVarArray("va", args);
  data->WriteRawData("x", "raw", 3);
  IZQDataPtr sub = data->WriteZQData("sub");
  sub->AddInteger(1);
  sub->AddZQData()->WriteString("deep", "er");
  data->AddString("unnamed");
  // Replaces the value of the item added last, the unnamed string, so that no other type is lost
  // from the tree.
  data->GetValue(data->GetCount() - 1)->SetUnknown('Z', "foreign");

  const Bytes bytes = data->SaveToBytes();
  EXPECT_EQ(static_cast<int32_t>(bytes.size()), data->GetStreamSize());
  TZQByteStream stream;
  data->SaveToStream(stream);
  EXPECT_EQ(stream.Bytes(), bytes) << "through a growing stream the same bytes";
  IZQDataPtr loaded = Load(bytes);
  EXPECT_EQ(loaded->SaveToBytes(), bytes);
  EXPECT_EQ(loaded->ReadInt16Array("a16", {}), (TInt16Array{-300, 7}));
  loaded->WriteInt16Array("empty16", TInt16Array{});
  // The default has one element, so an empty result shows that the stored empty array was found
  // and the default was not used.
  EXPECT_TRUE(loaded->ReadInt16Array("empty16", {-1}).empty());
  EXPECT_EQ(loaded->ReadText("w", u""), u"\u00e9t\u00e9");
  EXPECT_EQ(loaded->ReadZQData("sub")->ReadZQData(1)->ReadString("deep", ""), "er");
  EXPECT_EQ(loaded->ReadVarArray("va")[1].AsString(), "ab");
}

TEST(ZQDataStream, NamesLongerThan255BytesAreRefusedBeforeWriting) {
  IZQDataPtr data = CreateZQData();
  data->WriteInteger("ok", 1);
  // The name length has one byte in the stream, so 256 cannot be expressed. The long name sits in
  // a nested container behind a sound item: a writer that noticed it only on arrival would already
  // have put out the item "ok".
  data->WriteZQData("sub")->WriteInteger(std::string(256, 'n'), 1);
  TZQByteStream stream;
  try {
    data->SaveToStream(stream);
    FAIL();
  } catch (const EZQDataException& e) {
    EXPECT_STREQ(e.what(), "TZQData.SaveToStream: Name too long (256 bytes, at most 255)");
  }
  EXPECT_EQ(stream.Size(), 0);
  EXPECT_THROW(data->SaveToBytes(), EZQDataException);
}

// Reloading a container reuses the nested containers only it held; what
// another holder keeps, or what belongs to another pool, stays untouched.
// Every case must read back what a fresh load of the same bytes gives.
TEST(ZQDataStream, ReloadingOverNestedContainersGivesAFreshLoad) {
  // Makes the bytes of a tree with three levels: a list "Data" of devices, each with a nested
  // "sub". The tag goes into the values, so anything left from an older tree shows up as "old".
  auto tree = [](const std::string& tag, int devices) {
    IZQDataPtr d = CreateZQData();
    d->WriteString("tag", tag);
    IZQDataPtr list = d->WriteZQData("Data");
    for (int i = 0; i < devices; ++i) {
      IZQDataPtr dev = list->AddZQData();
      dev->WriteString("MAC", tag + "-" + std::to_string(i));
      dev->WriteZQData("sub")->WriteInteger("n", i);
    }
    return d->SaveToBytes();
  };
  IZQDataPoolPtr otherPool = CreateZQDataPool(CreateHeap(0), 8);
  struct Case {
    const char* what;
    int before, after;
    // holdOld keeps a second reference to the first old device over the reload. foreignChild first
    // replaces "Data" by a container from otherPool.
    bool holdOld, foreignChild;
  };
  const Case cases[] = {
      {"same shape", 3, 3, false, false},       {"fewer nested", 4, 2, false, false},
      {"more nested", 2, 5, false, false},      {"old child still held", 3, 3, true, false},
      {"foreign old child", 3, 3, false, true}, {"to no nested", 3, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IZQDataPtr data = CreateZQData();
    data->LoadFromBytes(tree("old", c.before));
    IZQDataPtr held;
    if (c.holdOld) held = data->ReadZQData("Data")->ReadZQData(0);
    if (c.foreignChild) {
      IZQDataPtr foreign = CreateZQData(otherPool);
      foreign->WriteInteger("foreign", 1);
      data->WriteZQData("Data", foreign);
    }
    const Bytes next = tree("new", c.after);
    data->LoadFromBytes(next);
    EXPECT_EQ(data->SaveToBytes(), next);
    EXPECT_EQ(data->SaveToBytes(), Load(next)->SaveToBytes());
    IZQDataPtr list = data->ReadZQData("Data");
    // A reload that reused the foreign container would leave one of another pool in the tree. The
    // pools are therefore compared for the list and for each device in it.
    EXPECT_EQ(list->GetPool(), data->GetPool());
    for (int i = 0; i < c.after; ++i) {
      // Without a held container this compares with null and just shows that the device exists.
      // With one, it shows that the container still in use elsewhere was not taken for the new
      // tree.
      EXPECT_NE(list->ReadZQData(i), held);
      EXPECT_EQ(list->ReadZQData(i)->GetPool(), data->GetPool());
    }
    if (held) {
      EXPECT_EQ(held->ReadString("MAC", ""), "old-0") << "a held container keeps its content";
      EXPECT_EQ(held->ReadZQData("sub")->ReadInteger("n", -1), 0);
    }
  }
  otherPool->Shutdown();
}

// A load over a loaded container writes over the old items in place. Over
// every earlier tree, each stream (whole or cut short) must give what a
// fresh container gives: the same bytes or the same refusal, no stale name,
// type or value, and look-ups that answer the new names only.
TEST(ZQDataStream, LoadingOverAnyEarlierTreeGivesAFreshLoad) {
  // Writes the same thirteen items forwards or backwards. Loading one order over the other puts
  // values of another type and size on the same positions, for instance a short text over a
  // boolean.
  const auto everyType = [](bool reversed) {
    IZQDataPtr d = CreateZQData();
    const int16_t i16[] = {-300, 7};
    const TVarRec args[] = {TVarRec::Integer(5)};
    std::vector<std::function<void()>> writes = {
        [&] { d->WriteBoolean("b", true); },
        [&] { d->WriteInt64("q", -64); },
        [&] { d->WriteString("s", "a string longer than any short one"); },
        [&] { d->WriteText("w", u"text longer than the inline room"); },
        [&] { d->WriteString(std::string(60, 'L'), "a name too long to be held inline"); },
        [&] { d->WriteInt16Array("a16", i16); },
        [&] { d->WriteVarArray("va", args); },
        [&] { d->WriteRawData("x", "raw", 3); },
        [&] { d->WriteZQData("sub")->AddZQData()->WriteString("deep", "er"); },
        [&] { d->AddString("unnamed"); },
        [&] { d->AddZQData()->WriteText("t", u"nested text, long enough"); },
        [&] {
          d->WriteGUID("g", TGUID{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}});
        },
        [&] { d->WriteText("short", u"ab"); },
    };
    if (reversed) std::reverse(writes.begin(), writes.end());
    for (const auto& write : writes) write();
    // Picks "short" in the reversed tree and "q" in the other, so the foreign item replaces a text
    // in one and a number in the other.
    d->GetValue(reversed ? 0 : 1)->SetUnknown('Z', "foreign");
    return d->SaveToBytes();
  };
  // Gives names that differ between trees by their prefix alone. Going from 20 to 14 items and
  // back covers both a shrinking and a growing list.
  const auto named = [](int n, const std::string& prefix) {
    IZQDataPtr d = CreateZQData();
    for (int i = 0; i < n; ++i) d->WriteString(prefix + std::to_string(i), std::string(20 + i, 'v'));
    return d->SaveToBytes();
  };
  const std::vector<Bytes> trees = {everyType(false), everyType(true), named(20, "Old"),
                                    named(14, "New"), kNested,         kExample};
  // Adds the answers of the name look-up to the saved bytes. After the "New" tree the string ends
  // in "Old0=-1 NEW3=3": the old name is gone, and the new one is found although its case differs.
  const auto outcome = [](IZQDataPtr& data, const Bytes& bytes) {
    try {
      data->LoadFromBytes(bytes);
    } catch (const EZQDataException& e) {
      return std::string("refused: ") + e.what() + " count " + std::to_string(data->GetCount());
    }
    const Bytes saved = data->SaveToBytes();
    std::string answer(saved.begin(), saved.end());
    for (int32_t i = 0; i < data->GetCount(); ++i) {
      const std::string name = data->GetName(i);
      // The index is compared with that of the fresh container and not with i, since the empty
      // name finds the first unnamed item whatever the position.
      answer += " " + name + "=" + std::to_string(data->IndexOf(name));
    }
    return answer + " Old0=" + std::to_string(data->IndexOf("Old0")) +
           " NEW3=" + std::to_string(data->IndexOf("NEW3"));
  };
  for (const Bytes& before : trees) {
    for (const Bytes& whole : trees) {
      for (size_t n = 0; n <= whole.size(); ++n) {
        const Bytes bytes(whole.begin(), whole.begin() + n);
        IZQDataPtr fresh = CreateZQData();
        IZQDataPtr loaded = Load(before);
        // Without these look-ups an index left over from the earlier tree could not show, as there
        // might be none to go stale.
        for (int32_t i = 0; i < loaded->GetCount(); ++i) loaded->IndexOf(loaded->GetName(i));  // index built
        const std::string expected = outcome(fresh, bytes);
        ASSERT_EQ(outcome(loaded, bytes), expected) << n << " of " << whole.size() << " bytes";
        if (n == whole.size()) {
          // Loads the earlier tree over both containers, which by now have different histories, so
          // the way back is checked as well.
          EXPECT_EQ(outcome(loaded, before), outcome(fresh, before)) << "and back";
        }
      }
    }
  }
}

// Each level wraps the list so far in an unnamed container and a terminator, which adds 7 bytes:
// no levels give 1 byte, two give 15. The outermost list is not counted in levels.
Bytes NestedChain(int levels) {
  Bytes inner = kEnd;
  for (int i = 0; i < levels; ++i) inner = Cat({Item('@', "", inner), kEnd});
  return inner;
}

TEST(ZQDataStream, NestingIsBounded) {
  const Bytes deepest = NestedChain(kZQDataMaxDepth);
  EXPECT_EQ(Load(deepest)->SaveToBytes(), deepest);
  const Bytes tooDeep = NestedChain(kZQDataMaxDepth + 1);
  IZQDataPtr data = CreateZQData();
  EXPECT_EQ(LoadError(data, tooDeep), "TZQData.LoadFromStream: Invalid stream format");
  EXPECT_EQ(data->GetCount(), 0);
  TZQByteStream stream(tooDeep);
  try {
    TZQData::TestLoadFromStreamAndGetSize(stream);
    FAIL();
  } catch (const EZQDataException& e) {
    // The text names the method that refused, so it differs from the one LoadFromBytes gives for
    // the same bytes.
    EXPECT_STREQ(e.what(), "TZQData.TestLoadFromStreamAndGetSize: Invalid stream format");
  }
  TZQByteStream ok(deepest);
  EXPECT_EQ(TZQData::TestLoadFromStreamAndGetSize(ok), static_cast<int32_t>(deepest.size()));
  // Lists embedded in raw data count as levels too.
  const Bytes inRaw = Cat({Item('X', "", NestedChain(kZQDataMaxDepth)), kEnd});
  // The chain loads on its own, as shown above. Inside raw data its outermost list already stands
  // one level down, which takes the innermost one past the limit.
  EXPECT_THROW(Load(inRaw), EZQDataException);
}

#if defined(__SANITIZE_ADDRESS__)
// The highest count of heap bytes that the measuring thread held at once,
// from the sanitizer's allocation hooks.
thread_local bool tMeasuring = false;
// Bytes allocated minus bytes freed since the measurement began. Freeing a block that is older
// than that lowers it too.
thread_local int64_t tHeld = 0;
thread_local int64_t tPeak = 0;
// Runs for allocations of all threads once installed. The thread-local flag leaves out those that
// are not being measured.
void OnMalloc(const volatile void*, size_t size) {
  if (!tMeasuring) return;
  tHeld += static_cast<int64_t>(size);
  tPeak = std::max(tPeak, tHeld);
}
void OnFree(const volatile void* p) {
  if (tMeasuring) tHeld -= static_cast<int64_t>(__sanitizer_get_allocated_size(p));
}
// The hooks are installed once per process by the static and stay in place; tMeasuring switches
// the counting on and off. The function passed in has to return normally, since an exception would
// skip the line that ends the counting.
int64_t PeakHeapBytes(const std::function<void()>& f) {
  static const int installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
  EXPECT_NE(installed, 0);
  tHeld = tPeak = 0;
  tMeasuring = true;
  f();
  tMeasuring = false;
  return tPeak;
}
#endif

TEST(ZQDataStream, CountHintsOfNestedListsShareTheInput) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "counts heap bytes through the sanitizer's allocation hooks";
#else
  // Nested containers that claim no bytes, deeper than allowed, each
  // followed by the same 16 KiB of six-byte items: every level's item count
  // would see all of them.
  Bytes crafted;
  const auto add = [&crafted](const Bytes& b) { crafted.insert(crafted.end(), b.begin(), b.end()); };
  // One container more than the depth limit, each a bare six-byte header that declares a length of
  // 0 and so has no room even for its own terminator.
  for (int32_t i = 0; i <= kZQDataMaxDepth; ++i) add(Item('@', "", 0, {}));
  while (crafted.size() < 16384 - 7) add(Item('x', "", {}));
  add(kEnd);
  IZQDataPtr data = CreateZQData();
  const int64_t peak = PeakHeapBytes(
      [&] { EXPECT_EQ(LoadError(data, crafted), "TZQData.LoadFromStream: Invalid stream format"); });
  EXPECT_EQ(data->GetCount(), 0);
  // One list of input items at most, never one per level.
  EXPECT_LT(peak, int64_t{2} << 20) << "heap bytes held at once for " << crafted.size() << " input bytes";

  // Sound trees of the same size load with the same bytes.
  Bytes wide;
  for (int i = 0; i < 2000; ++i) {
    const Bytes item = Item('x', "", {});
    wide.insert(wide.end(), item.begin(), item.end());
  }
  // Puts 2000 items into a nested list and 2000 more at the top, beside a chain of 8 levels, so
  // large counts and nesting also occur together in input that must load.
  const Bytes sound = Cat({Item('@', "a", Cat({wide, kEnd})), Item('@', "b", NestedChain(8)), wide, kEnd});
  EXPECT_EQ(Load(sound)->SaveToBytes(), sound);
#endif
}

// --- packing ---

TEST(ZQDataPacking, TheFilterKeepsChosenContainersPacked) {
  const Bytes cfg = Cat({Item('@', "a", Cat({Item('I', "n", I32(1)), kEnd})), kEnd});
  const Bytes tree = Cat({Item('@', "Cfg", cfg), Item('@', "Other", cfg), kEnd});
  auto packed = [](const IZQDataPtr& d) { return static_cast<TZQData*>(d.get())->IsPacked(); };

  TZQByteStream stream(tree);
  IZQDataPtr all = LoadZQDataFromStream(stream, nullptr, true, {});
  EXPECT_TRUE(packed(all)) << "an empty filter keeps the whole container";
  EXPECT_EQ(stream.Position(), static_cast<int32_t>(tree.size()));

  stream.SetPosition(0);
  // A filter entry stands for one level, and "?" fits any name there. The top is unpacked to reach
  // its children, which then stay packed.
  IZQDataPtr top = LoadZQDataFromStream(stream, nullptr, true, {"?"});
  EXPECT_FALSE(packed(top));
  EXPECT_TRUE(packed(top->ReadZQData("Cfg")));
  EXPECT_TRUE(packed(top->ReadZQData("Other")));

  stream.SetPosition(0);
  // The path now goes one level deeper and only through "Cfg", so the children of "Cfg" stay
  // packed. "Other" is not on the path and is unpacked down to its own "a".
  IZQDataPtr two = LoadZQDataFromStream(stream, nullptr, true, {"Cfg", "?"});
  EXPECT_FALSE(packed(two->ReadZQData("Cfg")));
  EXPECT_TRUE(packed(two->ReadZQData("Cfg")->ReadZQData("a")));
  EXPECT_FALSE(packed(two->ReadZQData("Other")));
  EXPECT_FALSE(packed(two->ReadZQData("Other")->ReadZQData("a")));

  EXPECT_EQ(two->SaveToBytes(), tree);
  // Saving has to come before GetCount, which unpacks the container; afterwards the bytes would be
  // written from items again.
  EXPECT_EQ(all->SaveToBytes(), tree) << "kept bytes are written as they are";
  EXPECT_EQ(all->GetCount(), 2);
  EXPECT_FALSE(packed(all));
}

TEST(ZQDataPacking, PackingAnEmptyContainerKeepsOneZeroByte) {
  IZQDataPtr data = CreateZQData();
  data->Pack();
  auto* raw = static_cast<TZQData*>(data.get());
  EXPECT_TRUE(raw->IsPacked());
  // The size is that of the kept bytes, here the lone terminator. Asking for it does not unpack;
  // GetCount below does.
  EXPECT_EQ(data->GetStreamSize(), 1);
  EXPECT_EQ(data->SaveToBytes(), kEnd);
  EXPECT_EQ(data->GetCount(), 0);
  EXPECT_FALSE(raw->IsPacked());

  data->LoadFromBytes(kExample);
  data->Pack();
  EXPECT_EQ(data->GetStreamSize(), 20);
  EXPECT_EQ(data->ReadString(1), "xy");
}

TEST(ZQDataPacking, ThreadsReadingOnePackedContainerAllSeeItsItems) {
  IZQDataPtr source = CreateZQData();
  for (int i = 0; i < 200; ++i) source->WriteInteger("n" + std::to_string(i), i);
  for (int round = 0; round < 20; ++round) {
    IZQDataPtr data = CreateZQData();
    data->Assign(source);
    // Packing anew in each round makes the eight threads meet at the first read, the one that has
    // to unpack.
    data->Pack();
    std::vector<std::thread> threads;
    // Each thread writes its own slot, and the slots are read after the joins, so the results need
    // no lock. A thread that sees the full list gets 199 + 200 = 399; one that missed the item
    // would add -1 instead.
    std::vector<int32_t> seen(8);
    for (size_t t = 0; t < seen.size(); ++t)
      threads.emplace_back([&, t] { seen[t] = data->ReadInteger("n199", -1) + data->GetCount(); });
    for (auto& t : threads) t.join();
    for (int32_t v : seen) EXPECT_EQ(v, 399);
  }
}

TEST(ZQDataPacking, AFailedUnpackRaisesAndKeepsTheBytes) {
  // Sound structure, but an integer of two bytes.
  const Bytes bad = Cat({Item('I', "a", {1, 0}), kEnd});
  TZQByteStream stream(bad);
  // Loading as packed accepts these bytes, because the wrong length of the integer is noticed only
  // when the items are built.
  IZQDataPtr data = LoadZQDataFromStream(stream, nullptr, true, {});
  EXPECT_THROW(data->GetCount(), EZQDataException);
  EXPECT_TRUE(static_cast<TZQData*>(data.get())->IsPacked());
  // The failure is not remembered as an empty list: the container is still packed, so a second
  // access tries again and raises again.
  EXPECT_THROW(data->ReadInteger("a", 0), EZQDataException);
  EXPECT_EQ(data->SaveToBytes(), bad);
  // Clear drops the packed bytes without unpacking them, which makes the container usable again.
  data->Clear();
  EXPECT_EQ(data->GetCount(), 0);
}

}  // namespace
}  // namespace duzudora
