/*
 * Wraps DoConfigure and DoProcess in a small state machine and writes a configuration back into a
 * tree. Configure sets the state from the result code of DoConfigure, and Process refuses work
 * while that state is kNotConfigured. AVCABase neither creates nor frees the configuration, owner
 * and cache it points to.
 */
#include "main/lib/vca/vca_base.h"

namespace zqlib {

namespace {

constexpr Token kTokenConfig = TokenId("Config");

CData& NodeUnder(CData& target, Token key) {
  const int32_t index = target.FindNode(key);
  return index < 0 ? target.AddNode(key) : target.GetNodeAt(static_cast<uint64_t>(index));
}

}  // namespace

void FairyConfigToCData(const CDataFairyBase& fairy, CData& target, Token key, bool withOptions,
                        const AFairyAccessFilter& filter) {
  CData& node = NodeUnder(target, key);
  const CData written = fairy.ToCData(filter);
  // Appended with their keys; keys already in the node stay and repeat.
  for (const CData::Element& e : written.Elements()) {
    // With this bit set, the rest of the key is an index into written's own name table, which
    // means nothing in node, so the name goes over as text.
    if ((e.key & CData::kLocalNameKey) != 0) {
      const auto name = static_cast<size_t>(e.key & ~CData::kLocalNameKey);
      e.value.AddTo(node, name < written.LocalNames().size() ? written.LocalNames()[name].c_str() : "", 0);
    } else {
      e.value.AddTo(node, nullptr, static_cast<Token>(e.key));
    }
  }
  if (withOptions) {
    const int32_t index = target.FindOptionsNode();
    CData& options = index < 0 ? target.AddOptionsNode() : target.GetNodeAt(static_cast<uint64_t>(index));
    fairy.DefaultsToCDataUnder(kTokenConfig, options);
  }
}

AVCABase::AVCABase(AAlarmDetectorVideo* owner, CImageDataCache* imageCache,
                   AVCABaseConfiguration* configuration)
    : configData_(16), owner_(owner), imageCache_(imageCache), configuration_(configuration) {}

CDetectorResult AVCABase::DoConfigure() { return CDetectorResult{}; }

CDetectorResult AVCABase::DoProcess(CData&, bool*) {
  if (state_ == kNotConfigured) return CDetectorResult{4, "", "Detector has not configured!"};
  return CDetectorResult{};
}

int32_t AVCABase::GetKind() { return 1; }

CData AVCABase::GetExtraData() const { return CData(16); }

CDetectorResult AVCABase::Configure(const CData& tree) {
  configData_ = tree;
  // Loaded before DoConfigure runs, so that it sees the new values.
  if (configuration_ != nullptr) configuration_->FromCData(tree);
  CDetectorResult result = DoConfigure();
  // Overwrites a state set inside DoConfigure. After a failure configData_ holds the new tree, yet
  // Process refuses work.
  state_ = result.code == 0 ? kConfigured : kNotConfigured;
  return result;
}

CDetectorResult AVCABase::Process(CData& output, bool* alarm) {
  // Cleared before the state check, so a refused call leaves no old alarm behind.
  if (alarm != nullptr) *alarm = false;
  if (state_ == kNotConfigured) return CDetectorResult{4, "", "Detector is not configured!"};
  return DoProcess(output, alarm);
}

void AVCABase::ConfigToCData(CData& target, Token key, bool withOptions,
                             const AFairyAccessFilter& filter) const {
  if (configuration_ == nullptr) return;
  FairyConfigToCData(*configuration_, target, key, withOptions, filter);
}

}  // namespace zqlib
