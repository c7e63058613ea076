/*
 * Looks up embedded files by exact path and unpacks them with the streaming brotli decoder. A
 * lookup answers a pointer into the caller's table, valid only as long as that table's storage.
 */
#include "tandrel_shell/assets.hpp"

#include <brotli/decode.h>

namespace tandrel_shell {

const Asset* find_asset(std::span<const Asset> table, std::string_view path) {
    if (path == "/") path = "/index.html";
    for (const Asset& asset : table) {
        if (asset.path == path) return &asset;
    }
    return nullptr;
}

std::expected<std::string, std::string> decompress(const Asset& asset) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return std::unexpected("out of memory");
    std::string out;
    std::size_t available_in = asset.brotli.size();
    const std::uint8_t* next_in = asset.brotli.data();
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    // The whole input is offered at once, so only a full buffer repeats the loop. A decoder asking
    // for more input means truncated data, which ends the loop and becomes the error below.
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::uint8_t buffer[65536];
        std::size_t available_out = sizeof buffer;
        std::uint8_t* next_out = buffer;
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                               &next_out, nullptr);
        // `available_out` is the unused room: 65536 - 65000 appends 536 bytes.
        out.append(reinterpret_cast<char*>(buffer), sizeof buffer - available_out);
    }
    BrotliDecoderDestroyInstance(state);
    if (result != BROTLI_DECODER_RESULT_SUCCESS) {
        return std::unexpected(std::string("corrupt compressed asset ") + std::string(asset.path));
    }
    return out;
}

}  // namespace tandrel_shell
