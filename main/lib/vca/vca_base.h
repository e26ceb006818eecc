#pragma once
// The base of the video content analysis algorithms: keeps the last
// configuration tree, loads it into the algorithm's configuration fairy,
// tracks whether the algorithm is configured and hands the work to
// DoConfigure and DoProcess. Also the result record of every configure and
// process step, and the writer of a configuration back into a tree.
#include <cstdint>
#include <string>

#include "main/lib/base/cdata/cdata.h"
#include "main/lib/base/fairy/fairy_container.h"

namespace zqlib {

class AAlarmDetectorVideo;
class CImageDataCache;

// code: 0 success, 1 permission denied, 2 not supported, 3 error of no
// particular class, 4 error of the class named in errorClass.
struct CDetectorResult {
  int32_t code = 0;
  std::string errorClass;
  std::string message;
};

// The configuration fairy of an algorithm; the algorithm's own
// configuration class derives from it.
class AVCABaseConfiguration : public CDataFairy<AVCABaseConfiguration> {
 public:
  AVCABaseConfiguration() = default;
};

// Writes a fairy's items under key in target (the first node under key, or a
// new one), appending to what the node holds; with withOptions, the items'
// defaults go under "Config" in target's "Options" node.
void FairyConfigToCData(const CDataFairyBase& fairy, CData& target, Token key, bool withOptions,
                        const AFairyAccessFilter& filter);

class AVCABase {
 public:
  // 1: not configured; 2: configured; algorithms may use further values on
  // the configured side.
  static constexpr int32_t kNotConfigured = 1;
  static constexpr int32_t kConfigured = 2;

  // The configuration belongs to the derived algorithm, which passes its
  // address before constructing it; owner and cache are borrowed.
  AVCABase(AAlarmDetectorVideo* owner, CImageDataCache* imageCache, AVCABaseConfiguration* configuration);
  AVCABase(const AVCABase&) = delete;
  AVCABase& operator=(const AVCABase&) = delete;

  virtual CDetectorResult DoConfigure();
  // Code 4 "Detector has not configured!" while not configured, else 0;
  // touches neither output nor alarm.
  virtual CDetectorResult DoProcess(CData& output, bool* alarm);
  virtual ~AVCABase() = default;
  virtual int32_t GetKind();
  virtual CData GetExtraData() const;

  // Keeps a copy of tree, loads it into the configuration, runs DoConfigure;
  // configured exactly when that succeeded.
  CDetectorResult Configure(const CData& tree);
  // Clears the alarm flag; code 4 "Detector is not configured!" while not
  // configured, else DoProcess.
  CDetectorResult Process(CData& output, bool* alarm);
  bool IsConfigured() const { return state_ != kNotConfigured; }
  void ConfigToCData(CData& target, Token key, bool withOptions, const AFairyAccessFilter& filter) const;

  int32_t GetState() const { return state_; }
  const CData& GetConfigData() const { return configData_; }
  AAlarmDetectorVideo* GetOwner() const { return owner_; }
  CImageDataCache* GetImageCache() const { return imageCache_; }

 protected:
  void SetState(int32_t state) { state_ = state; }

 private:
  int32_t state_ = kNotConfigured;
  CData configData_;
  AAlarmDetectorVideo* owner_;
  CImageDataCache* imageCache_;
  AVCABaseConfiguration* configuration_;
};

}  // namespace zqlib
