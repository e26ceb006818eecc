#pragma once
// A named part of the device that the camera commander routes commands to.
#include <functional>
#include <string>
#include <utility>

#include "main/lib/base/cdata/cdata.h"
#include "main/lib/subdev/context.h"

namespace zqlib {

class CCameraCommander;

// One entry of the commander's table.
using CommandHandler = std::function<void(const Context& context, const CData& request, CData& reply)>;

namespace cc {

class SubDevice {
 public:
  SubDevice(std::string name, CCameraCommander* commander) : name_(std::move(name)), commander_(commander) {}

  const std::string& GetName() const { return name_; }
  CCameraCommander* GetCommander() const { return commander_; }

 protected:
  std::string name_;
  CCameraCommander* commander_;  // the owner
};

}  // namespace cc
}  // namespace zqlib
