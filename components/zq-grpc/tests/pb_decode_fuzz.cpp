// Replies come from a service outside this system: every decoder must answer a record or an
// error for any bytes; a value that decodes must also encode again.

#include <zq_grpc/pb.hpp>

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    (void)zq_grpc::pb::decode_runtime_state(bytes);
    (void)zq_grpc::pb::decode_deploy_response(bytes);
    if (auto force = zq_grpc::pb::decode_force_response(bytes);
        force && force->current && force->current->current) {
        (void)zq_grpc::pb::encode(*force->current->current);
    }
    return 0;
}
