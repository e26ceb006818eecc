/*
 * Supplies what items and owners do unless a class overrides it, and the registration that links
 * the two: an item built with an owner hands over its own address, and the owner later reaches it
 * through that pointer.
 */
#include "main/lib/base/fairy/fairy_base.h"

#include <cstdio>

#include "main/lib/base/exception.h"
#include "main/lib/base/logger.h"

namespace zqlib {

namespace {
constexpr const char* kSource = "main/lib/base/fairy/fairy_base";
}  // namespace

AFairyItem::AFairyItem(ACDataFairy* owner, Token token, const AFairyAccessFilter& filter) : filter_(filter) {
  owner->AddItem(token, this);
}

void AFairyItem::CopyChanged(const AFairyItem& other) {
  // False asks the copy to leave this item's default alone.
  if (other.IsChanged()) CopyFrom(other, false);
}

// The node is left untouched, so the log line is the one trace of the filtered item.
void AFairyItem::ToCDataBlank(Token, CData&, const AFairyAccessFilter& filter) const {
  GetLogger()->Log(2, kSource, 32, "%s called but no implementation exists! (flags: 0x%08x filter: 0x%08x)",
                   "virtual void AFairyItem::ToCDataBlank(Token, CData&, const AFairyAccessFilter&) const",
                   filter_.access, filter.access);
}

void AFairyItem::ApplyCData(Token token, const CData& node) { FromCData(token, node); }

void AFairyItem::ResetToDefault() {}

CData ACDataFairy::ToCDataBlank(const AFairyAccessFilter& filter) const {
  GetLogger()->Log(2, kSource, 37, "%s called but no implementation exists! (filter: 0x%08x)",
                   "virtual CData ACDataFairy::ToCDataBlank(const AFairyAccessFilter&) const", filter.access);
  return CData();
}

// Throws nothing itself, so the conversion that failed decides how to go on.
void ReportFairyAssertion(const char* file, int line, const char* expression) {
  std::fprintf(stderr, "------------> ASSERTION FAILED at %s:%d : %s is false!\n", file, line, expression);
  DebugBreakpoint();
}

}  // namespace zqlib
