// Look-ups by name in containers large enough to be indexed, after every
// kind of change, against a plain linear first-match search over the names.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "duzudora/core/zq_data.h"
#include "tests/support/byte_builders.h"

namespace duzudora {
namespace {

using duztest::Bytes;
using duztest::Cat;
using duztest::I32;

// Changes ASCII letters alone: 'b' (98) becomes 'B' (66). Bytes above 127 stay as they are, and so
// do pairs such as ` (0x60) and @ (0x40), which differ only in bit 0x20 but are not letters.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Same length, bytes equal up to the first zero byte.
bool SameName(const std::string& a, const std::string& b, bool ignoreCase) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char x = ignoreCase ? Upper(a[i]) : a[i], y = ignoreCase ? Upper(b[i]) : b[i];
    if (x != y) return false;
    // Both bytes are zero here, so the rest is ignored: "a\0b" and "A\0c" match when case is
    // ignored. Sizes were compared first, so "a" and "a\0" do not match.
    if (x == 0) return true;
  }
  return true;
}

// The reference: the first exact match, else the first case-insensitive one
// for names of at most 256 bytes.
int32_t LinearIndexOf(const std::vector<std::string>& names, const std::string& name) {
  // The exact search covers the whole list before case is ignored, so a later exact match beats an
  // earlier inexact one. With "KEY" at 0 and "key" at 1, "key" gives 1 and "kEy" gives 0.
  for (size_t i = 0; i < names.size(); ++i)
    if (SameName(names[i], name, false)) return static_cast<int32_t>(i);
  // Beyond this length only an exact match counts: an item named with 300 N bytes is found by that
  // name, while 300 n bytes give -1.
  if (name.size() > 256) return -1;
  for (size_t i = 0; i < names.size(); ++i)
    if (SameName(names[i], name, true)) return static_cast<int32_t>(i);
  return -1;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}
std::string UpperAll(std::string s) {
  for (char& c : s) c = Upper(c);
  return s;
}

// Lays out one item as type byte, name length, name, data size 4 and value. The length is a single
// byte, so a name can have at most 255 bytes, the size of kLongName.
Bytes IntegerItem(const std::string& name, int32_t value) {
  Bytes b = {'I', static_cast<uint8_t>(name.size())};
  b.insert(b.end(), name.begin(), name.end());
  return Cat({b, I32(4), I32(value)});
}

const std::string kLongName(255, 'q');

// A stream the writers cannot make: names repeated exactly and in other
// cases, names that differ only after a zero byte, unnamed items.
Bytes AwkwardStream() {
  std::vector<Bytes> items;
  const std::string names[] = {"Key",
                               "KEY",
                               "key",
                               "Key",
                               std::string("a\0b", 3),
                               std::string("A\0c", 3),
                               std::string("a\0", 2),
                               "",
                               "",
                               kLongName,
                               UpperAll(kLongName),
                               "Zeta"};
  // Values number the items in stream order. The 12 names above and 30 Fill items make 42; i % 20
  // repeats Fill0 to Fill9, so a look-up must return the earlier of two equal names.
  int32_t v = 0;
  for (const std::string& n : names) items.push_back(IntegerItem(n, v++));
  for (int i = 0; i < 30; ++i) items.push_back(IntegerItem("Fill" + std::to_string(i % 20), v++));
  Bytes stream;
  for (const Bytes& item : items) stream.insert(stream.end(), item.begin(), item.end());
  stream.push_back(0);
  return stream;
}

IZQDataPtr Loaded() {
  IZQDataPtr data = CreateZQData();
  data->LoadFromBytes(AwkwardStream());
  return data;
}

// The names come from the container itself, so this checks that IndexOf agrees with GetNames, not
// that a change had the intended effect. A failing ASSERT_EQ leaves only this helper; the calling
// test goes on.
void ExpectLinearAnswers(const IZQDataPtr& data, const std::string& step) {
  const std::vector<std::string> names = data->GetNames();
  std::vector<std::string> probes = {"",
                                     "Missing",
                                     "KEY",
                                     "kEy",
                                     "zeta",
                                     "ZETA",
                                     "a",
                                     std::string("a\0z", 3),
                                     std::string("A\0", 2),
                                     std::string(300, 'n'),
                                     std::string(300, 'N'),
                                     "fill3",
                                     "FILL19",
                                     "Item0",
                                     "ITEM45"};
  // Each stored name is tried as it is, in lower case, in upper case, and one byte longer, which
  // would expose a look-up that compares only a prefix.
  for (const std::string& n : names) {
    probes.push_back(n);
    probes.push_back(Lower(n));
    probes.push_back(UpperAll(n));
    probes.push_back(n + "x");
  }
  for (const std::string& probe : probes)
    ASSERT_EQ(data->IndexOf(probe), LinearIndexOf(names, probe))
        << step << ": \"" << probe << "\" (" << probe.size() << " bytes) among " << names.size();
}

struct Scenario {
  const char* name;
  // Steps take the pointer by reference, so a step may put another container in its place, as the
  // extract scenario does.
  std::vector<std::function<void(IZQDataPtr&)>> steps;
};

TEST(ZQDataNameIndex, LookUpsMatchTheLinearSearchAfterEveryChange) {
  // Each scenario begins with an empty container, and each step acts on what the earlier ones
  // left. The delete scenario ends with 5 items, so look-ups are also checked as a large container
  // becomes small.
  const Scenario scenarios[] = {
      {"add",
       {[](IZQDataPtr& d) {
          for (int i = 0; i < 40; ++i) d->WriteInteger("Item" + std::to_string(i), i);
        },
        [](IZQDataPtr& d) {
          d->AddInteger(1);
          d->AddString("x");
          d->WriteInteger("ITEM3", 7);  // overwrites Item3 in place
          d->WriteString(std::string(300, 'N'), "long");
        },
        [](IZQDataPtr& d) { d->ReadZQData("NewChild"); }}},
      {"load", {[](IZQDataPtr& d) { d->LoadFromBytes(AwkwardStream()); }}},
      {"delete",
       {[](IZQDataPtr& d) { d->LoadFromBytes(AwkwardStream()); }, [](IZQDataPtr& d) { d->Delete(0); },
        [](IZQDataPtr& d) { d->Delete(d->GetCount() - 1); }, [](IZQDataPtr& d) { d->Delete(3); },
        [](IZQDataPtr& d) { d->Remove("KEY"); }, [](IZQDataPtr& d) { d->Remove("a"); },
        [](IZQDataPtr& d) {
          while (d->GetCount() > 5) d->Delete(d->GetCount() / 2);
        }}},
      {"rename",
       {[](IZQDataPtr& d) { d->LoadFromBytes(AwkwardStream()); },
        [](IZQDataPtr& d) { d->Rename(0, "Renamed"); },
        [](IZQDataPtr& d) { d->Rename("zeta", "key"); },  // replaces the first "key" match, deleting it
        [](IZQDataPtr& d) { d->Rename(7, ""); }, [](IZQDataPtr& d) { d->Rename("Fill2", "FILL2b"); }}},
      {"sort",
       {[](IZQDataPtr& d) { d->LoadFromBytes(AwkwardStream()); }, [](IZQDataPtr& d) { d->Sort(); },
        [](IZQDataPtr& d) { d->WriteInteger("aaa", 1); }}},
      {"assign",
       {[](IZQDataPtr& d) {
          for (int i = 0; i < 20; ++i) d->WriteInteger("Old" + std::to_string(i), i);
        },
        [](IZQDataPtr& d) { d->Assign(Loaded()); }}},
      {"append",
       {[](IZQDataPtr& d) { d->LoadFromBytes(AwkwardStream()); },
        [](IZQDataPtr& d) { d->AppendDataFrom(Loaded()); }, [](IZQDataPtr& d) { d->AppendDataFrom(d); }}},
      {"extract",
       {[](IZQDataPtr& d) {
          d = Loaded()->ExtractData(std::vector<std::string>{"KEY", "key", "Zeta", "Fill1", "FILL3", "fill5",
                                                             "Fill7", "Fill9", "Fill11", "Fill13", "Fill15",
                                                             "Fill17", "Fill19", "Fill0", "absent", "a"});
        },
        [](IZQDataPtr& d) { d->Delete(1); }}},
      {"pack and clear",
       {[](IZQDataPtr& d) { d->LoadFromBytes(AwkwardStream()); }, [](IZQDataPtr& d) { d->Pack(); },
        [](IZQDataPtr& d) { d->Clear(); },
        [](IZQDataPtr& d) {
          // Refills the container after Clear, so look-ups must answer from these 13 names alone.
          for (int i = 0; i < 13; ++i) d->WriteInteger("N" + std::to_string(i), i);
        }}},
  };
  for (const Scenario& scenario : scenarios) {
    IZQDataPtr data = CreateZQData();
    for (size_t i = 0; i < scenario.steps.size(); ++i) {
      scenario.steps[i](data);
      // Checking after every step means look-ups have already run before the next change, so
      // whatever they rely on has to follow that change.
      ExpectLinearAnswers(data, std::string(scenario.name) + " step " + std::to_string(i));
    }
  }
}

// Names of every length around the word sizes the look-up reads them in
// (8 and 16 bytes), held inline, in a string or from a stream, repeated in
// other cases and with zero bytes anywhere.
TEST(ZQDataNameIndex, NamesOfEveryShortLengthMatchTheLinearSearch) {
  const std::string letters = "aBcDeFgHiJkLmNoPqRsTuV";
  std::vector<Bytes> items;
  int32_t v = 0;
  for (size_t length = 1; length <= 20; ++length) {
    const std::string name = letters.substr(0, length);
    std::string zeroAt = name;
    zeroAt[(length * 7) % length] = 0;
    // Six variants for each of 20 lengths make 120 items. The unchanged name comes twice, and the
    // second copy must not be the one returned.
    for (const std::string& n : {name, UpperAll(name), zeroAt, UpperAll(zeroAt), name, Lower(zeroAt)})
      items.push_back(IntegerItem(n, v++));
  }
  // Bytes that differ from a letter's other case only in its case bit, but
  // are no letters: each first, so that a wrong match would be found first.
  for (const std::string n : {"X`Y", "x@y", "{Q", "[q", "`Q", "@q", "~Q", "^q", "ITEMNAME{", "ItemName[",
                              "ITEMNAME`", "ItemName@", "LONG`NAME{12}~", "Long@Name[12]^",
                              "\xc1"
                              "BC",
                              "\xe1"
                              "bc",
                              "\xc1"
                              "BCDEFGHIJK",
                              "\xe1"
                              "bcdefghijk"})
    items.push_back(IntegerItem(n, v++));
  Bytes stream;
  for (const Bytes& item : items) stream.insert(stream.end(), item.begin(), item.end());
  stream.push_back(0);
  IZQDataPtr loaded = CreateZQData();
  loaded->LoadFromBytes(stream);
  ExpectLinearAnswers(loaded, "loaded");
  // Loaded over longer inline names: the bytes past each new name are stale.
  Bytes longNames;
  // Adds one 44-byte name for each item of stream, so the second load meets a longer old name at
  // every position.
  for (size_t i = 0; i < items.size(); ++i) {
    const Bytes item = IntegerItem(letters + letters, 0);
    longNames.insert(longNames.end(), item.begin(), item.end());
  }
  longNames.push_back(0);
  IZQDataPtr reloaded = CreateZQData();
  reloaded->LoadFromBytes(longNames);
  reloaded->LoadFromBytes(stream);
  ExpectLinearAnswers(reloaded, "loaded over longer names");
  // Too few items to be indexed: the linear search alone.
  for (size_t start = 0; start < items.size(); start += 9) {
    Bytes few;
    // Takes every ninth item, at most 11 of them: start, start + 9, up to start + 90. With 138
    // items the last start is 135, which yields a single item, and the deletion below then leaves
    // an empty container.
    for (size_t i = start; i < items.size() && i < start + 9 * 11; i += 9)
      few.insert(few.end(), items[i].begin(), items[i].end());
    few.push_back(0);
    IZQDataPtr small = CreateZQData();
    small->LoadFromBytes(few);
    ExpectLinearAnswers(small, "few items from " + std::to_string(start));
    small->Delete(small->GetCount() - 1);
    ExpectLinearAnswers(small, "one fewer from " + std::to_string(start));
  }

  // Written: the names held inline, the longer ones in a string; renamed
  // ones in a string whatever their length.
  IZQDataPtr written = CreateZQData();
  const std::string longer = letters + letters + letters;
  for (size_t length = 1; length <= 50; ++length) written->WriteInteger(longer.substr(0, length), 1);
  // Item i has a name of i + 1 bytes, so short and long names are both renamed. "a" becomes "ar",
  // as long as its neighbour "aB" but different from it.
  for (int32_t i = 0; i < written->GetCount(); i += 3) written->Rename(i, Lower(written->GetName(i)) + "r");
  ExpectLinearAnswers(written, "written and renamed");
}

// Deleting and renaming many indexed items in turn keeps every answer.
TEST(ZQDataNameIndex, LongRunsOfChangesKeepTheAnswers) {
  IZQDataPtr data = CreateZQData();
  // Gives 600 different names: Name0 to Name499, then Name0x to Name99x.
  for (int i = 0; i < 600; ++i)
    data->WriteInteger("Name" + std::to_string(i % 500) + (i >= 500 ? "x" : ""), i);
  uint32_t seed = 12345;
  for (int round = 0; round < 400; ++round) {
    // The fixed start value makes every run identical, and unsigned arithmetic wraps at 32 bits by
    // definition.
    seed = seed * 1103515245 + 12345;
    const int32_t count = data->GetCount();
    // The lowest bits of such a generator repeat after a few steps, so 8 are shifted out. The
    // divisor stays above zero, since 400 rounds losing at most one item each cannot use up 600.
    const int32_t at = static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(count));
    switch (round % 3) {
      case 0:
        data->Delete(at);
        break;
      case 1:
        // Renames by name and not by position, so the item to change is itself found through a
        // look-up. The new name can match another item in a different case, such as NAME12 and
        // Name12.
        data->Rename(data->GetName(at), "NAME" + std::to_string(seed % 700));
        break;
      default:
        data->WriteInteger("name" + std::to_string(seed % 900), round);
        break;
    }
    const std::vector<std::string> names = data->GetNames();
    // seed has not changed since the switch, so the first two probes include the name that a
    // rename or write has just used in this round.
    for (const std::string& probe : {"NAME" + std::to_string(seed % 700), "name" + std::to_string(seed % 900),
                                     "Name" + std::to_string(seed % 500), std::string("nope")})
      ASSERT_EQ(data->IndexOf(probe), LinearIndexOf(names, probe)) << "round " << round << ": " << probe;
  }
}

}  // namespace
}  // namespace duzudora
