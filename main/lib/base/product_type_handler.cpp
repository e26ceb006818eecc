/*
 * Answers the product questions with constants. The class keeps no state, so the answers depend
 * neither on the order of calls nor on whether Initialize or Refresh ran. Most of the numeric
 * answers are 0; the others are at positions 18, 21, 22, 24, 25 and 26.
 */
#include "main/lib/base/product_type_handler.h"

namespace zqlib {

// Empty because there is nothing to set up: the answers are the same before and after it.
void CProductTypeHandler::Initialize() {}
int CProductTypeHandler::GetProductId() { return 0; }
// The literal becomes a fresh std::string on each call, so a caller may change its result without
// affecting later ones.
std::string CProductTypeHandler::GetProductText() { return "QVT-WIN"; }
// No answer is cached or read from elsewhere, so there is nothing to renew.
void CProductTypeHandler::Refresh() {}
int CProductTypeHandler::Query05() { return 0; }
int CProductTypeHandler::Query06() { return 0; }
int CProductTypeHandler::Query07() { return 0; }
int CProductTypeHandler::Query08() { return 0; }
int CProductTypeHandler::Query09() { return 0; }
int CProductTypeHandler::Query10() { return 0; }
int CProductTypeHandler::Query11() { return 0; }
int CProductTypeHandler::Query12() { return 0; }
int CProductTypeHandler::Query13() { return 0; }
int CProductTypeHandler::Query14() { return 0; }
int CProductTypeHandler::Query15() { return 0; }
int CProductTypeHandler::Query16() { return 0; }
int CProductTypeHandler::Query17() { return 0; }
// Together with 22, 24, 25 and 26 this is one of the five questions answered with 1.
int CProductTypeHandler::Query18() { return 1; }
int CProductTypeHandler::Query19() { return 0; }
int CProductTypeHandler::Query20() { return 0; }
// The one answer above 1, so a caller that needs the number must not reduce it to true or false.
int CProductTypeHandler::Query21() { return 3; }
int CProductTypeHandler::Query22() { return 1; }
int CProductTypeHandler::Query23() { return 0; }
int CProductTypeHandler::Query24() { return 1; }
int CProductTypeHandler::Query25() { return 1; }
int CProductTypeHandler::Query26() { return 1; }
int CProductTypeHandler::Query27() { return 0; }
int CProductTypeHandler::Query28() { return 0; }
int CProductTypeHandler::Query29() { return 0; }
int CProductTypeHandler::Query30() { return 0; }
int CProductTypeHandler::Query31() { return 0; }
int CProductTypeHandler::Query32() { return 0; }
int CProductTypeHandler::Query33() { return 0; }
int CProductTypeHandler::Query34() { return 0; }
int CProductTypeHandler::Query35() { return 0; }
int CProductTypeHandler::Query36() { return 0; }
int CProductTypeHandler::Query37() { return 0; }
int CProductTypeHandler::Query38() { return 0; }
int CProductTypeHandler::Query39() { return 0; }
int CProductTypeHandler::Query40() { return 0; }
int CProductTypeHandler::Query41() { return 0; }
int CProductTypeHandler::Query42() { return 0; }
int CProductTypeHandler::Query43() { return 0; }
int CProductTypeHandler::Query44() { return 0; }
int CProductTypeHandler::Query45() { return 0; }
int CProductTypeHandler::Query46() { return 0; }
int CProductTypeHandler::Query47() { return 0; }
int CProductTypeHandler::Query48() { return 0; }
int CProductTypeHandler::Query49() { return 0; }
int CProductTypeHandler::Query50() { return 0; }

}  // namespace zqlib
