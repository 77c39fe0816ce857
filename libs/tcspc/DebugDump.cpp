// Huffman code and scrambler of the debug dump sections.

#include "libs/tcspc/DebugDump.h"

namespace zv {

// --- Huffman code --------------------------------------------------------------------------

namespace {

struct Node {
  uint64_t Weight;
  int Left = -1, Right = -1;
  int Symbol = -1;
};

class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : FOut(out) {}
  void Bit(int b) {
    if (FBits % 8 == 0) FOut.push_back(0);
    if (b) FOut.back() |= static_cast<uint8_t>(0x80 >> (FBits % 8));
    ++FBits;
  }
  void Byte(uint8_t v) {
    for (int i = 7; i >= 0; --i) Bit((v >> i) & 1);
  }

 private:
  std::vector<uint8_t>& FOut;
  size_t FBits = 0;
};

void WriteTree(const std::vector<Node>& nodes, int n, BitWriter& w, std::vector<uint8_t>& path,
               std::vector<std::vector<uint8_t>>& codes) {
  const Node& node = nodes[static_cast<size_t>(n)];
  if (node.Symbol >= 0) {
    w.Bit(1);
    w.Byte(static_cast<uint8_t>(node.Symbol));
    codes[static_cast<size_t>(node.Symbol)] = path.empty() ? std::vector<uint8_t>{0} : path;
    return;
  }
  w.Bit(0);
  path.push_back(0);
  WriteTree(nodes, node.Left, w, path, codes);
  path.back() = 1;
  WriteTree(nodes, node.Right, w, path, codes);
  path.pop_back();
}

}  // namespace

std::vector<uint8_t> HuffmanEncode(const uint8_t* input, size_t length) {
  std::vector<uint8_t> out;
  if (length == 0) return out;
  uint64_t counts[256] = {};
  for (size_t i = 0; i < length; ++i) ++counts[input[i]];
  std::vector<Node> nodes;
  for (int v = 0; v < 256; ++v)
    if (counts[v]) nodes.push_back({counts[v], -1, -1, v});
  const size_t leaves = nodes.size();
  for (size_t step = 1; step < leaves; ++step) {
    int first = -1, second = -1;
    for (size_t k = 0; k < nodes.size(); ++k) {
      if (nodes[k].Weight == 0) continue;
      int n = static_cast<int>(k);
      if (first < 0 || nodes[k].Weight <= nodes[static_cast<size_t>(first)].Weight) {
        second = first;
        first = n;
      } else if (second < 0 || nodes[k].Weight <= nodes[static_cast<size_t>(second)].Weight) {
        second = n;
      }
    }
    Node inner{nodes[static_cast<size_t>(first)].Weight + nodes[static_cast<size_t>(second)].Weight, first,
               second, -1};
    nodes[static_cast<size_t>(first)].Weight = 0;
    nodes[static_cast<size_t>(second)].Weight = 0;
    nodes.push_back(inner);
  }
  BitWriter w(out);
  std::vector<uint8_t> path;
  std::vector<std::vector<uint8_t>> codes(256);
  WriteTree(nodes, static_cast<int>(nodes.size() - 1), w, path, codes);
  for (size_t i = 0; i < length; ++i)
    for (uint8_t b : codes[input[i]]) w.Bit(b);
  return out;
}

void Scramble(uint32_t& reg, uint8_t* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    uint32_t feedback = ((reg >> 31) ^ (reg >> 21) ^ (reg >> 1) ^ reg) & 1u;
    reg = (reg << 1) | feedback;
    bytes[i] ^= static_cast<uint8_t>(reg);
  }
}

}  // namespace zv
