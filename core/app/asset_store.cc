/*
 * lookup scans the entries for an exact path match and returns that entry's Brotli stream
 * decompressed, or nullopt for an unknown path or a damaged stream.
 */
#include "asset_store.h"

#include <brotli/decode.h>

#include <memory>

namespace tovrelunka {

std::optional<std::string> AssetStore::lookup(std::string_view path) const {
  for (const auto& e : *this) {
    if (path == e.path) return brotli_decompress(e.data, e.size);
  }
  return std::nullopt;
}

std::optional<std::string> brotli_decompress(const unsigned char* data, std::size_t size) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::string out;
  size_t available_in = size;
  const uint8_t* next_in = data;
  char buffer[16384];
  for (;;) {
    size_t available_out = sizeof(buffer);
    auto* next_out = reinterpret_cast<uint8_t*>(buffer);
    auto rc = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in,
                                            &available_out, &next_out, nullptr);
    // The bytes written this round are the buffer size minus what is left, so a large asset builds
    // up over several 16 KiB rounds.
    out.append(buffer, sizeof(buffer) - available_out);
    // Success with input still left means trailing bytes after the stream, which is rejected just
    // as damage is.
    if (rc == BROTLI_DECODER_RESULT_SUCCESS) return available_in == 0 ? std::optional(out) : std::nullopt;
    if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return std::nullopt;  // error, or input ended before the stream did
  }
}

}  // namespace tovrelunka
