#include "record/hash128.h"

#include <xxhash.h>

#include <cstdio>
#include <cstdlib>

struct Hash_Stream::State {
  XXH3_state_t* xxh = nullptr;
};

namespace {

Hash128 From_Xxh(XXH128_hash_t hash) { return {hash.high64, hash.low64}; }

}  // namespace

std::string Hash_Hex(const Hash128& hash) {
  char text[33];
  std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(hash.High),
                static_cast<unsigned long long>(hash.Low));
  return text;
}

bool Is_Hash_Hex(std::string_view text) {
  if (text.size() != 32) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

Hash128 Hash_Bytes(std::string_view bytes) {
  return From_Xxh(XXH3_128bits(bytes.data(), bytes.size()));
}

Hash_Stream::Hash_Stream() : state_(std::make_unique<State>()) {
  state_->xxh = XXH3_createState();
  // Out of memory for 600 bytes: nothing sensible is left to do.
  if (state_->xxh == nullptr || XXH3_128bits_reset(state_->xxh) != XXH_OK) std::abort();
}

Hash_Stream::~Hash_Stream() { XXH3_freeState(state_->xxh); }

void Hash_Stream::Add(std::string_view bytes) {
  if (!bytes.empty()) XXH3_128bits_update(state_->xxh, bytes.data(), bytes.size());
}

void Hash_Stream::Add_Number(std::uint64_t number) {
  unsigned char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(number >> (8 * i));
  XXH3_128bits_update(state_->xxh, bytes, sizeof bytes);
}

void Hash_Stream::Add_Field(std::string_view bytes) {
  Add_Number(bytes.size());
  Add(bytes);
}

void Hash_Stream::Add_Hash(const Hash128& hash) {
  Add_Number(hash.High);
  Add_Number(hash.Low);
}

Hash128 Hash_Stream::Digest() const { return From_Xxh(XXH3_128bits_digest(state_->xxh)); }
