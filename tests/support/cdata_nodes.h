#pragma once
// Small helpers of tests that compare CData trees: key lists, the tagged
// bytes of a tree (equal bytes, equal trees), and one-element nodes.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "main/lib/base/cdata/cdata.h"
#include "main/lib/base/cdata/cguid.h"

namespace zqlib::testing_support {

// The key texts of a node's elements, in order.
inline std::vector<std::string> Keys(const CData& node) {
  std::vector<std::string> keys;
  for (size_t i = 0; i < node.GetCount(); ++i) keys.emplace_back(node.KeyText(i));
  return keys;
}

inline std::vector<uint8_t> Tagged(const CData& node) {
  std::vector<uint8_t> bytes(node.GetTaggedSize());
  node.WriteTagged(bytes.data());
  return bytes;
}

inline CData FromTagged(const std::vector<uint8_t>& bytes) {
  CData node;
  EXPECT_TRUE(node.ReadTagged(bytes.data(), bytes.size()));
  return node;
}

inline CData IntNode(Token key, int32_t v) {
  CData node;
  node.AddInt(key, v);
  return node;
}

inline CData TextNode(Token key, const char* v) {
  CData node;
  node.AddCString(key, v);
  return node;
}

inline CData GuidNode(Token key, const CGuid& g) {
  CData node;
  node.AddGuid(key, std::make_unique<CGuid>(g));
  return node;
}

// A fixed GUID, parsed from its braced text.
inline CGuid GuidOf(const char* braced) {
  CGuid g;
  g.FromBracedString(braced);
  EXPECT_FALSE(g.IsEmpty()) << braced;
  return g;
}

}  // namespace zqlib::testing_support

// Equal trees, shown as their tagged bytes when they differ.
#define EXPECT_SAME_TREE(a, b) \
  EXPECT_EQ(::zqlib::testing_support::Tagged(a), ::zqlib::testing_support::Tagged(b))
