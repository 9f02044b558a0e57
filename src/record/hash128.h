// XXH3-128, the one hash of the render record: of a picture's bytes, of a
// file of the project folder and of a frame's inputs (its fingerprint).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct Hash128 {
  std::uint64_t High = 0;
  std::uint64_t Low = 0;
  bool operator==(const Hash128&) const = default;
};

// 32 lower-case hex digits, high half first: what xxh128sum prints.
std::string Hash_Hex(const Hash128& hash);
// True when `text` is 32 lower-case hex digits.
bool Is_Hash_Hex(std::string_view text);

Hash128 Hash_Bytes(std::string_view bytes);

// A hash over several pieces. Add() takes raw bytes; Add_Field() a piece
// with its length before it, so that pieces never run into each other ("ab"
// then "c" differs from "a" then "bc").
class Hash_Stream {
 public:
  Hash_Stream();
  ~Hash_Stream();
  Hash_Stream(const Hash_Stream&) = delete;
  Hash_Stream& operator=(const Hash_Stream&) = delete;

  void Add(std::string_view bytes);
  void Add_Number(std::uint64_t number);  // 8 bytes, little-endian
  void Add_Field(std::string_view bytes);
  void Add_Hash(const Hash128& hash);
  Hash128 Digest() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};
