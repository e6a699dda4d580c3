// TSet<E>: a set of enumeration values as a bitmask, bit N standing for the value N.
// Works for enumerations with values 0..63.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <type_traits>

template <typename E>
class TSet {
  static_assert(std::is_enum_v<E>, "TSet holds enumeration values");

 public:
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> Values) {
    for (E V : Values) FBits |= Bit(V);
  }
  static constexpr TSet FromBits(uint64_t Bits) {
    TSet S;
    S.FBits = Bits;
    return S;
  }

  constexpr bool Contains(E V) const { return (FBits & Bit(V)) != 0; }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr uint64_t Bits() const { return FBits; }
  constexpr int Count() const { return __builtin_popcountll(FBits); }

  constexpr TSet& Include(E V) { FBits |= Bit(V); return *this; }
  constexpr TSet& Exclude(E V) { FBits &= ~Bit(V); return *this; }

  constexpr TSet operator+(TSet O) const { return FromBits(FBits | O.FBits); }
  constexpr TSet operator-(TSet O) const { return FromBits(FBits & ~O.FBits); }
  constexpr TSet operator*(TSet O) const { return FromBits(FBits & O.FBits); }
  constexpr TSet& operator+=(TSet O) { FBits |= O.FBits; return *this; }
  constexpr TSet& operator-=(TSet O) { FBits &= ~O.FBits; return *this; }
  constexpr TSet& operator*=(TSet O) { FBits &= O.FBits; return *this; }
  constexpr bool operator==(const TSet&) const = default;
  // Subset test, as Pascal's "<=" on sets.
  constexpr bool operator<=(TSet O) const { return (FBits & ~O.FBits) == 0; }

 private:
  static constexpr uint64_t Bit(E V) { return uint64_t{1} << static_cast<unsigned>(V); }
  uint64_t FBits = 0;
};
