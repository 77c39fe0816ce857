#pragma once
// A set of enumeration values held as bits (bit n stands for ordinal n), the form in which the
// device interfaces keep their flags, features, warnings and properties.

#include <cstdint>
#include <initializer_list>

namespace vsk {

template <typename E, typename Bits>
class TEnumSet {
 public:
  constexpr TEnumSet() = default;
  constexpr TEnumSet(std::initializer_list<E> members) {
    for (E e : members) Include(e);
  }
  static constexpr TEnumSet FromBits(Bits bits) {
    TEnumSet s;
    s.FBits = bits;
    return s;
  }

  constexpr Bits ToBits() const { return FBits; }
  constexpr bool Contains(E e) const { return (FBits & Mask(e)) != 0; }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr void Include(E e) { FBits = Bits(FBits | Mask(e)); }
  constexpr void Exclude(E e) { FBits = Bits(FBits & ~Mask(e)); }

  friend constexpr bool operator==(TEnumSet a, TEnumSet b) { return a.FBits == b.FBits; }
  friend constexpr TEnumSet operator|(TEnumSet a, TEnumSet b) { return FromBits(Bits(a.FBits | b.FBits)); }

 private:
  static constexpr Bits Mask(E e) { return Bits(Bits(1) << static_cast<unsigned>(e)); }
  Bits FBits = 0;
};

}  // namespace vsk
