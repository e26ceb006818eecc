// The universal synchroniser and the synchronised objects over it: values,
// bound values, packed groups, change events and persistence.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "duzudora/core/zq_classes.h"
#include "duzudora/core/zq_data.h"
#include "duzudora/core/zq_sync_objs.h"
#include "tests/support/step_thread.h"

namespace duzudora {
namespace {

using ST = TZQSynchronType;

// ---- values ---------------------------------------------------------------------------

struct TRecorder {
  // Raw pointers, kept just to compare identity; recording a sender does not keep it alive.
  std::vector<const IZQSynchronizedObject*> senders;
  // Runs inside the notification, so it sees the locks as they are at the moment the handler is
  // called.
  std::function<void()> probe;
  void OnChange(const IZQSynchronizedObjectPtr& aSender) {
    senders.push_back(aSender.get());
    if (probe) probe();
  }
  // The handler is bound to this recorder's address, so the recorder has to stay in place while an
  // object may still call it.
  TZQOnSyncObjectChange Handler() { return BindMethod<&TRecorder::OnChange>(this); }
};

// Converting to the base first makes the address comparable with the pointers in
// TRecorder::senders, which are taken from the same base type.
const IZQSynchronizedObject* AsObject(const std::shared_ptr<IZQSynchronizedObject>& p) { return p.get(); }

TEST(SynchronizedValues, EqualValueIsSilentAndAChangeFiresOnceAfterTheLockIsFree) {
  auto lock = TZQNonRecursiveCriticalSection::Create();
  auto value = TZQTSInteger::Create(
      1, TZQUniversalSynchronizer::Create(std::shared_ptr<IZQNonRecursiveCriticalSection>(lock)), "Value");
  TRecorder recorder;
  bool lockFree = false;
  recorder.probe = [&] {
    // The lock is not recursive, so TryEnter fails if SetValue still holds it, even on this same
    // thread. A recursive lock would let the thread in again and hide the mistake.
    lockFree = lock->TryEnter();
    if (lockFree) lock->Leave();
  };
  value->SetOnSyncObjectChange(recorder.Handler());
  // The stored value is already 1, so nothing is reported; the change to 2 below is the first
  // call.
  value->SetValue(1);
  EXPECT_TRUE(recorder.senders.empty());
  value->SetValue(2);
  ASSERT_EQ(recorder.senders.size(), 1u);
  EXPECT_EQ(recorder.senders[0], AsObject(value));
  EXPECT_TRUE(lockFree);
  EXPECT_EQ(value->GetValue(), 2);

  auto text = TZQTSText::Create("abc", ST::stCS, "Text");
  // The recorder is shared with the integer above, so its count goes on from 1: "abc" adds nothing
  // and "xyz" makes it 2.
  text->SetOnSyncObjectChange(recorder.Handler());
  text->SetValue("abc");
  text->SetValue("xyz");
  EXPECT_EQ(recorder.senders.size(), 2u);
  EXPECT_EQ(text->ToString(), "xyz");
}

TEST(SynchronizedValues, BoundIntegerWorksOnTheVariable) {
  int32_t variable = 50;
  // The object holds no number of its own but works on the variable, which therefore has to
  // outlive it.
  auto value = TZQTSIntegerRef::Create(variable, ST::stNoSynch, "Bound");
  EXPECT_EQ(value->GetValue(), 50);
  value->SetValue(7);
  EXPECT_EQ(variable, 7);
  // Increment and decrement return the new value (7 becomes 8), while the exchange further down
  // returns the old one (7, with 3 stored).
  EXPECT_EQ(value->InterlockedIncrement(), 8);
  EXPECT_EQ(variable, 8);
  EXPECT_EQ(value->InterlockedDecrement(), 7);
  EXPECT_EQ(value->InterlockedExchange(3), 7);
  EXPECT_EQ(variable, 3);
  EXPECT_EQ(value->ToString(), "3");
}

TEST(SynchronizedValues, EveryLockKindWorksAndOthersAreRefused) {
  // The kinds are cast from the numbers 0 to 4, the whole accepted range; 5 below is the first
  // number Create refuses.
  for (uint8_t kind = 0; kind <= 4; ++kind) {
    auto value = TZQTSInteger::Create(0, static_cast<ST>(kind), "V");
    TStepThread other;
    // The write comes from a second thread and the read from this one, so a lock left held by
    // SetValue would stall the read.
    other.Run([&] { value->SetValue(kind + 1); });
    EXPECT_EQ(value->GetValue(), kind + 1);
  }
  try {
    TZQTSInteger::Create(0, static_cast<ST>(5), "V");
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Invalid SynchronType");
  }
}

TEST(SynchronizedValues, BooleanLoadsWithAndWithoutTheGivenDefault) {
  struct Case {
    const char* stored;  // nullptr: no item
    int defaultValue;    // -1: the one-argument load
    bool start, expected;
  };
  // In each row the start value is the opposite of the expected one, so a load that did nothing
  // would fail.
  const Case cases[] = {{nullptr, -1, true, false},
                        {nullptr, 1, false, true},
                        {"false", 1, true, false},
                        {"true", -1, false, true}};
  for (const Case& c : cases) {
    IZQDataPtr data = CreateZQData();
    if (c.stored) data->WriteBoolean("Enabled", std::string(c.stored) == "true");
    auto value = TZQTSBoolean::Create(c.start, ST::stNoSynch, "Enabled");
    // The one-argument load turns a missing item into false. With a given default, that default
    // counts only when the item is missing: a stored "false" wins over a default of true.
    if (c.defaultValue < 0)
      value->LoadFromZQData(data);
    else
      value->LoadFromZQData(data, c.defaultValue != 0);
    EXPECT_EQ(value->GetValue(), c.expected) << (c.stored ? c.stored : "missing") << " " << c.defaultValue;
  }
}

TEST(SynchronizedValues, EmptyValueEqualsAMissingItem) {
  const IZQDataPtr empty = CreateZQData();
  const std::vector<std::pair<IZQSynchronizedCustomZQDataObjectPtr, IZQSynchronizedCustomZQDataObjectPtr>>
      cases = {
          {TZQTSString::Create("", ST::stNoSynch, "S"), TZQTSString::Create("x", ST::stNoSynch, "S")},
          {TZQTSText::Create("", ST::stNoSynch, "T"), TZQTSText::Create("x", ST::stNoSynch, "T")},
          {TZQTSInteger::Create(0, ST::stNoSynch, "I"), TZQTSInteger::Create(1, ST::stNoSynch, "I")},
          {TZQTSBoolean::Create(false, ST::stNoSynch, "B"), TZQTSBoolean::Create(true, ST::stNoSynch, "B")},
      };
  // An empty value and a missing item count as equal in both directions: the empty object matches
  // data without the item, and the filled one does not.
  for (const auto& [emptyValue, setValue] : cases) {
    EXPECT_TRUE(emptyValue->IsEmpty());
    EXPECT_TRUE(emptyValue->IsEqualWithZQData(empty));
    EXPECT_FALSE(setValue->IsEqualWithZQData(empty));
  }
}

TEST(SynchronizedValues, EnsureRange) {
  struct Case {
    int32_t start, expected;
    size_t changes;
  };
  // 0 is raised to 1 and 11 is lowered to 10, each with one change event; 5 already lies in 1..10
  // and stays silent.
  for (const Case& c : {Case{0, 1, 1}, Case{11, 10, 1}, Case{5, 5, 0}}) {
    auto value = TZQTSInteger::Create(c.start, ST::stCS, "V");
    TRecorder recorder;
    value->SetOnSyncObjectChange(recorder.Handler());
    // InRange has to be asked before EnsureRange, which brings the value into the range.
    EXPECT_EQ(value->InRange(1, 10), c.changes == 0);
    value->EnsureRange(1, 10);
    EXPECT_EQ(value->GetValue(), c.expected);
    EXPECT_EQ(recorder.senders.size(), c.changes);
  }
}

TEST(SynchronizedValues, LengthsOfStringsAndTexts) {
  auto bytes = TZQTSString::Create("abcdef", ST::stMREW, "S");
  // For a byte string the length counts bytes, so "abcdef" is cut to its first three.
  bytes->SetLength(3);
  EXPECT_EQ(bytes->GetValue(), "abc");
  EXPECT_EQ(bytes->Length(), 3);
  // Seven UTF-8 bytes give four units: ä takes two bytes but one unit, the emoji four bytes and a
  // surrogate pair, z one of each.
  auto text = TZQTSText::Create("\xC3\xA4\xF0\x9F\x98\x80z", ST::stMREW, "T");  // ä, one pair, z
  EXPECT_EQ(text->Length(), 4) << "UTF-16 units";
  // The new length counts UTF-16 units as well: one unit keeps ä whole, although it takes two
  // bytes in the stored text.
  text->SetLength(1);
  EXPECT_EQ(text->GetValue(), "\xC3\xA4");
}

// ---- packed groups -------------------------------------------------------------------

// Exposes the locked value steps, which a group refuses.
class TGroupProbe : public TZQPackedCustomZQDataObject {
 public:
  using TZQPackedCustomZQDataObject::TZQPackedCustomZQDataObject;
  using TZQSynchronizedObject::SynchGetValue;
  using TZQSynchronizedObject::SynchIsEqual;
  using TZQSynchronizedObject::SynchSetValue;
};

TEST(PackedGroups, SavedGroupLoadsBackIntoFreshMembers) {
  struct Members {
    std::shared_ptr<TZQTSString> s = TZQTSString::Create("", ST::stNoSynch, "Bytes");
    std::shared_ptr<TZQTSText> t = TZQTSText::Create("", ST::stNoSynch, "Text");
    std::shared_ptr<TZQTSInteger> i = TZQTSInteger::Create(0, ST::stNoSynch, "Size");
    std::shared_ptr<TZQTSBoolean> b = TZQTSBoolean::Create(false, ST::stNoSynch, "Enabled");
    std::shared_ptr<TZQPackedZQDataObject> group =
        TZQPackedZQDataObject::CreateWithZQDataName(ST::stCS, "CameraLog");
    Members() {
      // Members join in two ways, one by one and as an array. The order of the calls becomes the
      // order of the items in the saved section.
      group->Add(s, t);
      group->Add(TZQSynchronizedObjArray{i, b});
    }
  };
  Members saved;
  // These bytes are not valid UTF-8, so they come back unchanged only if the string is stored as
  // plain bytes and not as text.
  saved.s->SetValue("\x01\xFF");
  saved.t->SetValue("k\xC3\xB6ln");
  saved.i->SetValue(-5);
  saved.b->SetValue(true);
  IZQDataPtr data = CreateZQData();
  saved.group->SaveToZQData(data);
  // The four members lie in one section under the group's own name, so the outer data holds a
  // single item.
  ASSERT_EQ(data->GetCount(), 1);
  const IZQDataPtr section = data->ReadZQData("CameraLog");
  std::vector<std::string> layout;
  for (int32_t k = 0; k < section->GetCount(); ++k)
    layout.push_back(section->GetName(k) + ":" + ZQDataTypeName(section->GetDataType(k)));
  EXPECT_EQ(layout,
            (std::vector<std::string>{"Bytes:String", "Text:Text", "Size:Integer", "Enabled:Boolean"}));

  Members loaded;
  EXPECT_FALSE(loaded.group->IsEqualWithZQData(data));
  EXPECT_TRUE(loaded.group->LoadFromZQDataIfGiven(data));
  EXPECT_EQ(loaded.s->GetValue(), "\x01\xFF");
  EXPECT_EQ(loaded.t->GetValue(), "k\xC3\xB6ln");
  EXPECT_EQ(loaded.i->GetValue(), -5);
  EXPECT_TRUE(loaded.b->GetValue());
  EXPECT_TRUE(loaded.group->IsEqualWithZQData(data));

  // A missing section sets the defaults and leaves an empty section behind.
  IZQDataPtr other = CreateZQData();
  // Without the section this load returns false and leaves the members alone, so -5 survives. The
  // plain load after it resets them instead.
  EXPECT_FALSE(loaded.group->LoadFromZQDataIfGiven(other));
  EXPECT_EQ(loaded.i->GetValue(), -5);
  loaded.group->LoadFromZQData(other);
  EXPECT_EQ(loaded.i->GetValue(), 0);
  EXPECT_TRUE(loaded.group->IsEmpty());
  EXPECT_EQ(other->ReadZQData("CameraLog")->GetCount(), 0);
}

TEST(PackedGroups, GroupIsEmptyUntilAMemberIsSetAndHasNoValueOfItsOwn) {
  auto lock = TZQNonRecursiveCriticalSection::Create();
  // The test keeps its own reference to the group's lock, so that it can check from outside
  // whether the lock is free.
  auto group = std::make_shared<TGroupProbe>(
      TZQUniversalSynchronizer::Create(std::shared_ptr<IZQNonRecursiveCriticalSection>(lock)));
  auto a = TZQTSText::Create("", ST::stNoSynch, "A");
  auto b = TZQTSInteger::Create(0, ST::stNoSynch, "B");
  auto c = TZQTSBoolean::Create(false, ST::stNoSynch, "C");
  group->Add(a, b);
  group->Add(c);
  EXPECT_TRUE(group->IsEmpty());
  b->SetValue(3);
  EXPECT_FALSE(group->IsEmpty());
  // The reset is passed on to the members: B goes from 3 back to 0, and the group counts as empty
  // again.
  group->SetToDefault();
  EXPECT_TRUE(group->IsEmpty());

  int32_t v = 1;
  const std::vector<std::function<void()>> steps = {
      [&] { group->SynchSetValue(&v); }, [&] { group->SynchGetValue(&v); }, [&] { group->SynchIsEqual(&v); }};
  for (const auto& step : steps) {
    try {
      step();
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Forbidden");
    }
    // The refusal leaves by exception, so the lock has to be released while the stack unwinds. A
    // lock still held would make TryEnter fail here and block the next step.
    EXPECT_TRUE(lock->TryEnter()) << "the group's lock was released";
    lock->Leave();
  }
  EXPECT_EQ(group->ToString(), "");
}

TEST(PackedGroups, ChangesBubbleUpAndOwnHandlersStay) {
  auto plain = TZQTSInteger::Create(0, ST::stNoSynch, "Plain");
  auto handled = TZQTSInteger::Create(0, ST::stNoSynch, "Handled");
  TRecorder own, top;
  // The handler has to be set before Add, because Add hooks the group only into members that have
  // no handler yet.
  handled->SetOnSyncObjectChange(own.Handler());
  auto inner = TZQPackedZQDataObject::CreateWithZQDataName(ST::stNoSynch, "Inner");
  inner->Add(plain, handled);
  auto outer = TZQPackedCustomZQDataObject::Create(ST::stNoSynch);
  outer->Add(inner);
  outer->SetOnSyncObjectChange(top.Handler());

  plain->SetValue(1);
  // The change runs from plain through inner to outer and is reported once, with the sender
  // replaced on the way up.
  ASSERT_EQ(top.senders.size(), 1u);
  EXPECT_EQ(top.senders[0], AsObject(outer)) << "the outermost group reports itself";
  handled->SetValue(1);
  // The member's own handler takes the place of the link to the group, so this change ends there
  // and top still holds one entry.
  EXPECT_EQ(top.senders.size(), 1u);
  ASSERT_EQ(own.senders.size(), 1u);
  EXPECT_EQ(own.senders[0], AsObject(handled));

  // An array given to an empty group becomes its member list as it is: no
  // member reports to the group.
  auto quiet = TZQTSInteger::Create(0, ST::stNoSynch, "Quiet");
  auto group = TZQPackedCustomZQDataObject::Create(ST::stNoSynch);
  group->Add(TZQSynchronizedObjArray{quiet});
  EXPECT_FALSE(quiet->GetOnSyncObjectChange());
}

TEST(PackedGroups, MemberOutlivingItsGroupNoLongerReportsToIt) {
  auto member = TZQTSInteger::Create(0, ST::stNoSynch, "M");
  {
    auto group = TZQPackedCustomZQDataObject::Create(ST::stNoSynch);
    group->Add(member);
    EXPECT_TRUE(member->GetOnSyncObjectChange());
  }
  // The group's destruction takes its handler out of the member, which the test still owns.
  EXPECT_FALSE(member->GetOnSyncObjectChange());
  member->SetValue(1);  // would call into the freed group
  EXPECT_EQ(member->GetValue(), 1);
}

// A nil member is never appended: every later walk over the members would
// call into it.
TEST(PackedGroups, ANilMemberIsNotAppended) {
  auto member = TZQTSInteger::Create(3, ST::stNoSynch, "M");
  auto group = TZQPackedCustomZQDataObject::Create(ST::stNoSynch);
  // A nil beside a real member is skipped without losing that member. The array call then tries
  // the same on a group that already has one.
  group->Add(nullptr, member);
  group->Add(TZQSynchronizedObjArray{nullptr});
  IZQDataPtr data = CreateZQData();
  group->SaveToZQData(data);
  // This group has no data name, so its member is saved directly into the given data, not into a
  // section.
  EXPECT_EQ(data->ReadInteger("M", 0), 3);
  EXPECT_FALSE(group->IsEmpty());
}

TEST(PackedGroups, DebugDataHoldsWhatTheObjectSaves) {
  auto value = TZQTSInteger::Create(9, ST::stNoSynch, "Nine");
  const IZQDataPtr debug = value->GetDebugData();
  EXPECT_EQ(debug->ReadString("ClassName", ""), "TZQTSInteger");
  // What the object would save is nested in a section of its own, apart from the class name.
  EXPECT_EQ(debug->ReadZQData("SaveToZQData")->ReadInteger("Nine", 0), 9);
}

}  // namespace
}  // namespace duzudora
