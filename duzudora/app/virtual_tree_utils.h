#pragma once
// Ready-made behaviour for any virtual string tree: sorting by clicking a
// column header, rows compared by their displayed text, tooltips with the
// cell text, columns that fit their content on resize and update, check-box
// propagation; plus helpers that collect nodes and add them.
#include <cstdint>
#include <string>
#include <vector>

#include "duzudora/platform/vcl/virtual_trees.h"

namespace duzudora {

using TNodeArray = std::vector<PVirtualNode>;

// Option bits of SetupVirtualStringTree.
inline constexpr int32_t VST_SETUP_SORT_EVENTS = 1;
inline constexpr int32_t VST_SETUP_AUTOFIT_EVENTS = 2;

// The handlers, bound to trees without an instance.
class TZQVirtualTreeEvents {
 public:
  static void VSTHeaderClick(TVTHeader* Sender, const TVTHeaderHitInfo& HitInfo);
  static void VSTGetHint(TBaseVirtualTree* Sender, PVirtualNode Node, int32_t Column,
                         TVTTooltipLineBreakStyle& LineBreakStyle, std::string& HintText);
  static void VSTCompareNodes(TBaseVirtualTree* Sender, PVirtualNode Node1, PVirtualNode Node2,
                              int32_t Column, int32_t& Result);
  static void VSTResize(TObject* Sender);
  static void VSTUpdating(TBaseVirtualTree* Sender, TVTUpdateState State);
  static void VSTChecked(TBaseVirtualTree* Sender, PVirtualNode Node);
  static void VSTChecking(TBaseVirtualTree* Sender, PVirtualNode Node, TCheckState& NewState, bool& Allowed);
};

void SetupVirtualStringTree(TVirtualStringTree* ATree, int32_t ANodeDataSize, int32_t AOptions);
// Each binds its handlers only where the tree has none.
void SetSortEvents(TVirtualStringTree* ATree);
void SetAutoFitEvents(TVirtualStringTree* ATree);

// Every column but the auto-size one gets its widest content; the auto-size
// column gets the rest of the client width, but no more than its widest
// content.
void AutoFitColumns(TVirtualStringTree* ATree);
void FitColumn(TVTHeader& AHeader, int32_t AIndex);

TNodeArray GetSelectedNodes(TVirtualStringTree* ATree);
// All nodes in tree order, without initialising them.
TNodeArray GetAllNodes(TVirtualStringTree* ATree);
// The new node also gets vsOnFreeNodeCallRequired, so the tree's free-node
// handler runs for it even when it was never initialised.
PVirtualNode AddNode(TVirtualStringTree* ATree, PVirtualNode AParent, TVTNodeAttachMode AMode,
                     void* AUserData = nullptr);
// The descendants in AState, depth first, parents before their children; a
// child in another state is skipped with its subtree.
TNodeArray GetChildNodesByCheckState(PVirtualNode ANode, TCheckState AState);
void AppendNodes(TNodeArray& ADest, const TNodeArray& ASource);

}  // namespace duzudora
