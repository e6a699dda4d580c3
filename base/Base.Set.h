// TSet<E>: a set of enumeration values as a bitmask, bit N standing for the value N.
// Works for enumerations with values 0..63; Storage narrows the mask where a record keeps
// the set in fewer bytes (a 16-bit state set in every tree node).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <type_traits>

template <typename E, typename Storage = uint64_t>
class TSet {
  static_assert(std::is_enum_v<E>, "TSet holds enumeration values");
  static_assert(std::is_unsigned_v<Storage>, "TSet storage is an unsigned integer");

 public:
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> Values) {
    for (E V : Values) FBits |= Bit(V);
  }
  static constexpr TSet FromBits(uint64_t Bits) {
    TSet S;
    S.FBits = static_cast<Storage>(Bits);
    return S;
  }

  constexpr bool Contains(E V) const { return (FBits & Bit(V)) != 0; }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr uint64_t Bits() const { return FBits; }
  constexpr int Count() const { return __builtin_popcountll(FBits); }

  constexpr TSet& Include(E V) { FBits |= Bit(V); return *this; }
  constexpr TSet& Exclude(E V) { FBits &= static_cast<Storage>(~Bit(V)); return *this; }

  constexpr TSet operator+(TSet O) const { return FromBits(FBits | O.FBits); }
  constexpr TSet operator-(TSet O) const { return FromBits(FBits & static_cast<Storage>(~O.FBits)); }
  constexpr TSet operator*(TSet O) const { return FromBits(FBits & O.FBits); }
  constexpr TSet& operator+=(TSet O) { FBits |= O.FBits; return *this; }
  constexpr TSet& operator-=(TSet O) { FBits &= static_cast<Storage>(~O.FBits); return *this; }
  constexpr TSet& operator*=(TSet O) { FBits &= O.FBits; return *this; }
  constexpr bool operator==(const TSet&) const = default;
  // Subset test, as Pascal's "<=" on sets.
  constexpr bool operator<=(TSet O) const { return (FBits & ~O.FBits) == 0; }

 private:
  static constexpr Storage Bit(E V) {
    return static_cast<Storage>(uint64_t{1} << static_cast<unsigned>(V));
  }
  Storage FBits = 0;
};
